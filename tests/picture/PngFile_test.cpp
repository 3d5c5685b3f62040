/*
 * Tests the PNG codec's reading, writing and header claims against files built with plain libpng
 * and against its own output taken apart chunk by chunk. PngFixture describes a file, and MakePng
 * writes it with every sample taken from Sample. ExpectedBgr works out, from the same samples, the
 * colour the decoded Bitmap must show, and ExpectPixels checks it row by row. Written files are
 * split with Chunks and Find so their IHDR, PLTE, tRNS and IDAT contents can be checked, then
 * decoded back. The failure tests check that damaged input becomes a PictureError with libpng's
 * message, that a sink's FileError passes through, and that the codec stays usable afterwards.
 */
#include "picture/PngFile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileError.h"
#include "support/FailingSink.h"

namespace kestrello {
namespace {

// --- Fixtures written with plain libpng ---

struct PngFixture {
  // The defaults give a small 7 x 5 8-bit RGB file with no interlace, palette, transparency or
  // gamma; the failure tests rely on the 7 x 5 size.
  int width = 7;
  int height = 5;
  int color_type = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlaced = false;
  std::vector<png_color> palette;
  std::vector<png_byte> alpha;        // palette tRNS
  std::optional<png_color_16> trans;  // gray / RGB tRNS
  int gamma = 0;                      // gAMA stored value, 0 for none
  bool black = false;                 // every sample 0, so any run of rows reads well
};

// Samples per pixel for a colour type; palette and plain gray take one.
int Channels(int color_type) {
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

// A deterministic sample of every channel, within the bit depth.
unsigned Sample(const PngFixture& f, int x, int y, int channel) {
  if (f.black) return 0;
  // max masks a sample to the bit depth, e.g. 3 at depth 2 and 65535 at depth 16.
  const unsigned max = (1u << f.depth) - 1;
  if (f.color_type == PNG_COLOR_TYPE_PALETTE) {
    // A palette sample is an index that stays within the palette: with 6 entries, pixel (4, 1)
    // takes index 7 % 6 = 1.
    return unsigned(x + y * 3) % unsigned(f.palette.size());
  }
  // The product wraps modulo 2^32 and the shift drops the low bits, so neighbouring pixels and
  // channels get unlike values.
  const unsigned v = unsigned(x * 37 + y * 91 + channel * 53) * 2654435761u >> 7;
  return v & max;
}

// libpng write callback: the io pointer set by png_set_write_fn is the output vector, and each
// block libpng hands over is appended to it.
void AppendToVector(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Writes the fixture to a PNG in memory with libpng's default error handling, packing each row by
// hand at the fixture's depth.
std::vector<std::uint8_t> MakePng(const PngFixture& f) {
  std::vector<std::uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &bytes, AppendToVector, nullptr);
  png_set_IHDR(png, info, png_uint_32(f.width), png_uint_32(f.height), f.depth, f.color_type,
               f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, f.palette.data(), int(f.palette.size()));
  // Palette transparency gives one alpha for each leading palette entry; entries past the list
  // stay opaque.
  if (!f.alpha.empty()) png_set_tRNS(png, info, f.alpha.data(), int(f.alpha.size()), nullptr);
  // Gray and RGB transparency instead names a single colour by its samples.
  if (f.trans) png_set_tRNS(png, info, nullptr, 0, &*f.trans);
  // gAMA holds gamma times 100000, e.g. 100000 for 1.0.
  if (f.gamma != 0) png_set_gAMA_fixed(png, info, f.gamma);
  png_write_info(png, info);
  const int channels = Channels(f.color_type);
  // Bits per row before rounding up to bytes: 13 RGB pixels at 16 bits give 624 bits, or 78 bytes;
  // 13 gray pixels at 1 bit give 13 bits, or 2 bytes.
  const std::size_t row_bits = std::size_t(f.width) * std::size_t(channels * f.depth);
  // Rows start zeroed because samples under 8 bits are ORed into place.
  std::vector<std::vector<png_byte>> rows(std::size_t(f.height),
                                          std::vector<png_byte>((row_bits + 7) / 8, 0));
  for (int y = 0; y < f.height; ++y) {
    png_byte* row = rows[std::size_t(y)].data();
    std::size_t bit = 0;
    for (int x = 0; x < f.width; ++x) {
      for (int c = 0; c < channels; ++c, bit += std::size_t(f.depth)) {
        const unsigned v = Sample(f, x, y, c);
        // 16-bit samples go most significant byte first.
        if (f.depth == 16) {
          row[bit / 8] = png_byte(v >> 8);
          row[bit / 8 + 1] = png_byte(v);
        } else {
          // Samples under 8 bits are packed from the high bit down: at depth 2, the sample at bit
          // 2 is shifted left by 8 - 2 - 2 = 4.
          row[bit / 8] |= png_byte(v << (8 - f.depth - int(bit % 8)));
        }
      }
    }
  }
  std::vector<png_bytep> pointers;
  for (auto& row : rows) pointers.push_back(row.data());
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// The colour the picture must show at (x, y): blue, green, red.
std::array<std::uint8_t, 3> ExpectedBgr(const PngFixture& f, int x, int y) {
  // to8 scales a sample to 8 bits: a 16-bit sample keeps its high byte, and one under 8 bits is
  // stretched to 0..255, e.g. 2 at depth 2 gives 2 * 255 / 3 = 170.
  auto to8 = [&f](unsigned v) -> unsigned {
    if (f.depth == 16) return v >> 8;
    if (f.depth < 8) return v * 255 / ((1u << f.depth) - 1);
    return v;
  };
  // Alpha stays opaque for colour types without alpha and for palette entries past the tRNS list.
  unsigned r = 0, g = 0, b = 0, a = 255;
  switch (f.color_type) {
    case PNG_COLOR_TYPE_PALETTE: {
      const unsigned i = Sample(f, x, y, 0);
      r = f.palette[i].red;
      g = f.palette[i].green;
      b = f.palette[i].blue;
      if (i < f.alpha.size()) a = f.alpha[i];
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      r = g = b = to8(Sample(f, x, y, 0));
      if (f.color_type == PNG_COLOR_TYPE_GRAY_ALPHA) a = to8(Sample(f, x, y, 1));
      break;
    default:
      r = to8(Sample(f, x, y, 0));
      g = to8(Sample(f, x, y, 1));
      b = to8(Sample(f, x, y, 2));
      if (f.color_type == PNG_COLOR_TYPE_RGB_ALPHA) a = to8(Sample(f, x, y, 3));
  }
  // The expected colour is premultiplied over black and rounded: 200 at alpha 128 gives (25600 +
  // 127) / 255 = 100.
  auto blend = [a](unsigned v) { return std::uint8_t((v * a + 127) / 255); };
  return {blend(b), blend(g), blend(r)};
}

// Builds a palette whose entries differ in every channel; values past 255 wrap in png_byte, so
// entry 3 is (123, 234, 39).
std::vector<png_color> Palette(int size) {
  std::vector<png_color> palette;
  for (int i = 0; i < size; ++i) {
    palette.push_back({png_byte(i * 40 + 3), png_byte(255 - i * 7), png_byte(i * 13)});
  }
  return palette;
}

// Converts each row of the Bitmap to 24-bit BGR and compares it with ExpectedBgr; ASSERT_EQ
// returns at the first wrong pixel.
void ExpectPixels(const PngFixture& f, const Bitmap& picture) {
  std::vector<std::uint8_t> row(std::size_t(f.width) * 3);
  for (int y = 0; y < f.height; ++y) {
    picture.RowToBgr24(y, row.data());
    for (int x = 0; x < f.width; ++x) {
      const auto want = ExpectedBgr(f, x, y);
      ASSERT_EQ(std::vector<std::uint8_t>(row.begin() + x * 3, row.begin() + x * 3 + 3),
                std::vector<std::uint8_t>(want.begin(), want.end()))
          << "pixel " << x << "," << y;
    }
  }
}

// A colour type and depth, the palette size and tRNS alphas to write, and the Bitmap pixel format
// the decode must give.
struct FormatRow {
  const char* name;
  int color_type;
  int depth;
  int palette_size;
  std::vector<png_byte> alpha;
  int expected_format;
};

TEST(PngRead, PixelFormatAndPixelsByColourTypeAndDepth) {
  // Gray and palette files at depths 2 and 4 both become 4-bit pictures. 16-bit and alpha files
  // become 24-bit, as does a palette with any partial alpha. Alphas that are all 255 keep 8 bits.
  const std::vector<FormatRow> rows = {
      {"Gray1", PNG_COLOR_TYPE_GRAY, 1, 0, {}, 1},
      {"Gray2", PNG_COLOR_TYPE_GRAY, 2, 0, {}, 4},
      {"Gray4", PNG_COLOR_TYPE_GRAY, 4, 0, {}, 4},
      {"Gray8", PNG_COLOR_TYPE_GRAY, 8, 0, {}, 24},
      {"Gray16", PNG_COLOR_TYPE_GRAY, 16, 0, {}, 24},
      {"Rgb8", PNG_COLOR_TYPE_RGB, 8, 0, {}, 24},
      {"Rgb16", PNG_COLOR_TYPE_RGB, 16, 0, {}, 24},
      {"Palette1", PNG_COLOR_TYPE_PALETTE, 1, 2, {}, 1},
      {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, 3, {}, 4},
      {"Palette4", PNG_COLOR_TYPE_PALETTE, 4, 11, {}, 4},
      {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, 200, {}, 8},
      {"Palette8OpaqueTrns", PNG_COLOR_TYPE_PALETTE, 8, 20, {255, 255}, 8},
      {"Palette4PartialAlpha", PNG_COLOR_TYPE_PALETTE, 4, 9, {255, 128, 0, 30}, 24},
      {"Palette8PartialAlpha", PNG_COLOR_TYPE_PALETTE, 8, 30, {10, 255, 200}, 24},
      {"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0, {}, 24},
      {"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, 0, {}, 24},
      {"RgbAlpha8", PNG_COLOR_TYPE_RGB_ALPHA, 8, 0, {}, 24},
      {"RgbAlpha16", PNG_COLOR_TYPE_RGB_ALPHA, 16, 0, {}, 24},
  };
  // One codec and one Bitmap serve every case, so each decode must replace everything the previous
  // one left.
  PngCodec codec;
  Bitmap picture;
  for (const FormatRow& row : rows) {
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (interlaced ? " interlaced" : ""));
      PngFixture f;
      f.width = 13;  // odd, and not a multiple of the 8-pixel interlace block
      f.height = 11;
      f.color_type = row.color_type;
      f.depth = row.depth;
      f.interlaced = interlaced;
      f.palette = Palette(row.palette_size);
      f.alpha = row.alpha;
      const auto bytes = MakePng(f);
      codec.Decode(bytes.data(), bytes.size(), picture);
      EXPECT_EQ(picture.PixelFormat(), row.expected_format);
      // The claim from the header (and tRNS) is the picture the codec makes.
      const std::optional<PictureClaim> claim = ClaimPng(bytes.data(), bytes.size(), bytes.size());
      ASSERT_TRUE(claim);
      EXPECT_EQ(claim->bits_per_pixel, row.expected_format);
      EXPECT_EQ(claim->picture, picture.Stride() * std::size_t(picture.Height()));
      EXPECT_EQ(claim->file_with_picture, interlaced);  // inflated first unless interlaced
      EXPECT_EQ(picture.Width(), f.width);
      EXPECT_EQ(picture.Height(), f.height);
      // None of these files has a fully transparent entry or colour, so no transparency mark is
      // expected.
      EXPECT_FALSE(picture.Transparent);
      if (row.expected_format == 24) {
        // A 24-bit result keeps no palette, even when it was decoded from a palette file.
        EXPECT_TRUE(picture.Palette().empty());
      }
      ExpectPixels(f, picture);
    }
  }
}

// Gray files under 8 bits decode to a palette of 2^depth levels running from black to white, e.g.
// 4 entries at depth 2.
TEST(PngRead, GrayPalettesHoldEveryLevel) {
  PngCodec codec;
  Bitmap picture;
  for (int depth : {1, 2, 4}) {
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.depth = depth;
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    const int levels = 1 << depth;
    ASSERT_EQ(picture.Palette().size(), std::size_t(levels));
    EXPECT_EQ(picture.Palette().front(), (PaletteEntry{0, 0, 0, 0}));
    EXPECT_EQ(picture.Palette().back(), (PaletteEntry{255, 255, 255, 0}));
  }
}

TEST(PngRead, GammaChunkCorrectsSamplesByTheFormula) {
  // round(255 * (s / 255) ^ (1 / (2.2 * g))) for g = 1.0 and g = 0.8.
  struct Row {
    int stored;
    unsigned in;
    unsigned out;
  };
  // stored is gAMA times 100000. For g = 1.0, 128 gives 255 * (128 / 255) ^ (1 / 2.2), about
  // 186.4, so 186; 45455 makes 2.2 * g about 1, so 128 stays 128.
  const std::vector<Row> rows = {{100000, 0, 0},     {100000, 1, 21},    {100000, 64, 136},
                                 {100000, 128, 186}, {100000, 255, 255}, {80000, 128, 172},
                                 {80000, 200, 222},  {45455, 128, 128}};
  PngCodec codec;
  Bitmap picture;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.stored) + " " + std::to_string(row.in));
    PngFixture f;
    f.width = 1;
    f.height = 1;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    // A one-entry palette whose red and green are the input level and whose blue is 0, which must
    // stay 0 under any gamma.
    f.palette = {{png_byte(row.in), png_byte(row.in), 0}};
    f.gamma = row.stored;
    auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    ASSERT_EQ(picture.Palette().size(), 1u);
    EXPECT_EQ(picture.Palette()[0].red, row.out);
    EXPECT_EQ(picture.Palette()[0].blue, 0);

    // The same gamma must apply to gray samples, checked against the formula computed here.
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.palette.clear();
    bytes = MakePng(f);
    // Sample reads the fixture, which now says gray, so the expectation uses the gray sample the
    // file holds.
    const unsigned sample = Sample(f, 0, 0, 0);
    codec.Decode(bytes.data(), bytes.size(), picture);
    const double expected = 255.0 * std::pow(sample / 255.0, 1.0 / (2.2 * row.stored / 1e5));
    EXPECT_EQ(picture.ScanLine(0)[0], std::lround(expected));
  }
}

TEST(PngRead, SingleTransparentColourMarksThePicture) {
  PngCodec codec;
  Bitmap picture;
  {
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_RGB;
    // png_color_16 fields are index, red, green, blue and gray, so this marks red 10, green 20 and
    // blue 30.
    f.trans = png_color_16{0, 10, 20, 30, 0};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    EXPECT_TRUE(picture.Transparent);
    EXPECT_EQ(picture.TransparentColor, (PaletteEntry{10, 20, 30, 0}));
    EXPECT_EQ(picture.PixelFormat(), 24);
  }
  {
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.depth = 16;
    // A 16-bit gray mark keeps its high byte, 0x80.
    f.trans = png_color_16{0, 0, 0, 0, 0x8001};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    EXPECT_TRUE(picture.Transparent);
    EXPECT_EQ(picture.TransparentColor, (PaletteEntry{0x80, 0x80, 0x80, 0}));
  }
  {
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_GRAY;
    f.depth = 2;
    // At depth 2 the gray level 2 scales to 170, and the mark's fourth field is expected to hold
    // the level, 2.
    f.trans = png_color_16{0, 0, 0, 0, 2};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    EXPECT_TRUE(picture.Transparent);
    EXPECT_EQ(picture.TransparentColor, (PaletteEntry{170, 170, 170, 2}));
  }
  {
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    f.palette = Palette(6);
    // Entry 3 is the only fully transparent entry, so a single colour can mark the picture and it
    // stays 8-bit.
    f.alpha = {255, 255, 255, 0};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    EXPECT_EQ(picture.PixelFormat(), 8);
    EXPECT_TRUE(picture.Transparent);
    // Entry 3 of Palette(6) is (123, 234, 39), and the fourth field is expected to hold its index.
    EXPECT_EQ(picture.TransparentColor, (PaletteEntry{123, 234, 39, 3}));
    // The pixels are checked as if opaque: the picture keeps the palette colours and only marks
    // the transparent one.
    ExpectPixels(PngFixture{f.width, f.height, f.color_type, 8, false, f.palette, {}, {}, 0},
                 picture);
  }
  {
    // Two fully transparent entries are no single colour: no mark, the next read clears
    // the mark the previous one left.
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    f.palette = Palette(6);
    f.alpha = {0, 255, 0};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    EXPECT_EQ(picture.PixelFormat(), 8);
    EXPECT_FALSE(picture.Transparent);
  }
}

// --- Written files, taken apart chunk by chunk ---

struct Chunk {
  // A chunk's four-letter type and its data, without the length or CRC.
  std::string type;
  std::vector<std::uint8_t> data;
};

// Reads a big-endian 32-bit value, the form PNG chunk lengths are stored in.
std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Walks the chunks after the 8-byte signature; besides its data, each chunk takes 12 bytes of
// length, type and CRC.
std::vector<Chunk> Chunks(const std::vector<std::uint8_t>& png) {
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = Be32(&png[at]);
    Chunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&png[at + 4]), 4);
    chunk.data.assign(png.begin() + std::ptrdiff_t(at + 8),
                      png.begin() + std::ptrdiff_t(at + 8 + length));
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  // The walk must end exactly at the file's end, with no bytes left over.
  EXPECT_EQ(at, png.size());
  return chunks;
}

