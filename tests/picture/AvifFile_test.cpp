/*
 * Tests AvifReader's decoding into a 24-bit BGR Bitmap, along with PeekAvif, ClaimAvif and
 * ScanAvifBoxes, against files made by libavif's own encoder. EncodeAvif turns an AvifSource of
 * interleaved RGB samples into a file using the chosen AvifSettings, and GridAvif builds a 2 x 2
 * tiled file. Damage tests edit those bytes in place, using Find, PutBe32 and ClaimSize to reach
 * box fields, and then expect a PictureError whose message holds a given reason. The box-walk
 * tests at the end build files by hand with Box and Join.
 */
#include "picture/AvifFile.h"

#include <gtest/gtest.h>

#include <avif/avif.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture/AvifBoxes.h"
#include "picture/HdrToSdr.h"

namespace kestrello {
namespace {

// What a fixture holds: samples of `depth` bits, red, green, blue for each pixel.
struct AvifSource {
  // Width and height in pixels; Busy needs both to be at least 2, since its gradients divide by
  // width - 1 and height - 1.
  int width = 0;
  int height = 0;
  int depth = 8;
  // Three samples per pixel, row by row, so the size is width * height * 3 and each value is at
  // most 2^depth - 1.
  std::vector<std::uint16_t> rgb;
};

struct AvifSettings {
  avifPixelFormat format = AVIF_PIXEL_FORMAT_YUV444;
  bool lossless = true;  // identity matrix, full range, quantizer 0
  avifTransferCharacteristics transfer = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  avifColorPrimaries primaries = AVIF_COLOR_PRIMARIES_BT709;
  bool alpha = false;
  // More than one frame makes the encoder write an image sequence instead of a single still
  // picture.
  int frames = 1;
};

// Fixtures are made by libavif's own encoder (Debian's libavif is built with aom).
std::vector<std::uint8_t> EncodeAvif(const AvifSource& source, const AvifSettings& settings) {
  // The image is freed with avifImageDestroy on every return path.
  std::unique_ptr<avifImage, decltype(&avifImageDestroy)> image(
      avifImageCreate(std::uint32_t(source.width), std::uint32_t(source.height),
                      std::uint32_t(source.depth), settings.format),
      avifImageDestroy);
  image->colorPrimaries = settings.primaries;
  image->transferCharacteristics = settings.transfer;
  // The identity matrix keeps R, G and B as their own planes, so a lossless file decodes to the
  // exact source samples.
  image->matrixCoefficients =
      settings.lossless ? AVIF_MATRIX_COEFFICIENTS_IDENTITY : AVIF_MATRIX_COEFFICIENTS_BT709;
  image->yuvRange = AVIF_RANGE_FULL;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = settings.alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  const std::size_t channels = settings.alpha ? 4 : 3;
  std::vector<std::uint8_t> bytes8;
  std::vector<std::uint16_t> bytes16;
  const std::size_t count = std::size_t(source.width) * std::size_t(source.height);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < channels; ++c) {
      // Alpha alternates per pixel: 255 at even indexes and 0 at odd ones.
      const std::uint16_t v = c < 3 ? source.rgb[i * 3 + c] : std::uint16_t(i % 2 ? 0 : 255);
      // Both buffers are filled, and the depth below picks which one libavif reads.
      bytes8.push_back(std::uint8_t(v));
      bytes16.push_back(v);
    }
  }
  if (source.depth == 8) {
    rgb.pixels = bytes8.data();
    rgb.rowBytes = std::uint32_t(std::size_t(source.width) * channels);
  } else {
    rgb.pixels = reinterpret_cast<std::uint8_t*>(bytes16.data());
    // Samples deeper than 8 bits take two bytes each, so a row is width * channels * 2 bytes.
    rgb.rowBytes = std::uint32_t(std::size_t(source.width) * channels * 2);
  }
  EXPECT_EQ(avifImageRGBToYUV(image.get(), &rgb), AVIF_RESULT_OK);

