#include "picture/JpegFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "platform/FileError.h"
#include "support/FailingSink.h"

namespace kestrello {
namespace {

// A smooth picture with an edge, like a small screenshot.
Bitmap Gradient(int width, int height) {
  Bitmap picture;
  picture.Reset(width, height, 24);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      row[x * 3 + 0] = std::uint8_t(x * 255 / width);
      row[x * 3 + 1] = std::uint8_t(y * 255 / height);
      row[x * 3 + 2] = x < width / 2 ? 40 : 220;
    }
  }
  return picture;
}

// Plain libjpeg, for fixtures and as the reference encoder.
std::vector<std::uint8_t> EncodeWithLibjpeg(int width, int height, int components,
                                            J_COLOR_SPACE space, int quality,
                                            const std::vector<std::uint8_t>& pixels,
                                            bool progressive = false) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  jpeg_mem_dest(&c, &out, &out_size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  c.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&c, quality, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  const std::size_t stride = std::size_t(width) * std::size_t(components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + stride * c.next_scanline);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<std::uint8_t> bytes(out, out + out_size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

std::vector<std::uint8_t> Encode(JpegCodec& codec, const Bitmap& picture) {
  VectorSink sink;
  codec.Write(picture, sink);
  return sink.bytes;
}

TEST(JpegWrite, SameBytesAsPlainLibjpegFromRgbRows) {
  const Bitmap picture = Gradient(37, 21);
  std::vector<std::uint8_t> rgb;
  for (int y = 0; y < picture.Height(); ++y) {
    const std::uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < picture.Width(); ++x) {
      rgb.insert(rgb.end(), {row[x * 3 + 2], row[x * 3 + 1], row[x * 3]});
    }
  }
  JpegCodec codec;
  for (int quality : {1, 50, 85, 100}) {
    codec.SetQuality(quality);
    EXPECT_EQ(Encode(codec, picture), EncodeWithLibjpeg(37, 21, 3, JCS_RGB, quality, rgb))
        << "quality " << quality;
  }
}

TEST(JpegWrite, QualityChangesSizeAndIsClamped) {
  const Bitmap picture = Gradient(64, 64);
  JpegCodec codec;
  EXPECT_EQ(codec.Quality(), 85);
  codec.SetQuality(10);
  const auto low = Encode(codec, picture);
  codec.SetQuality(95);
  const auto high = Encode(codec, picture);
  EXPECT_LT(low.size(), high.size());
  codec.SetQuality(0);
  EXPECT_EQ(codec.Quality(), 1);
  codec.SetQuality(1000);
  EXPECT_EQ(codec.Quality(), 100);
}

TEST(JpegRead, ColourRoundTripStaysClose) {
  const Bitmap picture = Gradient(64, 48);
  JpegCodec codec;
  codec.SetQuality(95);
  const auto bytes = Encode(codec, picture);
  Bitmap back;
  back.Transparent = true;
  codec.Decode(bytes.data(), bytes.size(), back);
  ASSERT_EQ(back.PixelFormat(), 24);
  ASSERT_EQ(back.Width(), 64);
  ASSERT_EQ(back.Height(), 48);
  EXPECT_FALSE(back.Transparent);
  EXPECT_TRUE(back.Palette().empty());
  long total = 0;
  int worst = 0;
  for (int y = 0; y < 48; ++y) {
    for (int i = 0; i < 64 * 3; ++i) {
      const int d = std::abs(int(back.ScanLine(y)[i]) - int(picture.ScanLine(y)[i]));
      total += d;
      worst = std::max(worst, d);
    }
  }
  EXPECT_LT(double(total) / (64 * 48 * 3), 2.0);
  EXPECT_LE(worst, 40);  // at the hard edge only
}

TEST(JpegWrite, PalettePictureIsWrittenInFullColour) {
  Bitmap picture;
  picture.Reset(16, 16, 4);
  picture.SetPalette({{0, 0, 0, 0}, {250, 10, 10, 0}, {10, 10, 250, 0}});
  for (int y = 0; y < 16; ++y) {
    // Left half red (index 1), right half blue (index 2).
    for (int x = 0; x < 8; ++x) picture.ScanLine(y)[x] = x < 4 ? 0x11 : 0x22;
  }
  JpegCodec codec;
  codec.SetQuality(100);
  const auto bytes = Encode(codec, picture);
  Bitmap back;
  codec.Decode(bytes.data(), bytes.size(), back);
  ASSERT_EQ(back.PixelFormat(), 24);
  const std::uint8_t* row = back.ScanLine(8);
  EXPECT_NEAR(row[2 * 3 + 2], 250, 8);  // red
  EXPECT_NEAR(row[2 * 3 + 0], 10, 8);
  EXPECT_NEAR(row[13 * 3 + 0], 250, 8);  // blue
  EXPECT_NEAR(row[13 * 3 + 2], 10, 8);
}

TEST(JpegRead, GrayscaleBecomesEightBitsOfAtMost236GrayLevels) {
  const int width = 256, height = 8;
  std::vector<std::uint8_t> gray;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) gray.push_back(std::uint8_t(x));
  }
  const auto bytes = EncodeWithLibjpeg(width, height, 1, JCS_GRAYSCALE, 100, gray);
  JpegCodec codec;
  Bitmap picture;
  codec.Decode(bytes.data(), bytes.size(), picture);
  ASSERT_EQ(picture.PixelFormat(), 8);
  const auto& palette = picture.Palette();
  ASSERT_GT(palette.size(), 200u);
  ASSERT_LE(palette.size(), 236u);
  for (std::size_t i = 0; i < palette.size(); ++i) {
    EXPECT_EQ(palette[i].red, palette[i].green);
    EXPECT_EQ(palette[i].red, palette[i].blue);
    if (i > 0) {
      EXPECT_GT(palette[i].red, palette[i - 1].red);
    }
  }
  EXPECT_EQ(palette.front().red, 0);
  EXPECT_EQ(palette.back().red, 255);
  // Dithering spreads the error, but every pixel stays near its level.
  std::vector<std::uint8_t> row(width * 3);
  for (int y = 0; y < height; ++y) {
    picture.RowToBgr24(y, row.data());
    for (int x = 0; x < width; ++x) EXPECT_NEAR(row[std::size_t(x) * 3], x, 4);
  }
}