// Returns a copy of the first chunk of the type, or nothing.
std::optional<Chunk> Find(const std::vector<Chunk>& chunks, const std::string& type) {
  for (const Chunk& c : chunks) {
    if (c.type == type) return c;
  }
  return std::nullopt;
}

// A noisy picture, so the compressed data needs several IDAT chunks.
Bitmap NoisyPicture(int width, int height, int format) {
  Bitmap picture;
  picture.Reset(width, height, format);
  // A fixed seed makes the noise the same on every run; each byte takes the top byte of the next
  // state.
  std::uint32_t state = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (std::size_t i = 0; i < picture.RowBytes(); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = std::uint8_t(state >> 24);
    }
  }
  // Formats of 8 bits or fewer get a full palette of 2^format entries, e.g. 16 for format 4.
  if (format <= 8) {
    std::vector<PaletteEntry> palette;
    for (int i = 0; i < (1 << format); ++i) {
      palette.push_back({std::uint8_t(i), std::uint8_t(i * 3), std::uint8_t(255 - i), 0});
    }
    picture.SetPalette(palette);
  }
  return picture;
}

// A decoder told that its bytes are done with may have them freed at once: the picture
// comes from the inflated rows alone. A file libpng reads itself (here one whose image
// data has a bad CRC) is never given up.
TEST(PngRead, BytesGivenUpOnceInflatedAreNotReadAgain) {
  const Bitmap picture = NoisyPicture(300, 200, 24);
  PngCodec codec;
  VectorSink sink;
  codec.Write(picture, sink);
  for (const bool whole : {true, false}) {
    SCOPED_TRACE(whole ? "whole" : "bad CRC");
    std::vector<std::uint8_t> bytes = sink.bytes;
    if (!whole) bytes[bytes.size() - 13] ^= 1;  // the last IDAT chunk's CRC, before IEND
    int calls = 0;
    Bitmap back;
    auto decode = [&] {
      // The callback signals that the input bytes are no longer needed. It counts its calls and
      // overwrites the bytes, so any later read of them would show in the pixels.
      codec.Decode(bytes.data(), bytes.size(), back, [&] {
        ++calls;
        std::fill(bytes.begin(), bytes.end(), 0xEE);  // as good as freed
      });
    };
    if (!whole) {
      EXPECT_THROW(decode(), PictureError);
      // With a bad CRC the decode fails before the bytes are given up, so the callback never runs.
      EXPECT_EQ(calls, 0);
      continue;
    }
    decode();
    // The bytes are given up exactly once, and the rows still match the source byte for byte.
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(back.Height(), 200);
    for (int y = 0; y < 200; ++y) {
      ASSERT_EQ(0, std::memcmp(back.ScanLine(y), picture.ScanLine(y), 300 * 3)) << "row " << y;
    }
  }
}