  std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(),
                                                                      avifEncoderDestroy);
  encoder->speed = AVIF_SPEED_FASTEST;
  // Lossy files use quantizer 4 for colour and alpha alike.
  const int q = settings.lossless ? AVIF_QUANTIZER_LOSSLESS : 4;
  encoder->minQuantizer = encoder->maxQuantizer = q;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = q;
  avifRWData output = AVIF_DATA_EMPTY;
  // Only a single frame gets the single-image flag; with more frames each is added with a duration
  // of 1 at timescale 30.
  const avifAddImageFlags flags = settings.frames == 1 ? AVIF_ADD_IMAGE_FLAG_SINGLE : 0;
  encoder->timescale = 30;
  for (int f = 0; f < settings.frames; ++f) {
    EXPECT_EQ(avifEncoderAddImage(encoder.get(), image.get(), 1, flags), AVIF_RESULT_OK);
  }
  EXPECT_EQ(avifEncoderFinish(encoder.get(), &output), AVIF_RESULT_OK);
  // The output is copied before avifRWDataFree releases libavif's buffer.
  std::vector<std::uint8_t> file(output.data, output.data + output.size);
  avifRWDataFree(&output);
  return file;
}

// A busy picture: gradients in every channel and a pattern.
AvifSource Busy(int width, int height, int depth) {
  AvifSource s{width, height, depth, {}};
  // Worked example: a depth of 10 gives max 1023.
  const int max = (1 << depth) - 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Red rises from 0 at x = 0 to max at x = width - 1; green does the same down the rows.
      s.rgb.push_back(std::uint16_t(x * max / (width - 1)));
      s.rgb.push_back(std::uint16_t(y * max / (height - 1)));
      // A pattern in blue: at x = 1, y = 1 the sum 20 % 64 = 20 gives 20 * 255 / 63 = 80 at 8
      // bits.
      s.rgb.push_back(std::uint16_t(((x * 7 + y * 13) % 64) * max / 63));
    }
  }
  return s;
}

// The reader fills out; the tests check the Bitmap itself, not any value returned.
Bitmap Decode(const std::vector<std::uint8_t>& file) {
  AvifReader reader;
  Bitmap out;
  reader.Decode(file.data(), file.size(), out);
  return out;
}

// Blue, green, red of pixel (x, y).
const std::uint8_t* Pixel(const Bitmap& picture, int x, int y) {
  // Goes through ScanLine for the row, then 3 bytes per pixel in blue, green, red order.
  return picture.ScanLine(y) + std::size_t(x) * 3;
}

TEST(AvifReader, LosslessEightBitGivesTheSamePixels) {
  const AvifSource source = Busy(37, 23, 8);
  const Bitmap out = Decode(EncodeAvif(source, {}));
  ASSERT_EQ(out.Width(), 37);
  ASSERT_EQ(out.Height(), 23);
  // A 24-bit Bitmap, as Pixel's 3-byte step assumes.
  ASSERT_EQ(out.PixelFormat(), 24);
  for (int y = 0; y < 23; ++y) {
    for (int x = 0; x < 37; ++x) {
      const std::uint16_t* rgb = &source.rgb[(std::size_t(y) * 37 + std::size_t(x)) * 3];
      const std::uint8_t* bgr = Pixel(out, x, y);
      // Byte 2 holds red, so the source's RGB order appears reversed.
      ASSERT_EQ(bgr[2], rgb[0]) << x << "," << y;
      ASSERT_EQ(bgr[1], rgb[1]) << x << "," << y;
      ASSERT_EQ(bgr[0], rgb[2]) << x << "," << y;
    }
  }
}

// Deeper samples are scaled to 8 bits: a 12-bit 2048 gives 2048 * 255 / 4095 = 127.55, and the
// result must lie within one level of it.
TEST(AvifReader, TenAndTwelveBitComeWithinOneLevel) {
  for (int depth : {10, 12}) {
    SCOPED_TRACE(depth);
    const AvifSource source = Busy(33, 19, depth);
    const Bitmap out = Decode(EncodeAvif(source, {}));
    const double max = (1 << depth) - 1;
    for (int y = 0; y < 19; ++y) {
      for (int x = 0; x < 33; ++x) {
        const std::uint16_t* rgb = &source.rgb[(std::size_t(y) * 33 + std::size_t(x)) * 3];
        const std::uint8_t* bgr = Pixel(out, x, y);
        for (int c = 0; c < 3; ++c) {
          const double expected = rgb[c] * 255.0 / max;
          ASSERT_LE(std::fabs(bgr[2 - c] - expected), 1.0) << x << "," << y << " channel " << c;
        }
      }
    }
  }
}