TEST(JpegRead, AdobeCmykIsConvertedToRgb) {
  // Adobe CMYK is stored inverted: 255 means no ink.
  const std::vector<std::uint8_t> inks = {
      255, 0,   0,   255,  // magenta + yellow: red
      0,   255, 255, 255,  // cyan: (0, 255, 255)
      255, 255, 255, 0,    // black
      255, 255, 255, 255,  // white
  };
  std::vector<std::uint8_t> cmyk;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) {
      const auto* ink = &inks[std::size_t(x / 8) * 4];
      cmyk.insert(cmyk.end(), ink, ink + 4);
    }
  }
  const auto bytes = EncodeWithLibjpeg(32, 16, 4, JCS_CMYK, 100, cmyk);
  JpegCodec codec;
  Bitmap picture;
  codec.Decode(bytes.data(), bytes.size(), picture);
  ASSERT_EQ(picture.PixelFormat(), 24);
  const std::uint8_t* row = picture.ScanLine(8);
  const int expected_bgr[4][3] = {{0, 0, 255}, {255, 255, 0}, {0, 0, 0}, {255, 255, 255}};
  for (int block = 0; block < 4; ++block) {
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(row[(block * 8 + 4) * 3 + c], expected_bgr[block][c], 6)
          << "block " << block << " channel " << c;
    }
  }
}

std::string DecodeError(JpegCodec& codec, const std::vector<std::uint8_t>& bytes) {
  Bitmap picture;
  try {
    codec.Decode(bytes.data(), bytes.size(), picture);
  } catch (const PictureError& e) {
    return e.what();
  }
  return "no error";
}