TEST(PngWrite, IdatChunksOfAtMost65535BytesOfFilteredRowsAndNoGama) {
  const Bitmap picture = NoisyPicture(300, 200, 24);
  PngCodec codec;
  VectorSink sink;
  codec.Write(picture, sink);
  const auto chunks = Chunks(sink.bytes);
  std::vector<std::uint8_t> compressed;
  int idats = 0;
  for (const Chunk& c : chunks) {
    EXPECT_NE(c.type, "gAMA");
    if (c.type != "IDAT") continue;
    ++idats;
    // No IDAT holds more than 65535 bytes; joined, they form a single zlib stream.
    EXPECT_LE(c.data.size(), 65535u);
    compressed.insert(compressed.end(), c.data.begin(), c.data.end());
  }
  // About 180000 bytes of noise barely compress, so the data needs more than one chunk.
  EXPECT_GE(idats, 2);
  // Each row is one filter byte followed by 300 pixels of 3 bytes.
  const std::size_t row_size = 1 + 300 * 3;
  // One byte of room beyond the expected rows, so a stream that inflates to more shows up in the
  // size check.
  std::vector<std::uint8_t> raw(row_size * 200 + 1);
  uLongf raw_size = raw.size();
  ASSERT_EQ(uncompress(raw.data(), &raw_size, compressed.data(), compressed.size()), Z_OK);
  ASSERT_EQ(raw_size, row_size * 200);
  // The filter each row gets is PngWriter's to test.
  for (int y = 0; y < 200; ++y) EXPECT_LE(raw[std::size_t(y) * row_size], 4) << "row " << y;
}