// Lossy pictures of every chroma layout come out close to the source; alpha is dropped.
TEST(AvifReader, EveryChromaLayoutAndDepthDecodes) {
  struct Case {
    const char* name;
    avifPixelFormat format;
    int depth;
    bool alpha;
  };
  // One case per chroma layout, spread over 8, 10 and 12 bits, with alpha tried on 4:2:0.
  const Case cases[] = {
      {"4:4:4 8-bit", AVIF_PIXEL_FORMAT_YUV444, 8, false},
      {"4:2:2 10-bit", AVIF_PIXEL_FORMAT_YUV422, 10, false},
      {"4:2:0 8-bit with alpha", AVIF_PIXEL_FORMAT_YUV420, 8, true},
      {"4:2:0 12-bit", AVIF_PIXEL_FORMAT_YUV420, 12, false},
      {"4:0:0 10-bit", AVIF_PIXEL_FORMAT_YUV400, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A smooth picture, gray for 4:0:0 which has no colour.
    AvifSource source{48, 32, c.depth, {}};
    const int max = (1 << c.depth) - 1;
    const bool gray = c.format == AVIF_PIXEL_FORMAT_YUV400;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 48; ++x) {
        // x + y reaches at most 47 + 31 = 78, so v runs from 0 to max across the picture.
        const auto v = std::uint16_t((x + y) * max / 78);
        // Gray uses v in all three channels; colour uses v, max - v and a flat third of max.
        source.rgb.insert(source.rgb.end(), {v, gray ? v : std::uint16_t(max - v),
                                             gray ? v : std::uint16_t(max / 3)});
      }
    }
    AvifSettings settings;
    settings.format = c.format;
    settings.lossless = false;
    settings.alpha = c.alpha;
    const Bitmap out = Decode(EncodeAvif(source, settings));
    ASSERT_EQ(out.Width(), 48);
    double error = 0;
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 48; ++x) {
        const std::uint16_t* rgb = &source.rgb[(std::size_t(y) * 48 + std::size_t(x)) * 3];
        for (int ch = 0; ch < 3; ++ch) {
          error += std::fabs(Pixel(out, x, y)[2 - ch] - rgb[ch] * 255.0 / max);
        }
      }
    }
    // The mean absolute error over 48 * 32 * 3 = 4608 samples, measured in 8-bit levels, has to
    // stay under 3.
    EXPECT_LT(error / (48 * 32 * 3), 3.0);
  }
}

// PQ code values of 12 bits for the given luminances, as a gray strip on BT.2020.
AvifSource PqGrays(const std::vector<double>& nits) {
  // Two identical rows of the strip; the test reads row 1.
  AvifSource s{int(nits.size()), 2, 12, {}};
  for (int y = 0; y < 2; ++y) {
    for (double n : nits) {
      // The PQ signal is scaled to a 12-bit code and rounded.
      const auto code = std::uint16_t(std::lround(NitsToPq(n) * 4095));
      s.rgb.insert(s.rgb.end(), {code, code, code});
    }
  }
  return s;
}

TEST(AvifReader, PqPicturesAreToneMappedNeitherWashedOutNorBlack) {
  // Expected levels worked out from the documented operator: BT.2390 EETF from a 1000-nit
  // peak (no light levels in the file) onto 203 nits, then the sRGB curve.
  const std::vector<double> nits = {0, 5, 26, 100, 203, 500, 1000, 4000};
  const std::vector<double> expected = {0, 43.5, 100.2, 185.8, 229.0, 252.7, 255, 255};
  AvifSettings settings;
  settings.transfer = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
  settings.primaries = AVIF_COLOR_PRIMARIES_BT2020;
  const Bitmap out = Decode(EncodeAvif(PqGrays(nits), settings));
  for (std::size_t i = 0; i < nits.size(); ++i) {
    SCOPED_TRACE(std::to_string(nits[i]) + " nits");
    // Column i holds the i-th luminance; only the green byte is compared with the expected level,
    // and the other two must match it.
    const std::uint8_t* bgr = Pixel(out, int(i), 1);
    // A margin of 1.5 levels allows for rounding in the encoder and the tone mapping.
    EXPECT_NEAR(bgr[1], expected[i], 1.5);
    EXPECT_EQ(bgr[0], bgr[1]);  // gray stays gray through the gamut mapping
    EXPECT_EQ(bgr[2], bgr[1]);
  }
}

