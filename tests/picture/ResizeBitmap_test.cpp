/*
 * Tests ResizeBitmap, which resizes a Bitmap in place by nearest neighbour. A seeded random source
 * is resized at each depth and every target pixel is compared with the source pixel at x * from_w
 * / to_w, y * from_h / to_h. Pixels are read through PixelAt. Further tests pin the exact columns
 * chosen on a 4-pixel row, the clearing of bits past the width in packed rows, the carrying over
 * of masks, palette and transparency, and refusals that throw PictureError and leave the picture
 * as it was.
 */
#include "picture/ResizeBitmap.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kestrello {
namespace {

std::uint32_t PixelAt(const Bitmap& bmp, int x, int y) {
  const std::uint8_t* row = bmp.ScanLine(y);
  const int bpp = bmp.PixelFormat();
  if (bpp < 8) {
    // Packed pixels are counted from the top bit of each byte. For example, at 4 bpp, x = 3 is bit
    // 12, so it is byte 1 shifted by 8 - 4 - 4 = 0, which is its low nibble.
    const int bit = x * bpp;
    return (row[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
  }
  std::uint32_t value = 0;
  // From 8 bits up, a pixel's bytes are joined with the first byte lowest, so any byte that
  // differs changes the value.
  for (int k = 0; k < bpp / 8; ++k) value |= std::uint32_t(row[x * (bpp / 8) + k]) << (8 * k);
  return value;
}

Bitmap Random(int width, int height, int bpp, unsigned seed) {
  Bitmap bmp;
  bmp.Reset(width, height, bpp);
  std::mt19937 random(seed);
  for (int y = 0; y < height; ++y) {
    // Only RowBytes of each row is filled, so the padding is left as Reset made it.
    for (std::size_t i = 0; i < bmp.RowBytes(); ++i) bmp.ScanLine(y)[i] = std::uint8_t(random());
  }
  return bmp;
}

TEST(ResizeBitmap, EveryTargetPixelIsItsNearestSourcePixel) {
  struct Case {
    int from_w, from_h, to_w, to_h;
  };
  const Case sizes[] = {
      {1024, 768, 640, 480},                                // shrink
      {800, 600, 640, 640},                                 // narrower and taller
      {7, 5, 7, 5},                                         // same size
      {1, 1, 13, 3},                                        // one pixel everywhere
      {13, 3, 1, 1},         {9, 4, 17, 2}, {5, 3, 12, 7},  // enlarge both
      {10, 6, 10, 4},                                       // only shorter
      {6, 4, 9, 4},                                         // only wider
      {33, 2, 5, 2},  // only narrower: the rows' padding must come out 0
  };
  for (const int bpp : {1, 4, 8, 16, 24, 32}) {
    for (const Case& c : sizes) {
      SCOPED_TRACE(std::to_string(bpp) + " bpp, " + std::to_string(c.from_w) + "x" +
                   std::to_string(c.from_h) + " to " + std::to_string(c.to_w) + "x" +
                   std::to_string(c.to_h));
      // The seed mixes depth and target width, so each case gets its own source.
      const Bitmap source = Random(c.from_w, c.from_h, bpp, unsigned(bpp * 1000 + c.to_w));
      Bitmap picture = source;
      ResizeBitmap(picture, c.to_w, c.to_h);
      ASSERT_EQ(picture.Width(), c.to_w);
      ASSERT_EQ(picture.Height(), c.to_h);
      ASSERT_EQ(picture.PixelFormat(), bpp);
      int wrong = 0;
      for (int y = 0; y < c.to_h; ++y) {
        for (int x = 0; x < c.to_w; ++x) {
          // The expected column is floored. For example, 1024 to 640 maps x = 639 to 639 * 1024 /
          // 640 = 1022.
          const int sx = x * c.from_w / c.to_w, sy = y * c.from_h / c.to_h;
          wrong += PixelAt(picture, x, y) != PixelAt(source, sx, sy);
        }
      }
      EXPECT_EQ(wrong, 0);
      for (int y = 0; y < c.to_h; ++y) {
        const std::uint8_t* row = picture.ScanLine(y);
        // Bytes between RowBytes and Stride must be zero after every resize, not only after the
        // narrowing case.
        for (std::size_t i = picture.RowBytes(); i < picture.Stride(); ++i) {
          ASSERT_EQ(row[i], 0) << "padding of row " << y;
        }
      }
    }
  }
}

TEST(ResizeBitmap, DropsAndRepeatsColumnsAsDocumented) {
  struct Case {
    int to;
    std::vector<std::uint32_t> row;
  };
  const Case cases[] = {
      {2, {1, 3}},
      {3, {1, 2, 3}},  // x * 4 / 3: 0, 1, 2
      {8, {1, 1, 2, 2, 3, 3, 4, 4}},
      {6, {1, 1, 2, 3, 3, 4}},
  };
  for (const Case& c : cases) {
    Bitmap bmp;
    // Four 4-bit pixels, 1, 2, 3, 4, packed as 0x12 and 0x34. For example, to = 6 picks x * 4 / 6
    // = 0, 0, 1, 2, 2, 3.
    bmp.Reset(4, 1, 4);
    bmp.ScanLine(0)[0] = 0x12;
    bmp.ScanLine(0)[1] = 0x34;
    ResizeBitmap(bmp, c.to, 1);
    std::vector<std::uint32_t> row;
    for (int x = 0; x < c.to; ++x) row.push_back(PixelAt(bmp, x, 0));
    EXPECT_EQ(row, c.row) << c.to;
  }
}

TEST(ResizeBitmap, PackedRowsLeaveNoBitsPastTheWidth) {
  Bitmap bmp;
  bmp.Reset(2, 1, 1);
  // Two set 1-bit pixels widened to three must give three set bits and clear low bits. The new
  // second row repeats the first.
  bmp.ScanLine(0)[0] = 0xC0;
  ResizeBitmap(bmp, 3, 2);
  EXPECT_EQ(bmp.ScanLine(0)[0], 0xE0);
  EXPECT_EQ(bmp.ScanLine(1)[0], 0xE0);
}

TEST(ResizeBitmap, KeepsPaletteMasksAndTransparency) {
  Bitmap bmp = Random(4, 4, 16, 3);
  // The 16-bit picture also gets a palette, and resizing must keep it along with the masks.
  bmp.SetMasks({0xF800, 0x07E0, 0x001F, 0});
  bmp.SetPalette({{1, 2, 3, 0}, {4, 5, 6, 0}});
  bmp.Transparent = true;
  bmp.TransparentColor = {7, 8, 9, 0};
  ResizeBitmap(bmp, 2, 6);
  EXPECT_EQ(bmp.PixelFormat(), 16);
  EXPECT_EQ(bmp.Masks(), (ChannelMasks{0xF800, 0x07E0, 0x001F, 0}));
  EXPECT_EQ(bmp.Palette().size(), 2u);
  EXPECT_TRUE(bmp.Transparent);
  EXPECT_EQ(bmp.TransparentColor, (PaletteEntry{7, 8, 9, 0}));
}

TEST(ResizeBitmap, RefusalsLeaveThePictureAlone) {
  Bitmap bmp = Random(3, 2, 24, 5);
  const std::uint32_t corner = PixelAt(bmp, 2, 1);
  // Zero and negative sizes and the 40000x40000 request all throw. Each case then checks that the
  // size and a corner pixel are unchanged.
  for (const auto& [w, h] : {std::pair{0, 5}, {5, 0}, {-1, 1}, {40000, 40000}}) {
    EXPECT_THROW(ResizeBitmap(bmp, w, h), PictureError) << w << "x" << h;
    EXPECT_EQ(bmp.Width(), 3);
    EXPECT_EQ(bmp.Height(), 2);
    EXPECT_EQ(PixelAt(bmp, 2, 1), corner);
  }
  Bitmap empty;
  // A default-constructed Bitmap with nothing in it is refused as well.
  EXPECT_THROW(ResizeBitmap(empty, 2, 2), PictureError);
}

}  // namespace
}  // namespace kestrello