TEST(PngWrite, HeaderByPixelFormatAndRoundTrip) {
  struct Row {
    int format;
    int depth;
    int color_type;
  };
  // Formats 16 and 32 are written as 8-bit RGB without alpha; the palette formats keep their
  // depth.
  const std::vector<Row> rows = {{1, 1, PNG_COLOR_TYPE_PALETTE}, {4, 4, PNG_COLOR_TYPE_PALETTE},
                                 {8, 8, PNG_COLOR_TYPE_PALETTE}, {16, 8, PNG_COLOR_TYPE_RGB},
                                 {24, 8, PNG_COLOR_TYPE_RGB},    {32, 8, PNG_COLOR_TYPE_RGB}};
  PngCodec codec;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    const Bitmap picture = NoisyPicture(9, 4, row.format);
    VectorSink sink;
    codec.Write(picture, sink);
    const auto chunks = Chunks(sink.bytes);
    const auto ihdr = Find(chunks, "IHDR");
    ASSERT_TRUE(ihdr);
    // IHDR data bytes 8, 9 and 12 are the bit depth, colour type and interlace method.
    EXPECT_EQ(ihdr->data[8], row.depth);
    EXPECT_EQ(ihdr->data[9], row.color_type);
    EXPECT_EQ(ihdr->data[12], 0);  // not interlaced
    EXPECT_FALSE(Find(chunks, "tRNS"));
    if (row.color_type == PNG_COLOR_TYPE_PALETTE) {
      // PLTE holds 3 bytes for each of the 2^depth entries NoisyPicture set, e.g. 48 at depth 4.
      EXPECT_EQ(Find(chunks, "PLTE")->data.size(), std::size_t(3 << row.depth));
    }
    Bitmap back;
    codec.Decode(sink.bytes.data(), sink.bytes.size(), back);
    // 16- and 32-bit pictures come back as 24-bit, yet must show the same BGR.
    EXPECT_EQ(back.PixelFormat(), row.format <= 8 ? row.format : 24);
    // 27 bytes is one 9-pixel row as BGR.
    std::vector<std::uint8_t> want(27), got(27);
    for (int y = 0; y < 4; ++y) {
      picture.RowToBgr24(y, want.data());
      back.RowToBgr24(y, got.data());
      EXPECT_EQ(got, want) << "row " << y;
    }
  }
}