TEST(AvifReader, HlgPicturesAreToneMappedWithTheirReferenceWhite) {
  // HLG 0.75 is reference white (203 nits on a 1000-nit display); 0.38 about 26 nits.
  AvifSource s{3, 1, 12, {}};
  // Signal values are scaled to 12-bit codes, as in PqGrays.
  for (double signal : {0.38, 0.75, 1.0}) {
    const auto code = std::uint16_t(std::lround(signal * 4095));
    s.rgb.insert(s.rgb.end(), {code, code, code});
  }
  AvifSettings settings;
  settings.transfer = AVIF_TRANSFER_CHARACTERISTICS_HLG;
  settings.primaries = AVIF_COLOR_PRIMARIES_BT2020;
  const Bitmap out = Decode(EncodeAvif(s, settings));
  EXPECT_NEAR(Pixel(out, 0, 0)[1], 100.7, 1.5);
  EXPECT_NEAR(Pixel(out, 1, 0)[1], 229.0, 1.5);
  // A full HLG signal must come out at the top level.
  EXPECT_EQ(Pixel(out, 2, 0)[1], 255);
}

TEST(AvifReader, SaturatedBt2020ColoursStayTheirHueInSrgb) {
  // Pure BT.2020 red and green at 100 nits lie outside sRGB: they keep their hue and
  // their luminance's brightness rather than clipping to another colour or to black.
  const auto code = std::uint16_t(std::lround(NitsToPq(100) * 4095));
  // Pixel 0 holds PQ red only and pixel 1 holds PQ green only, both at the code for 100 nits.
  AvifSource s{2, 1, 12, {code, 0, 0, 0, code, 0}};
  AvifSettings settings;
  settings.transfer = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
  settings.primaries = AVIF_COLOR_PRIMARIES_BT2020;
  const Bitmap out = Decode(EncodeAvif(s, settings));
  const std::uint8_t* red = Pixel(out, 0, 0);
  // The hue counts as kept when the main channel is bright and each of the others stays well below
  // it.
  EXPECT_GT(red[2], 150);
  EXPECT_LT(red[1], red[2] / 2);
  EXPECT_LT(red[0], red[2] / 2);
  const std::uint8_t* green = Pixel(out, 1, 0);
  EXPECT_GT(green[1], 150);
  EXPECT_GT(green[1], green[2] + 50);
  EXPECT_GT(green[1], green[0] + 50);
}

// The first occurrence of a four-character code in the file.
std::size_t Find(const std::vector<std::uint8_t>& file, const char* type) {
  for (std::size_t i = 0; i + 4 <= file.size(); ++i) {
    if (std::memcmp(&file[i], type, 4) == 0) return i;
  }
  ADD_FAILURE() << "no " << type;
  return 0;
}

// Cuts land in the ftyp header, early in the boxes, and at three places near or inside the picture
// data; each must throw PictureCutShort, and PeekAvif must give nothing.
TEST(AvifReader, FileCutShortIsRefusedAsSuch) {
  const std::vector<std::uint8_t> whole = EncodeAvif(Busy(40, 30, 8), {});
  for (std::size_t length :
       {std::size_t{12}, std::size_t{40}, whole.size() / 2, whole.size() - 40, whole.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(length));
    AvifReader reader;
    Bitmap out;
    EXPECT_THROW(reader.Decode(whole.data(), length, out), PictureCutShort);
    EXPECT_FALSE(PeekAvif(whole.data(), length));
  }
}