TEST(JpegRead, DamagedFiles) {
  JpegCodec codec;
  const auto good = Encode(codec, Gradient(40, 256));
  const std::vector<std::uint8_t> bmp = {'B', 'M', 0x36, 0, 0, 0, 0, 0};
  EXPECT_EQ(DecodeError(codec, bmp), "Not a JPEG file: starts with 0x42 0x4d");
  EXPECT_EQ(DecodeError(codec, {}), "Empty input file");
  const std::vector<std::uint8_t> header_only(good.begin(), good.begin() + 30);
  EXPECT_NE(DecodeError(codec, header_only), "no error");

  // Scan data cut short is a warning, not an error: the top of the picture is decoded,
  // the rest is gray.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  Bitmap picture;
  codec.Decode(cut.data(), cut.size(), picture);
  EXPECT_EQ(picture.Height(), 256);
  EXPECT_EQ(picture.ScanLine(255)[0], 128);
  EXPECT_EQ(codec.DataWarning(), "Premature end of JPEG file");
  // Garbage in the middle of the scan data: decoded, with a warning about it.
  std::vector<std::uint8_t> corrupt = good;
  for (std::size_t i = corrupt.size() / 2; i < corrupt.size() / 2 + 64; ++i) corrupt[i] = 0xFF;
  codec.Decode(corrupt.data(), corrupt.size(), picture);
  EXPECT_NE(codec.DataWarning(), "");
  codec.Decode(good.data(), good.size(), picture);
  EXPECT_EQ(codec.DataWarning(), "") << "each decode starts without a warning";

  // A frame header claiming fewer rows than the scan holds: the rows it claims decode,
  // and the scan data left over draws a warning.
  std::vector<std::uint8_t> fewer_rows = good;
  for (std::size_t i = 0; i + 8 < fewer_rows.size(); ++i) {
    if (fewer_rows[i] == 0xFF && fewer_rows[i + 1] == 0xC0) {
      fewer_rows[i + 5] = 0;
      fewer_rows[i + 6] = 64;
      break;
    }
  }
  codec.Decode(fewer_rows.data(), fewer_rows.size(), picture);
  EXPECT_EQ(picture.Height(), 64);
  EXPECT_NE(codec.DataWarning().find("extraneous bytes"), std::string::npos) << codec.DataWarning();

  // A frame header claiming 60000 x 60000 pixels is refused before decoding.
  std::vector<std::uint8_t> huge = good;
  for (std::size_t i = 0; i + 8 < huge.size(); ++i) {
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = huge[i + 7] = 0xEA;
      huge[i + 6] = huge[i + 8] = 0x60;
      break;
    }
  }
  EXPECT_NE(DecodeError(codec, huge).find("too large"), std::string::npos);

  // The codec recovers from every failure.
  codec.Decode(good.data(), good.size(), picture);
  EXPECT_EQ(picture.Width(), 40);
}

// A few hundred bytes claiming 18000 x 18000 progressive pixels: the picture alone fits
// the limit, its coefficients on top would not. Refused before either is allocated.
TEST(JpegRead, ProgressiveCoefficientsCountAgainstTheLimit) {
  std::vector<std::uint8_t> rgb(16 * 16 * 3, 90);
  std::vector<std::uint8_t> file = EncodeWithLibjpeg(16, 16, 3, JCS_RGB, 75, rgb, true);
  bool patched = false;
  for (std::size_t i = 0; i + 8 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == 0xC2) {
      file[i + 5] = file[i + 7] = 0x46;  // 18000 = 0x4650
      file[i + 6] = file[i + 8] = 0x50;
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  JpegCodec codec;
  EXPECT_NE(DecodeError(codec, file).find("too large"), std::string::npos);
  // Its claim says as much: nothing is made.
  const std::optional<PictureClaim> claim = ClaimJpeg(file.data(), file.size(), file.size());
  ASSERT_TRUE(claim);
  EXPECT_EQ(claim->picture, 0u);
}

// The claim from the markers is the picture the codec makes, and beside it every
// coefficient where libjpeg keeps them (several scans) and only rows where it does not.
TEST(JpegClaim, ThePictureAndWhatLibjpegKeepsBesideIt) {
  const int width = 203;
  const int height = 150;
  const std::vector<std::uint8_t> gray(std::size_t(width * height), 128);
  std::vector<std::uint8_t> colour(std::size_t(width * height * 3));
  for (std::size_t i = 0; i < colour.size(); ++i) colour[i] = std::uint8_t(i * 7 / 5);
  const std::vector<std::uint8_t> cmyk(std::size_t(width * height * 4), 200);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    int bits_per_pixel;
    bool coefficients;
  };
  const Case cases[] = {
      {"colour", EncodeWithLibjpeg(width, height, 3, JCS_RGB, 85, colour), 24, false},
      {"colour, progressive", EncodeWithLibjpeg(width, height, 3, JCS_RGB, 85, colour, true), 24,
       true},
      {"gray", EncodeWithLibjpeg(width, height, 1, JCS_GRAYSCALE, 85, gray), 8, false},
      {"gray, progressive", EncodeWithLibjpeg(width, height, 1, JCS_GRAYSCALE, 85, gray, true), 8,
       true},
      {"CMYK", EncodeWithLibjpeg(width, height, 4, JCS_CMYK, 85, cmyk), 24, false},
  };
  JpegCodec codec;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap picture;
    codec.Decode(c.file.data(), c.file.size(), picture);
    const std::optional<PictureClaim> claim =
        ClaimJpeg(c.file.data(), c.file.size(), c.file.size());
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->bits_per_pixel, c.bits_per_pixel);
    EXPECT_EQ(claim->picture, picture.Stride() * std::size_t(picture.Height()));
    EXPECT_TRUE(claim->file_with_picture);
    // A block of 64 two-byte coefficients per 8 x 8 pixels of each component kept.
    const std::uint64_t luma_blocks =
        std::uint64_t((width + 7) / 8) * std::uint64_t((height + 7) / 8);
    if (c.coefficients) {
      EXPECT_GE(claim->beside, luma_blocks * 128);
    } else {
      EXPECT_LT(claim->beside, luma_blocks * 128);
    }
  }
}