TEST(PngWrite, PaletteCoversEveryIndexThePixelsUse) {
  Bitmap picture;
  picture.Reset(3, 1, 8);
  // Only the third pixel uses index 200, and the palette is padded to cover it, so it has 201
  // entries.
  picture.ScanLine(0)[2] = 200;
  VectorSink sink;
  PngCodec codec;
  codec.Write(picture, sink);  // no palette at all
  EXPECT_EQ(Find(Chunks(sink.bytes), "PLTE")->data.size(), 201u * 3);

  picture.Reset(3, 1, 1);
  sink.bytes.clear();
  codec.Write(picture, sink);  // all zero, empty palette: one black entry
  EXPECT_EQ(Find(Chunks(sink.bytes), "PLTE")->data.size(), 3u);
}

TEST(PngWrite, TransparencyRoundTrips) {
  PngCodec codec;
  Bitmap picture;
  {
    PngFixture f;
    // Red 1, green 2 and blue 3 in png_color_16 order; the written tRNS holds each as a 16-bit
    // big-endian sample.
    f.trans = png_color_16{0, 1, 2, 3, 0};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    VectorSink sink;
    codec.Write(picture, sink);
    const auto trns = Find(Chunks(sink.bytes), "tRNS");
    ASSERT_TRUE(trns);
    EXPECT_EQ(trns->data, (std::vector<std::uint8_t>{0, 1, 0, 2, 0, 3}));
  }
  {
    // Entries 1 and 4 share a colour; the transparent one is 4 and stays 4.
    PngFixture f;
    f.color_type = PNG_COLOR_TYPE_PALETTE;
    f.palette = Palette(6);
    f.palette[1] = f.palette[4];
    f.alpha = {255, 255, 255, 255, 0};
    const auto bytes = MakePng(f);
    codec.Decode(bytes.data(), bytes.size(), picture);
    VectorSink sink;
    codec.Write(picture, sink);
    // tRNS runs only up to the transparent entry, so it holds five alphas.
    EXPECT_EQ(Find(Chunks(sink.bytes), "tRNS")->data,
              (std::vector<std::uint8_t>{255, 255, 255, 255, 0}));
    Bitmap back;
    codec.Decode(sink.bytes.data(), sink.bytes.size(), back);
    EXPECT_TRUE(back.Transparent);
    EXPECT_EQ(back.TransparentColor, picture.TransparentColor);
  }
  {
    // A palette picture marked with a colour it does not hold gets no tRNS.
    picture.Transparent = true;
    picture.TransparentColor = {1, 2, 3, 0};
    VectorSink sink;
    codec.Write(picture, sink);
    EXPECT_FALSE(Find(Chunks(sink.bytes), "tRNS"));
  }
}