// Writes a big-endian 32-bit value, the byte order of every ISO-BMFF field.
void PutBe32(std::vector<std::uint8_t>& file, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

TEST(AvifReader, DamagedOrHostileFilesAreRefusedWithAReason) {
  const std::vector<std::uint8_t> whole = EncodeAvif(Busy(40, 30, 8), {});
  std::vector<std::uint8_t> not_avif = whole;
  // Offset 8 is ftyp's major brand, and offsets 16 to 23 are its first compatible brands, so no
  // AVIF brand is left.
  std::memcpy(&not_avif[8], "isom", 4);
  std::memset(&not_avif[16], 'x', 8);
  std::vector<std::uint8_t> wrong_box = whole;
  std::memcpy(&wrong_box[Find(wrong_box, "meta")], "mxta", 4);
  std::vector<std::uint8_t> huge = whole;
  // Find returns the offset of the type field; the full-box version and flags follow, so the width
  // sits at +8 and the height at +12.
  const std::size_t ispe = Find(huge, "ispe");
  PutBe32(huge, ispe + 8, 30000);   // width
  PutBe32(huge, ispe + 12, 30000);  // height
  // The container's size against the AV1 stream's, smaller and larger: libavif itself
  // would give a picture of the claimed size.
  std::vector<std::uint8_t> claims_less = whole;
  PutBe32(claims_less, ispe + 8, 16);
  PutBe32(claims_less, ispe + 12, 16);
  std::vector<std::uint8_t> claims_more = whole;
  PutBe32(claims_more, ispe + 8, 64);
  PutBe32(claims_more, ispe + 12, 48);
  std::vector<std::uint8_t> damaged_av1 = whole;
  // Starting four bytes into the mdat payload, every second byte is set to 0xFF.
  for (std::size_t i = Find(damaged_av1, "mdat") + 8; i < damaged_av1.size(); i += 2) {
    damaged_av1[i] = 0xFF;
  }
  AvifSettings animated;
  animated.frames = 2;

  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  // An empty reason matches any message, since find of "" returns 0; those cases only need some
  // PictureError that is not a cut-short one.
  const Case cases[] = {
      {"empty", {}, "Not an AVIF file"},
      {"another ISO-BMFF brand", not_avif, "Not an AVIF file"},
      {"meta box of another name", wrong_box, ""},
      {"claims 30000 x 30000", huge, ""},
      {"claims 16 x 16 of a 40 x 30 picture", claims_less, "40 x 30"},
      {"claims 64 x 48 of a 40 x 30 picture", claims_more, "40 x 30"},
      {"damaged AV1 data", damaged_av1, ""},
      {"image sequence", EncodeAvif(Busy(16, 16, 8), animated), "Animated AVIF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AvifReader reader;
    Bitmap out;
    try {
      reader.Decode(c.bytes.data(), c.bytes.size(), out);
      ADD_FAILURE() << "decoded";
    } catch (const PictureCutShort& e) {
      ADD_FAILURE() << "taken for a file cut short: " << e.what();
    } catch (const PictureError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// A grid of 2 x 2 tiles of `tile` pixels, each a busy 8-bit picture.
std::vector<std::uint8_t> GridAvif(int tile) {
  // The tiles stay alive until encoding finishes, because cells holds only raw pointers into them.
  std::vector<std::unique_ptr<avifImage, decltype(&avifImageDestroy)>> tiles;
  std::vector<const avifImage*> cells;
  const AvifSource source = Busy(tile, tile, 8);
  // Busy's samples fit in 8 bits here, so the narrowing copy keeps every value.
  std::vector<std::uint8_t> rgb8(source.rgb.begin(), source.rgb.end());
  for (int i = 0; i < 4; ++i) {
    tiles.emplace_back(
        avifImageCreate(std::uint32_t(tile), std::uint32_t(tile), 8, AVIF_PIXEL_FORMAT_YUV444),
        avifImageDestroy);
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, tiles.back().get());
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.pixels = rgb8.data();
    rgb.rowBytes = std::uint32_t(tile * 3);
    EXPECT_EQ(avifImageRGBToYUV(tiles.back().get(), &rgb), AVIF_RESULT_OK);
    cells.push_back(tiles.back().get());
  }
  std::unique_ptr<avifEncoder, decltype(&avifEncoderDestroy)> encoder(avifEncoderCreate(),
                                                                      avifEncoderDestroy);
  encoder->speed = AVIF_SPEED_FASTEST;
  avifRWData output = AVIF_DATA_EMPTY;
  // Two columns by two rows of tile-sized cells, giving a 128 x 128 picture for 64-pixel tiles.
  EXPECT_EQ(avifEncoderAddImageGrid(encoder.get(), 2, 2, cells.data(), AVIF_ADD_IMAGE_FLAG_SINGLE),
            AVIF_RESULT_OK);
  EXPECT_EQ(avifEncoderFinish(encoder.get(), &output), AVIF_RESULT_OK);
  std::vector<std::uint8_t> file(output.data, output.data + output.size);
  avifRWDataFree(&output);
  return file;
}

// Every ispe box whose width is `width`, made to claim `claimed` x `claimed`.
void ClaimSize(std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t claimed) {
  // Every offset is tried, and 16 bytes are needed to reach the type, version, width and height.
  for (std::size_t at = 0; at + 16 <= file.size(); ++at) {
    if (std::memcmp(&file[at], "ispe", 4) != 0) continue;
    const std::uint32_t w = std::uint32_t(file[at + 8]) << 24 | std::uint32_t(file[at + 9]) << 16 |
                            std::uint32_t(file[at + 10]) << 8 | file[at + 11];
    // Matching on width changes the tiles' ispe boxes and leaves the grid's 128 alone.
    if (w != width) continue;
    PutBe32(file, at + 8, claimed);
    PutBe32(file, at + 12, claimed);
  }
}

// libavif scales every AV1 picture of a file to the size its item claims: a grid's tiles
// and the picture of an image sequence (whose AV1 data has a full sequence header) are
// each checked against their own claims.
TEST(AvifReader, EveryPictureIsCheckedAgainstTheSizeItsItemClaims) {
  const std::vector<std::uint8_t> grid = GridAvif(64);
  EXPECT_EQ(Decode(grid).Width(), 128);
  std::vector<std::uint8_t> damaged_grid = grid;
  // Each 64-pixel tile now claims 32 x 32 while its AV1 data still says 64.
  ClaimSize(damaged_grid, 64, 32);  // the tiles', not the grid's
  AvifSettings animated;
  animated.frames = 2;
  std::vector<std::uint8_t> damaged_sequence = EncodeAvif(Busy(16, 16, 8), animated);
  ClaimSize(damaged_sequence, 16, 8);

  for (const auto& [name, bytes] :
       {std::pair{"grid", damaged_grid}, std::pair{"image sequence", damaged_sequence}}) {
    SCOPED_TRACE(name);
    AvifReader reader;
    Bitmap out;
    try {
      reader.Decode(bytes.data(), bytes.size(), out);
      ADD_FAILURE() << "decoded";
    } catch (const PictureError& e) {
      // Either kind of file must be refused as damaged.
      EXPECT_NE(std::string(e.what()).find("Damaged AVIF"), std::string::npos) << e.what();
    }
    // PeekAvif refuses the same files, so nothing is reserved for them.
    EXPECT_FALSE(PeekAvif(bytes.data(), bytes.size()));
  }
}

TEST(AvifReader, PeekGivesTheSizeAndCountsTheDecodersBuffers) {
  const std::vector<std::uint8_t> sdr = EncodeAvif(Busy(40, 30, 8), {});
  const auto header = PeekAvif(sdr.data(), sdr.size());
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 40);
  EXPECT_EQ(header->height, 30);
  // At 40 x 30 this is a floor of 7200 bytes.
  EXPECT_GE(header->decode_bytes, 40u * 30u * 6u);  // picture and three 8-bit planes
  AvifSettings pq;
  pq.transfer = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
  const std::vector<std::uint8_t> hdr = EncodeAvif(Busy(40, 30, 10), pq);
  const auto hdr_header = PeekAvif(hdr.data(), hdr.size());
  ASSERT_TRUE(hdr_header);
  // 10-bit planes, and the 16-bit RGB buffer of the tone mapping.
  EXPECT_GE(hdr_header->decode_bytes, header->decode_bytes + 40u * 30u * 9u);
}

// The pass reserves memory from a file's first bytes: libavif reads the headers from a
// head that holds the boxes before the picture's data; a box that runs past the file makes
// it cut short; a refused file claims nothing.
TEST(AvifReader, ClaimFromTheHeadOfTheFile) {
  AvifSettings pq;
  pq.transfer = AVIF_TRANSFER_CHARACTERISTICS_SMPTE2084;
  const std::vector<std::uint8_t> file = EncodeAvif(Busy(120, 80, 10), pq);
  // Passes the whole file as both the available bytes and the file's size.
  const auto whole = ClaimAvif(file.data(), file.size(), file.size());
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->bits_per_pixel, 24);
  // A 24-bit picture of 120 x 80 is 360 bytes per row over 80 rows.
  EXPECT_EQ(whole->picture, 360u * 80u);
  // The claim splits the peek's total into the picture and what is needed beside it.
  EXPECT_EQ(whole->beside + whole->picture, PeekAvif(file.data(), file.size())->decode_bytes);
  // ftyp, meta, then mdat: the head up to the picture's data tells as much.
  std::size_t data_at = 0;
  // Walks the top-level boxes by their 32-bit sizes; data_at stays 0 if there is no mdat, which
  // the ASSERT below catches.
  for (std::size_t at = 0; at + 8 <= file.size();) {
    const std::size_t size = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 |
                             std::size_t(file[at + 2]) << 8 | file[at + 3];
    if (std::memcmp(&file[at + 4], "mdat", 4) == 0) data_at = at;
    at += size;
  }
  ASSERT_GT(data_at, 0u);
  // The head ends 16 bytes past the start of mdat, and the file's full size is still given.
  const auto head = ClaimAvif(file.data(), data_at + 16, file.size());
  ASSERT_TRUE(head);
  EXPECT_EQ(head->picture, whole->picture);
  EXPECT_EQ(head->beside, whole->beside);
  // Forty bytes end inside meta; the empty result asks for more bytes rather than refusing the
  // file.
  EXPECT_FALSE(ClaimAvif(file.data(), 40, file.size()));  // inside meta: more tells

  // When the file's size equals the head, mdat runs past the end: whole_file reports where mdat
  // would end, and no picture is claimed.
  const auto cut = ClaimAvif(file.data(), data_at + 16, data_at + 16);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->whole_file, file.size());  // where mdat ends
  EXPECT_EQ(cut->picture, 0u);
  const auto* junk = reinterpret_cast<const std::uint8_t*>("no picture at all");
  // Seventeen bytes that are not AVIF give a result with nothing claimed, instead of asking for
  // more bytes.
  const auto not_avif = ClaimAvif(junk, 17, 17);
  ASSERT_TRUE(not_avif);
  EXPECT_EQ(not_avif->picture, 0u);
  EXPECT_EQ(not_avif->whole_file, 0u);
}

// --- The box walk ---

std::vector<std::uint8_t> Box(const char* type, const std::vector<std::uint8_t>& body) {
  // The 32-bit big-endian size counts the 8-byte header along with the body.
  const auto size = std::uint32_t(body.size() + 8);
  std::vector<std::uint8_t> box = {std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                   std::uint8_t(size >> 8),  std::uint8_t(size),
                                   std::uint8_t(type[0]),    std::uint8_t(type[1]),
                                   std::uint8_t(type[2]),    std::uint8_t(type[3])};
  for (std::uint8_t b : body) box.push_back(b);
  return box;
}

std::vector<std::uint8_t> Join(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(AvifBoxes, LightLevelsComeFromClliAndMdcv) {
  // Worked: 0x03E8 is 1000 and 0x00C8 is 200.
  const auto clli = Box("clli", {0x03, 0xE8, 0x00, 0xC8});  // MaxCLL 1000, MaxFALL 200
  // An mdcv body of 24 bytes: display primaries, white point, then maximum and minimum luminance.
  std::vector<std::uint8_t> mdcv_body(24, 0);
  mdcv_body[16] = 0x02;  // 0x02625A00 = 40000000 units of 0.0001 nits: 4000 nits
  mdcv_body[17] = 0x62;
  mdcv_body[18] = 0x5A;
  mdcv_body[19] = 0x00;
  const auto ipco =
      Box("ipco", Join({Box("ispe", std::vector<std::uint8_t>(12)), clli, Box("mdcv", mdcv_body)}));
  // meta is a full box, so four bytes of version and flags come before its children.
  const auto meta = Box("meta", Join({{0, 0, 0, 0}, Box("hdlr", {}), Box("iprp", ipco)}));
  const auto file = Join({Box("ftyp", {'a', 'v', 'i', 'f'}), meta, Box("mdat", {1, 2, 3})});
  const AvifBoxes boxes = ScanAvifBoxes(file.data(), file.size());
  EXPECT_FALSE(boxes.cut_short);
  EXPECT_EQ(boxes.light.max_content_nits, 1000);
  EXPECT_EQ(boxes.light.mastering_peak_nits, 4000);

  // Removing the last byte leaves mdat running past the end.
  EXPECT_TRUE(ScanAvifBoxes(file.data(), file.size() - 1).cut_short);
  EXPECT_TRUE(ScanAvifBoxes(file.data(), 10).cut_short);   // inside the ftyp box
  // The ftyp box here is 12 bytes, so ending exactly after it is not a cut.
  EXPECT_FALSE(ScanAvifBoxes(file.data(), 12).cut_short);  // right after it
  // A clli box too short for its fields is not read.
  const auto short_clli =
      Join({Box("meta", Join({{0, 0, 0, 0}, Box("iprp", Box("ipco", Box("clli", {0x03})))}))});
  // A one-byte clli body is skipped and leaves max_content_nits at 0.
  EXPECT_EQ(ScanAvifBoxes(short_clli.data(), short_clli.size()).light.max_content_nits, 0);
}

}  // namespace
}  // namespace kestrello
