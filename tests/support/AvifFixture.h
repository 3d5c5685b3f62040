// AVIF screenshots made by libavif's own encoder (Debian's libavif carries aom), for tests
// of the pass and the command line: an 8-bit lossless one as gamescope saves SDR shots,
// and a 10-bit 4:2:0 PQ / BT.2020 one as Steam and gamescope save HDR shots.
#pragma once

#include <avif/avif.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "picture/Bitmap.h"

namespace kestrello {

// One still picture at the quantizer given (0: lossless), fastest speed.
inline std::vector<std::uint8_t> EncodeAvifImage(const avifImage& image, int quantizer) {
  std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(),
                                                                      avifEncoderDestroy);
  encoder->speed = AVIF_SPEED_FASTEST;
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  avifRWData output = AVIF_DATA_EMPTY;
  if (avifEncoderAddImage(encoder.get(), &image, 1, AVIF_ADD_IMAGE_FLAG_SINGLE) != AVIF_RESULT_OK ||
      avifEncoderFinish(encoder.get(), &output) != AVIF_RESULT_OK) {
    throw std::runtime_error("AVIF encoding failed");
  }
  std::vector<std::uint8_t> file(output.data, output.data + output.size);
  avifRWDataFree(&output);
  return file;
}

// The 24-bit picture's pixels, lossless: the reader gives the same pixels back.
inline std::vector<std::uint8_t> LosslessAvif(const Bitmap& picture) {
  const int width = picture.Width(), height = picture.Height();
  std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(
      avifImageCreate(std::uint32_t(width), std::uint32_t(height), 8, AVIF_PIXEL_FORMAT_YUV444),
      avifImageDestroy);
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_IDENTITY;
  image->yuvRange = AVIF_RANGE_FULL;
  std::vector<std::uint8_t> bgr(std::size_t(width) * 3 * std::size_t(height));
  for (int y = 0; y < height; ++y) {
    picture.RowToBgr24(y, bgr.data() + std::size_t(width) * 3 * std::size_t(y));
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.pixels = bgr.data();
  rgb.rowBytes = std::uint32_t(width * 3);
  if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK) throw std::runtime_error("RGBToYUV");
  return EncodeAvifImage(*image, AVIF_QUANTIZER_LOSSLESS);
}

// A 10-bit 4:2:0 HDR screenshot (PQ, BT.2020, limited range): a scene lit up to 1000 nits
// whose diffuse white sits at 203 nits, sky above, dark ground below, a bright sun.
inline std::vector<std::uint8_t> PqAvif(int width, int height) {
  std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(
      avifImageCreate(std::uint32_t(width), std::uint32_t(height), 10, AVIF_PIXEL_FORMAT_YUV420),
      avifImageDestroy);
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT2020;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT2020_NCL;
  image->yuvRange = AVIF_RANGE_LIMITED;
  // PQ's inverse EOTF: nits to a signal in [0, 1].
  auto pq = [](double nits) {
    const double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625, c3 = 18.6875;
    const double y = std::pow(nits / 10000.0, m1);
    return std::pow((c1 + c2 * y) / (1 + c3 * y), m2);
  };
  std::vector<std::uint16_t> rgb16(std::size_t(width) * std::size_t(height) * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double r, g, b;
      if (y < height / 2) {  // sky: a blue of 80-160 nits
        r = 60 + 40.0 * x / width, g = 90 + 50.0 * x / width, b = 160;
      } else {  // ground: browns of 5-40 nits
        r = 40 - 30.0 * y / height, g = 25 - 15.0 * y / height, b = 10;
      }
      if (x < width / 4 && y < height / 4) r = g = b = 1000;  // the sun
      std::uint16_t* p = &rgb16[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
      p[0] = std::uint16_t(std::lround(pq(r) * 1023));
      p[1] = std::uint16_t(std::lround(pq(g) * 1023));
      p[2] = std::uint16_t(std::lround(pq(b) * 1023));
    }
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = AVIF_RGB_FORMAT_RGB;
  rgb.depth = 10;
  rgb.pixels = reinterpret_cast<std::uint8_t*>(rgb16.data());
  rgb.rowBytes = std::uint32_t(width * 3 * 2);
  if (avifImageRGBToYUV(image.get(), &rgb) != AVIF_RESULT_OK) throw std::runtime_error("RGBToYUV");
  return EncodeAvifImage(*image, 8);
}

}  // namespace kestrello