// --- Failures ---

std::vector<std::uint8_t> SmallPng() {
  // The default fixture, a 7 x 5 8-bit RGB file.
  PngFixture f;
  return MakePng(f);
}

TEST(PngRead, DamagedDataIsAPictureErrorWithLibpngsMessage) {
  auto bad_crc = SmallPng();
  // IHDR's data runs from byte 16 to byte 28, so byte 29 is the first byte of its CRC.
  bad_crc[29] ^= 1;  // IHDR's CRC
  auto truncated = SmallPng();
  truncated.resize(truncated.size() - 20);
  auto bad_idat_crc = SmallPng();
  bad_idat_crc[bad_idat_crc.size() - 13] ^= 1;  // the last byte before IEND
  auto bad_adler = SmallPng();
  // IEND takes the last 12 bytes and the IDAT CRC the 4 bytes before them, so size - 20 is the
  // first of the 4 checksum bytes.
  bad_adler[bad_adler.size() - 20] ^= 0xFF;  // zlib's checksum ends the IDAT data
  // Begins as a BMP file does, so the signature check fails.
  const std::vector<std::uint8_t> not_png = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0};
  struct Row {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"BadCrc", bad_crc, "IHDR: CRC error"},
      {"Truncated", truncated, "Read beyond end of file"},
      {"BadIdatCrc", bad_idat_crc, "IDAT: CRC error"},
      {"BadZlibChecksum", bad_adler, "IDAT: incorrect data check"},
      {"NotPng", not_png, "Not a PNG file"},
      {"Empty", {}, "Read beyond end of file"},
  };
  PngCodec codec;
  Bitmap picture;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      codec.Decode(row.bytes.data(), row.bytes.size(), picture);
      ADD_FAILURE() << "no error";
    } catch (const PictureError& e) {
      EXPECT_STREQ(e.what(), row.message);
    }
  }
  const auto good = SmallPng();
  codec.Decode(good.data(), good.size(), picture);  // still usable
  EXPECT_EQ(picture.Width(), 7);
}

