/*
 * Tests SaveTga's output byte for byte: a 64-byte header, which is the 18 fixed TGA header bytes
 * followed by a 46-byte image id, then pixel data written top row first. The colour-mapped mode
 * adds a 768-byte, 256-entry colour map and one index per pixel, so its pixels start at byte 832.
 * The true-colour mode writes three bytes per pixel, blue then green then red, starting at byte
 * 64. Helpers build bitmaps from packed rows, save them to a VectorSink and build the expected
 * header. Round trips through LoadTga check what a reader gets back.
 */
#include <gtest/gtest.h>

#include <array>

#include "picture/Targa.h"

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Its 46 bytes, counting the trailing 0x1A, match the id length in header byte 0 and fill bytes 18
// to 63 exactly.
const std::string kId = std::string("Quillfern(OAK-TIDE) produced this TARGA file!") + '\x1A';

constexpr TgaWriteMode kMapped = TgaWriteMode::kColourMapped8;
constexpr TgaWriteMode kTrueColour = TgaWriteMode::kTrueColour24;

// Follows the TGA layout. Byte 0 is the id length and byte 1 the map type. Byte 2 is the image
// type, 1 for mapped and 2 for true colour. Bytes 5 and 6 hold a map length of 256, little-endian,
// and byte 7 holds 24-bit map entries. Bytes 12 to 15 are width and height, little-endian. Byte 16
// is the pixel depth, and 32 in byte 17 marks a top-left origin.
Bytes Header(TgaWriteMode mode, int width, int height) {
  const bool mapped = mode == kMapped;
  // clang-format off
  Bytes h{46, std::uint8_t(mapped ? 1 : 0), std::uint8_t(mapped ? 1 : 2), 0, 0,
          0, std::uint8_t(mapped ? 1 : 0), 24, 0, 0, 0, 0,
          std::uint8_t(width & 255), std::uint8_t(width >> 8), std::uint8_t(height & 255),
          std::uint8_t(height >> 8), std::uint8_t(mapped ? 8 : 24), 32};
  // clang-format on
  h.resize(64);
  std::copy(kId.begin(), kId.end(), h.begin() + 18);
  return h;
}

Bytes Save(const Bitmap& bitmap, TgaWriteMode mode) {
  VectorSink sink;
  SaveTga(sink, bitmap, mode);
  return sink.bytes;
}

Bytes Tail(const Bytes& file, std::size_t from) {
  return Bytes(file.begin() + long(from), file.end());
}

// Expects `rows` to hold `height` rows packed RowBytes() apart, and copies each one into its scan
// line.
Bitmap Make(int width, int height, int depth, const Bytes& rows,
            std::vector<PaletteEntry> palette = {}) {
  Bitmap bitmap;
  bitmap.Reset(width, height, depth);
  bitmap.SetPalette(std::move(palette));
  const std::size_t row = bitmap.RowBytes();
  for (int y = 0; y < height; ++y) {
    std::copy_n(rows.begin() + long(row * std::size_t(y)), row, bitmap.ScanLine(y));
  }
  return bitmap;
}

TEST(TgaWriter, OneByOneInTrueColourIs67Bytes) {
  // 64 header bytes plus one 3-byte pixel makes 67.
  const Bytes file = Save(Make(1, 1, 24, {1, 2, 3}), kTrueColour);
  Bytes expected = Header(kTrueColour, 1, 1);
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(file, expected);
  EXPECT_EQ(file.size(), 67u);
}

TEST(TgaWriter, TrueColourWritesTopRowFirst) {
  const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes file = Save(Make(2, 2, 24, pixels), kTrueColour);
  // 64 plus 2 × 2 × 3 pixel bytes makes 76.
  ASSERT_EQ(file.size(), 76u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 64), Header(kTrueColour, 2, 2));
  EXPECT_EQ(Tail(file, 64), pixels);
}

TEST(TgaWriter, TrueColourPaletteColoursPassSixBits) {
  // Red 255, green 128, blue 3 becomes blue 0, green 129, red 255.
  const Bitmap bitmap = Make(2, 1, 8, {1, 0}, {{0, 0, 0, 0}, {255, 128, 3, 0}});
  EXPECT_EQ(Tail(Save(bitmap, kTrueColour), 64), (Bytes{0, 129, 255, 0, 0, 0}));
}

TEST(TgaWriter, OneBitRedAndYellowInBothModes) {
  // 0x40 packs the three 1-bit pixels from the high bit down as 0, 1, 0.
  const Bitmap bitmap = Make(3, 1, 1, {0x40}, {{255, 0, 0, 0}, {255, 255, 0, 0}});
  EXPECT_EQ(Tail(Save(bitmap, kTrueColour), 64), (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0}));

  const Bytes file = Save(bitmap, kMapped);
  // 64 header bytes, a 768-byte map and three indices.
  ASSERT_EQ(file.size(), 832u + 3);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 64), Header(kMapped, 3, 1));
  Bytes map(768, 0);
  map[2] = 255;                // entry 0: blue 0, green 0, red 255
  map[4] = 255, map[5] = 255;  // entry 1: blue 0, green 255, red 255
  EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + 832), map);
  EXPECT_EQ(Tail(file, 832), (Bytes{0, 1, 0}));
}

