/*
 * Checks CheckedStride and the Bitmap picture type through their public calls. CheckedStride is
 * expected to pad each row to a multiple of four bytes, and to throw PictureError on negative
 * sizes, unsupported depths and pictures over 1 GiB. Reset, SetWidth and SetHeight are expected to
 * keep the pixels that old and new shapes share, zero everything new, and leave the picture
 * untouched when they throw. Later cases cover default channel masks, the palette cap, copying,
 * Clear, and RowToBgr24 for indexed, masked and 24-bit rows.
 */
#include "picture/Bitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Converts one row through RowToBgr24 into a buffer of exactly three bytes per pixel, so Width() *
// 3 bytes hold the whole row.
Bytes Bgr(const Bitmap& bmp, int row) {
  Bytes out(std::size_t(bmp.Width()) * 3);
  bmp.RowToBgr24(row, out.data());
  return out;
}

// Copies the full stride, padding included, so tests can see that bytes past the last pixel stay
// zero.
Bytes Row(const Bitmap& bmp, int row) {
  const std::uint8_t* p = bmp.ScanLine(row);
  return Bytes(p, p + bmp.Stride());
}

TEST(CheckedStride, PadsRowsToFourBytes) {
  struct Case {
    int width, bpp;
    std::size_t stride;
  };
  // Each case is width, depth, expected stride. For example, 33 pixels at 1 bpp need 33 bits, five
  // bytes, padded to 8. Five pixels at 24 bpp need 15 bytes, padded to 16. Width 0 gives stride 0.
  const Case cases[] = {
      {0, 24, 0}, {1, 1, 4},  {32, 1, 4}, {33, 1, 8},  {9, 4, 8},   {3, 8, 4},   {5, 8, 8},
      {1, 16, 4}, {3, 16, 8}, {1, 24, 4}, {3, 24, 12}, {5, 24, 16}, {3, 32, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckedStride(c.width, 1, c.bpp), c.stride) << c.width << " px at " << c.bpp;
  }
}

TEST(CheckedStride, RefusesBadSizesAndFormats) {
  EXPECT_THROW(CheckedStride(-1, 1, 24), PictureError);
  EXPECT_THROW(CheckedStride(1, -1, 24), PictureError);
  EXPECT_THROW(CheckedStride(1, 1, 2), PictureError);
  EXPECT_THROW(CheckedStride(1, 1, 0), PictureError);
  // Exactly 1 GiB passes, one more row does not.
  EXPECT_EQ(CheckedStride(16384, 16384, 32), 65536u);
  // 16384 pixels at 32 bpp make 65536-byte rows, so 16384 rows are exactly 2^30 bytes.
  EXPECT_THROW(CheckedStride(16384, 16385, 32), PictureError);
  EXPECT_THROW(CheckedStride(INT_MAX, INT_MAX, 32), PictureError);
}

TEST(Bitmap, OversizedResetThrowsAndLeavesPictureAsItWas) {
  Bitmap bmp;
  bmp.Reset(2, 2, 8);
  // A marked pixel lets the test confirm afterwards that the failed calls left the old buffer in
  // place.
  bmp.ScanLine(1)[1] = 7;
  // Would be far beyond any memory if it were allocated; must refuse first.
  EXPECT_THROW(bmp.Reset(INT_MAX, INT_MAX, 32), PictureError);
  EXPECT_THROW(bmp.SetWidth(INT_MAX), PictureError);
  EXPECT_THROW(bmp.SetHeight(-1), PictureError);
  EXPECT_EQ(bmp.Width(), 2);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_EQ(bmp.ScanLine(1)[1], 7);
}

TEST(Bitmap, ResetZeroesNewPixelsAndReusesUnchangedOnes) {
  Bitmap bmp;
  bmp.Reset(3, 2, 24);
  // Three pixels at 3 bytes give 9 row bytes, padded to a 12-byte stride.
  EXPECT_EQ(bmp.Stride(), 12u);
  EXPECT_EQ(bmp.RowBytes(), 9u);
  bmp.ScanLine(0)[0] = 0xAA;
  const std::uint8_t* before = bmp.ScanLine(0);
  bmp.Reset(3, 2, 24);
  EXPECT_EQ(bmp.ScanLine(0), before);
  EXPECT_EQ(bmp.ScanLine(0)[0], 0xAA);
  // 32 bpp keeps the 12-byte stride (3 × 4) but changes the format, so the row is expected back
  // all zero.
  bmp.Reset(3, 2, 32);
  EXPECT_EQ(Row(bmp, 0), Bytes(12, 0));
  bmp.Reset(4, 2, 32);
  EXPECT_EQ(Row(bmp, 1), Bytes(16, 0));
}