// A header that gives fewer rows than the image data holds: libpng would read the rows
// the header gives and stop, making a picture that is not the file's. Refused, whether the
// rows are inflated first or libpng reads them itself (as it does interlaced ones).
TEST(PngRead, ImageDataForMoreRowsThanTheHeaderGivesIsRefused) {
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
    PngFixture f;
    f.height = 12;
    f.black = true;
    f.interlaced = interlaced;
    auto bytes = MakePng(f);
    bytes[23] = 5;  // IHDR height 5, CRC made right again
    // Byte 23 is the low byte of IHDR's height. The CRC covers the type and the 13 data bytes, 17
    // bytes from offset 12, and is stored big-endian at byte 29.
    const uLong crc = crc32(0, bytes.data() + 12, 17);
    for (int i = 0; i < 4; ++i) bytes[std::size_t(29 + i)] = std::uint8_t(crc >> (24 - 8 * i));
    PngCodec codec;
    Bitmap picture;
    try {
      codec.Decode(bytes.data(), bytes.size(), picture);
      ADD_FAILURE() << "decoded " << picture.Width() << " x " << picture.Height();
    } catch (const PictureError& e) {
      // The 7 x 5 in the message comes from the header, not from the data.
      EXPECT_STREQ(
          e.what(),
          "Damaged PNG: its image data holds more than the 7 x 5 picture its header gives");
    }
    f.height = 5;  // the same file whole
    const auto whole = MakePng(f);
    codec.Decode(whole.data(), whole.size(), picture);
    EXPECT_EQ(picture.Height(), 5);
  }
}