// Long metadata before the frame header: a head that ends first does not tell, the whole
// file does, past whatever libjpeg skips; a file that is no JPEG, or one that ends before
// its frame, claims nothing.
TEST(JpegClaim, LooksFurtherOnlyWhereTheFileGoesOn) {
  const std::vector<std::uint8_t> rgb(16 * 16 * 3, 90);
  const std::vector<std::uint8_t> plain = EncodeWithLibjpeg(16, 16, 3, JCS_RGB, 75, rgb);
  std::vector<std::uint8_t> file(plain.begin(), plain.begin() + 2);
  for (int segment = 0; segment < 2; ++segment) {  // two APP1 segments of 60000 bytes
    file.insert(file.end(), {0xFF, 0xE1, 0xEA, 0x60});
    file.insert(file.end(), 60000 - 2, 0x00);
  }
  file.insert(file.end(), {0x13, 0xFF, 0x00, 0x37});  // stray bytes, a stuffed zero among them
  file.insert(file.end(), {0xFF, 0xE0, 0x00, 0x00});  // a length of 0: libjpeg reads on
  file.insert(file.end(), plain.begin() + 2, plain.end());
  EXPECT_FALSE(ClaimJpeg(file.data(), 64 << 10, file.size()));
  const std::optional<PictureClaim> whole = ClaimJpeg(file.data(), file.size(), file.size());
  ASSERT_TRUE(whole);
  JpegCodec codec;
  Bitmap picture;
  codec.Decode(file.data(), file.size(), picture);
  EXPECT_EQ(whole->picture, picture.Stride() * std::size_t(picture.Height()));
  EXPECT_EQ(whole->picture, std::uint64_t(16 * 3 * 16));

  const std::vector<std::uint8_t> other{'B', 'M', 0, 0};
  EXPECT_EQ(ClaimJpeg(other.data(), other.size(), other.size())->picture, 0u);
  EXPECT_EQ(ClaimJpeg(file.data(), 64 << 10, 64 << 10)->picture, 0u);
}

TEST(JpegWrite, SinkFailuresAndBadSizes) {
  Bitmap picture = Gradient(300, 300);
  JpegCodec codec;
  codec.SetQuality(100);
  const std::size_t size = Encode(codec, picture).size();
  for (std::size_t room : {std::size_t{0}, std::size_t{100}, size - 1}) {
    FailingSink sink(room);
    EXPECT_THROW(codec.Write(picture, sink), FileError) << room;
  }
  Bitmap empty;
  VectorSink sink;
  try {
    codec.Write(empty, sink);
    ADD_FAILURE() << "no error";
  } catch (const PictureError& e) {
    EXPECT_STREQ(e.what(), "Empty JPEG image (DNL not supported)");
  }
  EXPECT_FALSE(Encode(codec, picture).empty());  // still usable
}

}  // namespace
}  // namespace kestrello