TEST(Bitmap, FormatChangesSetDefaultMasksAndKeepPalette) {
  Bitmap bmp;
  const std::vector<PaletteEntry> palette{{1, 2, 3, 0}, {4, 5, 6, 0}};
  bmp.SetPalette(palette);
  bmp.Reset(2, 2, 16);
  EXPECT_EQ(bmp.Masks(), (ChannelMasks{0x7C00, 0x03E0, 0x001F, 0}));
  bmp.SetMasks({0xF800, 0x07E0, 0x001F, 0});
  bmp.Reset(2, 2, 32);
  EXPECT_EQ(bmp.Masks(), (ChannelMasks{0xFF0000, 0xFF00, 0xFF, 0}));
  bmp.Reset(2, 2, 8);
  EXPECT_EQ(bmp.Masks(), ChannelMasks{});
  EXPECT_EQ(bmp.Palette(), palette);
  EXPECT_THROW(bmp.Reset(2, 2, 15), PictureError);
  EXPECT_EQ(bmp.PixelFormat(), 8);

  std::vector<PaletteEntry> big(300);
  bmp.SetPalette(big);
  EXPECT_EQ(bmp.Palette().size(), 256u);
}

TEST(Bitmap, SetWidthAndHeightKeepSharedPixels) {
  Bitmap bmp;
  bmp.Reset(3, 3, 8);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) bmp.ScanLine(y)[x] = static_cast<std::uint8_t>(10 * y + x + 1);
  }
  // After cutting the height to 2 and widening to 5 pixels (an 8-byte stride at 8 bpp), each kept
  // row is expected to hold its first three bytes followed by zeros.
  bmp.SetHeight(2);
  bmp.SetWidth(5);
  EXPECT_EQ(bmp.PixelFormat(), 8);
  EXPECT_EQ(Row(bmp, 0), (Bytes{1, 2, 3, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Row(bmp, 1), (Bytes{11, 12, 13, 0, 0, 0, 0, 0}));
  bmp.SetWidth(2);
  bmp.SetHeight(3);
  EXPECT_EQ(Row(bmp, 0), (Bytes{1, 2, 0, 0}));
  EXPECT_EQ(Row(bmp, 1), (Bytes{11, 12, 0, 0}));
  EXPECT_EQ(Row(bmp, 2), (Bytes{0, 0, 0, 0}));
}

TEST(Bitmap, NarrowingPackedRowsClearsBitsPastTheNewWidth) {
  Bitmap bmp;
  bmp.Reset(8, 1, 1);
  bmp.ScanLine(0)[0] = 0xFF;
  // At 1 bpp a width of 3 keeps the three highest bits, so 0xFF becomes 0xE0.
  bmp.SetWidth(3);
  EXPECT_EQ(bmp.ScanLine(0)[0], 0xE0);
  bmp.SetWidth(8);
  EXPECT_EQ(bmp.ScanLine(0)[0], 0xE0);

  bmp.Reset(3, 1, 4);
  bmp.ScanLine(0)[0] = 0x12;
  bmp.ScanLine(0)[1] = 0x34;
  bmp.SetWidth(3);
  // At 4 bpp a width of 1 keeps only the high nibble of the first byte, so 0x12 becomes 0x10, and
  // the second byte is cleared.
  bmp.SetWidth(1);
  EXPECT_EQ(Row(bmp, 0), (Bytes{0x10, 0, 0, 0}));
}

TEST(Bitmap, WideningNeverShowsBytesPastTheOldWidth) {
  Bitmap bmp;
  bmp.Reset(3, 1, 8);
  bmp.ScanLine(0)[3] = 0x77;  // padding, same stride after widening to 4
  bmp.SetWidth(4);
  // Reset zeroed the three pixels, and the padding byte 0x77 must not surface as the new fourth
  // pixel.
  EXPECT_EQ(Row(bmp, 0), (Bytes{0, 0, 0, 0}));

  bmp.Reset(3, 1, 1);
  bmp.ScanLine(0)[0] = 0xFF;  // five stray bits past the width
  bmp.SetWidth(8);
  EXPECT_EQ(bmp.ScanLine(0)[0], 0xE0);
}

TEST(Bitmap, ScanLineOutsideThePictureThrows) {
  Bitmap bmp;
  bmp.Reset(1, 2, 24);
  EXPECT_NO_THROW(bmp.ScanLine(1));
  EXPECT_THROW(bmp.ScanLine(2), std::out_of_range);
  EXPECT_THROW(bmp.ScanLine(-1), std::out_of_range);
}

TEST(Bitmap, CopyHoldsEverythingAndClearEmpties) {
  Bitmap a;
  a.Reset(2, 1, 16);
  a.SetMasks({0xF800, 0x07E0, 0x001F, 0});
  a.SetPalette({{1, 2, 3, 0}});
  a.ScanLine(0)[3] = 0x55;
  a.Transparent = true;
  a.TransparentColor = {9, 8, 7, 0};
  Bitmap b;
  b = a;
  EXPECT_EQ(b.Width(), 2);
  EXPECT_EQ(b.PixelFormat(), 16);
  EXPECT_EQ(b.Masks(), a.Masks());
  EXPECT_EQ(b.Palette(), a.Palette());
  EXPECT_EQ(Row(b, 0), Row(a, 0));
  EXPECT_TRUE(b.Transparent);
  EXPECT_EQ(b.TransparentColor, a.TransparentColor);

  // Clear is expected to return to the default state: 0 × 0, 24 bpp, no palette, not transparent.
  b.Clear();
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
  EXPECT_EQ(b.PixelFormat(), 24);
  EXPECT_TRUE(b.Palette().empty());
  EXPECT_FALSE(b.Transparent);
}

TEST(Bitmap, RowToBgr24LooksUpPalettesAndGivesBlackPastThem) {
  const std::vector<PaletteEntry> palette{{255, 0, 0, 0}, {0, 255, 0, 0}, {10, 20, 30, 0}};
  struct Case {
    int bpp, width;
    Bytes row;
    Bytes bgr;
  };
  // At 1 bpp, 0xA0 holds indices 1, 0, 1, giving green, red, green. At 4 bpp, 0x12 0xF0 holds 1,
  // 2, 15, and 15 lies past the three entries, so it is black. Index 200 at 8 bpp is black too.
  const Case cases[] = {
      {1, 3, {0xA0}, {0, 255, 0, 0, 0, 255, 0, 255, 0}},
      {4, 3, {0x12, 0xF0}, {0, 255, 0, 30, 20, 10, 0, 0, 0}},
      {8, 3, {2, 0, 200}, {30, 20, 10, 0, 0, 255, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    Bitmap bmp;
    bmp.Reset(c.width, 1, c.bpp);
    bmp.SetPalette(palette);
    std::memcpy(bmp.ScanLine(0), c.row.data(), c.row.size());
    EXPECT_EQ(Bgr(bmp, 0), c.bgr) << c.bpp << " bpp";
  }
}

TEST(Bitmap, RowToBgr24ScalesMaskedChannelsToEightBits) {
  struct Case {
    const char* name;
    int bpp;
    ChannelMasks masks;
    std::uint32_t pixel;
    Bytes bgr;
  };
  // bgr lists blue, green, red. For 565 half green, 32 of 63 scales to 129.5, rounded to 130. For
  // 10-10-10, blue 512 of 1023 gives 127.6, rounded to 128. A zero mask yields 0 for its channel.
  const Case cases[] = {
      {"555 white", 16, {0x7C00, 0x03E0, 0x001F, 0}, 0x7FFF, {255, 255, 255}},
      // 16 of 31 is 131.6, rounded to 132; 1 of 31 is 8.2
      {"555 mid", 16, {0x7C00, 0x03E0, 0x001F, 0}, 0x0010 | 1 << 10, {132, 0, 8}},
      {"565 green", 16, {0xF800, 0x07E0, 0x001F, 0}, 0x07E0, {0, 255, 0}},
      {"565 half green", 16, {0xF800, 0x07E0, 0x001F, 0}, 32 << 5, {0, 130, 0}},
      {"32 default ignores high byte",
       32,
       {0xFF0000, 0xFF00, 0xFF, 0},
       0xAB102030,
       {0x30, 0x20, 0x10}},
      {"32 swapped", 32, {0xFF, 0xFF00, 0xFF0000, 0}, 0x00102030, {0x10, 0x20, 0x30}},
      {"10-10-10", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, 0x3FF00000 | 512, {128, 0, 255}},
      {"zero mask", 16, {0, 0x03E0, 0x001F, 0}, 0xFFFF, {255, 255, 0}},
  };
  for (const Case& c : cases) {
    Bitmap bmp;
    bmp.Reset(2, 1, c.bpp);
    bmp.SetMasks(c.masks);
    std::uint8_t* p = bmp.ScanLine(0) + c.bpp / 8;  // second pixel; the first stays 0
    for (int i = 0; i < c.bpp / 8; ++i) p[i] = static_cast<std::uint8_t>(c.pixel >> (8 * i));
    Bytes expected{0, 0, 0};
    expected.insert(expected.end(), c.bgr.begin(), c.bgr.end());
    EXPECT_EQ(Bgr(bmp, 0), expected) << c.name;
  }
}

TEST(Bitmap, RowToBgr24CopiesBgrRows) {
  Bitmap bmp;
  bmp.Reset(2, 2, 24);
  const Bytes row{1, 2, 3, 4, 5, 6};
  std::memcpy(bmp.ScanLine(1), row.data(), row.size());
  EXPECT_EQ(Bgr(bmp, 1), row);
  EXPECT_EQ(Bgr(bmp, 0), Bytes(6, 0));
}

}  // namespace
}  // namespace kestrello