TEST(PngRead, HugeHeaderIsRefusedBeforeAllocating) {
  PngFixture f;
  f.width = 1;
  f.height = 1;
  auto bytes = MakePng(f);
  // IHDR width and height 30000 x 30000 (2.7 GB at 24 bits), CRC made right again.
  for (int i : {16, 20}) {
    // Bytes 18-19 and 22-23 are the low halves of the width and height; 0x7530 is 30000.
    bytes[std::size_t(i) + 2] = 0x75;
    bytes[std::size_t(i) + 3] = 0x30;
  }
  const uLong crc = crc32(0, bytes.data() + 12, 17);
  for (int i = 0; i < 4; ++i) bytes[std::size_t(29 + i)] = std::uint8_t(crc >> (24 - 8 * i));
  PngCodec codec;
  Bitmap picture;
  EXPECT_THROW(codec.Decode(bytes.data(), bytes.size(), picture), PictureError);
  // A header this large still gives a claim, but the claim's picture size is 0.
  EXPECT_EQ(ClaimPng(bytes.data(), bytes.size(), bytes.size())->picture, 0u);
  EXPECT_FALSE(ClaimPng(bytes.data(), 20, bytes.size()));  // a head short of the header
}

// An 8-bit palette is an 8-bit picture unless a tRNS chunk gives partial alpha; where the
// head ends before the chunks do, the larger picture is claimed.
TEST(PngClaim, PaletteTransparencyDecidesThePictureFormat) {
  PngFixture f;
  f.width = 100;
  f.height = 4;
  f.color_type = PNG_COLOR_TYPE_PALETTE;
  f.palette = Palette(8);
  const auto opaque = MakePng(f);
  f.alpha = {255, 40};
  const auto partial = MakePng(f);
  EXPECT_EQ(ClaimPng(opaque.data(), opaque.size(), opaque.size())->bits_per_pixel, 8);
  EXPECT_EQ(ClaimPng(partial.data(), partial.size(), partial.size())->bits_per_pixel, 24);
  // With only 40 bytes, the head ends just past IHDR, so a later tRNS can't be ruled out and 24
  // bits is claimed.
  EXPECT_EQ(ClaimPng(opaque.data(), 40, opaque.size())->bits_per_pixel, 24);
}

TEST(PngWrite, SinkFailurePassesThroughUnchanged) {
  const Bitmap picture = NoisyPicture(100, 100, 24);
  PngCodec codec;
  // The sink fails with no room, after 100 bytes and after 20000 bytes, so the failure comes at
  // the first write and partway through. Each time, the sink's own FileError must reach the
  // caller.
  for (std::size_t room : {0, 100, 20000}) {
    FailingSink sink(room);
    try {
      codec.Write(picture, sink);
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), kDiskFull);
    }
  }
  Bitmap empty;
  VectorSink sink;
  // A Bitmap that was never reset has nothing to write and is refused with a PictureError.
  EXPECT_THROW(codec.Write(empty, sink), PictureError);
}

}  // namespace
}  // namespace kestrello