TEST(TgaWriter, FourBitPixelsLeftHalfFirst) {
  std::vector<PaletteEntry> palette(16);
  palette[1] = {4, 8, 12, 0};
  palette[2] = {16, 20, 24, 0};
  palette[3] = {255, 255, 255, 0};
  // 0x12, 0x30 holds the high nibble first, giving indices 1, 2, 3; the last low nibble is
  // padding.
  const Bitmap bitmap = Make(3, 1, 4, {0x12, 0x30}, palette);
  EXPECT_EQ(Tail(Save(bitmap, kMapped), 832), (Bytes{1, 2, 3}));
  EXPECT_EQ(Tail(Save(bitmap, kTrueColour), 64), (Bytes{12, 8, 4, 24, 20, 16, 255, 255, 255}));
}

TEST(TgaWriter, ColourMappedEightBitCopiesIndices) {
  // With no palette, the mapped output still copies each index unchanged, 200 included.
  const Bitmap bitmap = Make(3, 2, 8, {0, 1, 2, 200, 7, 9});
  EXPECT_EQ(Tail(Save(bitmap, kMapped), 832), (Bytes{0, 1, 2, 200, 7, 9}));
}

TEST(TgaWriter, ColourMappedTrueColourTakesNearestPaletteEntry) {
  // Entries as written: 0 black, 1 red 255, 2 green 129, 3 a copy of entry 1.
  const std::vector<PaletteEntry> palette{
      {0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 0, 0}, {255, 0, 0, 0}};
  struct Case {
    const char* name;
    int depth;
    Bytes pixel;  // as the bitmap stores it
    std::uint8_t expected;
  };
  // The tie is between entry 1 and its copy, entry 3. The 16-bit pixel 0x7C00, stored low byte
  // first, sets all five red bits. The 32-bit case's fourth byte, 99, plays no part.
  const Case cases[] = {
      {"exact red", 24, {0, 0, 255}, 1},    {"dark grey is black", 24, {30, 30, 30}, 0},
      {"near green", 24, {20, 120, 10}, 2}, {"tie goes to the lower index", 24, {0, 0, 128}, 1},
      {"32-bit", 32, {0, 140, 0, 99}, 2},   {"16-bit 5-5-5 red", 16, {0x00, 0x7C}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bitmap = Make(1, 1, c.depth, c.pixel, palette);
    EXPECT_EQ(Tail(Save(bitmap, kMapped), 832), Bytes{c.expected});
  }
}

TEST(TgaWriter, TrueColourSixteenAndThirtyTwoBitsKeepTrueColours) {
  EXPECT_EQ(Tail(Save(Make(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}), kTrueColour), 64),
            (Bytes{1, 2, 3, 5, 6, 7}));
  // 0x7C1F sets the red and blue fields to 31 each, and both come out as 255.
  EXPECT_EQ(Tail(Save(Make(1, 1, 16, {0x1F, 0x7C}), kTrueColour), 64), (Bytes{255, 0, 255}));
}

TEST(TgaWriter, RefusesWhatTheHeaderCannotHold) {
  Bitmap wide;
  // 65536 does not fit the header's 16-bit width field, and the check happens before any byte
  // reaches the sink.
  wide.Reset(65536, 1, 8);
  VectorSink sink;
  EXPECT_THROW(SaveTga(sink, wide, kTrueColour), PictureError);
  EXPECT_TRUE(sink.bytes.empty());
}

TEST(TgaWriter, WideRowsRoundTripWhole) {
  const int width = 30000;
  Bytes pixels;
  // Each row is 90000 bytes, and adding i / 251 keeps the pattern from repeating every 256 bytes.
  for (int i = 0; i < width * 2 * 3; ++i) pixels.push_back(std::uint8_t(i * 7 + i / 251));
  const Bytes file = Save(Make(width, 2, 24, pixels), kTrueColour);
  EXPECT_EQ(file.size(), 64u + std::uint64_t(width) * 2 * 3);
  Bitmap back;
  EXPECT_TRUE(LoadTga(file.data(), file.size(), back).whole);
  ASSERT_EQ(back.Width(), width);
  EXPECT_EQ(Bytes(back.ScanLine(0), back.ScanLine(0) + width * 3),
            Bytes(pixels.begin(), pixels.begin() + width * 3));
  EXPECT_EQ(Bytes(back.ScanLine(1), back.ScanLine(1) + width * 3),
            Bytes(pixels.begin() + width * 3, pixels.end()));
}

TEST(TgaWriter, ColourMappedRoundTripKeepsIndicesAndSixBitColours) {
  const Bytes file = Save(Make(2, 2, 8, {0, 1, 1, 0}, {{255, 128, 3, 0}, {8, 12, 16, 0}}), kMapped);
  Bitmap back;
  LoadTga(file.data(), file.size(), back);
  EXPECT_EQ(back.PixelFormat(), 8);
  EXPECT_EQ(back.Palette()[0], (PaletteEntry{252, 128, 0, 0}));
  EXPECT_EQ(back.Palette()[1], (PaletteEntry{8, 12, 16, 0}));
  EXPECT_EQ(back.ScanLine(0)[1], 1);
  EXPECT_EQ(back.ScanLine(1)[0], 1);
}

}  // namespace
}  // namespace kestrello
