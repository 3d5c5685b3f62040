/*
 * Tests the TGA loader LoadTga, the header check CheckTgaHeader and the claim ClaimTga, against
 * files built with the fixture helpers. One picture pattern is stored at every depth, plain and
 * run-length, under four descriptor orders, and it must decode to the same top-first BGR rows.
 * Later groups cover refused headers, grey ramps and colour-map entry sizes, run-length packets
 * that cross rows, and files cut short. In a file cut short, missing bytes read as zero and the
 * result's whole flag turns false. Pictures of up to 8 bits load at their own depth; deeper ones
 * load at 24 bits.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/FileError.h"
#include "picture/Targa.h"
#include "picture/TgaHeader.h"
#include "picture/TgaFixture.h"

namespace kestrello {
namespace {

using test::Bytes;
using test::Elements;
using test::Layout;
using test::MakeTga;
using test::RunLengthEncode;
using test::TgaLayout;
using test::WithMap;

using Bgr = std::array<std::uint8_t, 3>;

Bitmap Load(const Bytes& file, TgaLoadResult* result = nullptr) {
  Bitmap bitmap;
  // The result is copied out only when the caller asks, so pixel-only checks pass nothing.
  TgaLoadResult loaded = LoadTga(file.data(), file.size(), bitmap);
  if (result != nullptr) *result = std::move(loaded);
  return bitmap;
}

// The picture's true colours, rows top first, blue, green, red.
Bytes AllBgr(const Bitmap& bitmap) {
  const std::size_t row = std::size_t(bitmap.Width()) * 3;
  Bytes out(row * std::size_t(bitmap.Height()));
  // RowToBgr24 resolves palette indices, so indexed and true-colour pictures compare the same way.
  for (int y = 0; y < bitmap.Height(); ++y) bitmap.RowToBgr24(y, out.data() + row * std::size_t(y));
  return out;
}

Bgr PixelBgr(const Bitmap& bitmap, int x, int y) {
  Bytes row(std::size_t(bitmap.Width()) * 3);
  // The whole row is converted and then pixel x is picked from it, three bytes a pixel.
  bitmap.RowToBgr24(y, row.data());
  return {row[std::size_t(x) * 3], row[std::size_t(x) * 3 + 1], row[std::size_t(x) * 3 + 2]};
}

// ---- Every depth, plain and run-length, in three row orders -------------------------------

constexpr int kWidth = 11;
// A width of 11 leaves the last byte of each 1-bit and 4-bit row partly used: 6 bytes at 4 bits, 2
// bytes at 1 bit.
constexpr int kHeight = 3;

// The picture as shown, rows top first; no row reads the same both ways.
int Value(int x, int y, int depth) {
  if (depth == 1) return ((x * x * 7 + y * 3) % 5) < 2 ? 1 : 0;
  // Depth 1 gives 0 or 1. Other depths give 0 to 15, which fits a 4-bit index and the 16-entry
  // map.
  return (x * 7 + y * 5 + x * x) % 16;
}

// Colours that survive the 6-bit palette unchanged (multiples of 4).
Bgr MapColour(int v) {
  // For v from 0 to 15, blue runs 0 to 180, green 252 down to 132 and red 0 to 60.
  return {std::uint8_t(v * 12), std::uint8_t(252 - v * 8), std::uint8_t(v * 4)};
}

// Three 5-bit fields: v in bits 10 to 14, 31 - v in bits 5 to 9, and v * 2 % 32 in bits 0 to 4.
int Word16(int v) { return (v << 10) | ((31 - v) << 5) | (v * 2 % 32); }

Bgr Expected(int v, int depth) {
  switch (depth) {
    case 1: return v ? Bgr{255, 255, 255} : Bgr{0, 0, 0};
    // Each 5-bit field is scaled by 8, with the low field as blue and the top field as red. For
    // example, v = 3 gives blue 48, green 224, red 24.
    case 16: return {std::uint8_t(v * 2 % 32 * 8), std::uint8_t((31 - v) * 8), std::uint8_t(v * 8)};
    // Depths 4 and 8 reach MapColour through the map, and depths 24 and 32 store it directly.
    default: return MapColour(v);
  }
}

// One row of the file as a plain (uncompressed) row stores it.
Bytes PlainRow(const std::vector<int>& values, int depth) {
  Bytes out;
  if (depth == 1 || depth == 4) {
    const int per_byte = 8 / depth;
    // The byte count rounds up. For example, 11 pixels at 4 bits are 6 bytes, and the last low
    // nibble stays zero.
    out.assign((values.size() + std::size_t(per_byte) - 1) / std::size_t(per_byte), 0);
    for (std::size_t x = 0; x < values.size(); ++x) {
      // The first pixel takes the top bits. At 4 bits, x = 0 shifts by 4 and x = 1 by 0.
      const int shift = 8 - depth * (int(x % std::size_t(per_byte)) + 1);
      out[x / std::size_t(per_byte)] |= std::uint8_t(values[x] << shift);
    }
    return out;
  }
  for (int v : values) {
    const Bgr c = MapColour(v);
    switch (depth) {
      case 8: out.push_back(std::uint8_t(v)); break;
      case 16: test::PutWord(out, Word16(v)); break;
      case 24: out.insert(out.end(), c.begin(), c.end()); break;
      case 32:
        out.insert(out.end(), c.begin(), c.end());
        // The 32-bit form adds a fourth byte that the loader must drop, since the expected colour
        // has only three.
        out.push_back(0x77);
        break;
    }
  }
  return out;
}

Bytes DepthFile(int depth, bool rle, int descriptor) {
  TgaLayout layout;
  layout.width = kWidth;
  layout.height = kHeight;
  layout.depth = depth;
  layout.descriptor = descriptor;
  layout.id = "any id";
  Bytes map;
  // Depth 1 uses type 3 with no map. Depths 4 and 8 use type 1 with a 16-entry 24-bit map. Deeper
  // pictures use type 2.
  if (depth == 1) {
    layout.image_type = 3;
  } else if (depth <= 8) {
    layout.image_type = 1;
    layout.map_type = 1;
    layout.map_length = 16;
    layout.map_entry_size = 24;
    for (int v = 0; v < 16; ++v) {
      const Bgr c = MapColour(v);
      map.insert(map.end(), c.begin(), c.end());
    }
  } else {
    layout.image_type = 2;
  }
  // Adding 8 turns each type into its run-length variant.
  if (rle) layout.image_type += 8;
  // Packed depths are run-length coded byte by byte; true colour is coded pixel by pixel.
  const std::size_t element = depth <= 8 ? 1 : std::size_t(depth / 8);
  Bytes pixels;
  for (int i = 0; i < kHeight; ++i) {
    // With descriptor bit 32 rows are stored top first, otherwise bottom first. Bit 16 stores each
    // row right to left.
    const int y = (descriptor & 32) ? i : kHeight - 1 - i;
    std::vector<int> values;
    for (int x = 0; x < kWidth; ++x)
      values.push_back(Value((descriptor & 16) ? kWidth - 1 - x : x, y, depth));
    const Bytes row = PlainRow(values, depth);
    // Each row is encoded on its own, so no packet here crosses a row.
    const Bytes stored = rle ? RunLengthEncode(Elements(row, element)) : row;
    pixels.insert(pixels.end(), stored.begin(), stored.end());
  }
  return MakeTga(layout, map, pixels);
}

TEST(TgaReader, EveryDepthPlainAndRunLengthInEveryRowOrder) {
  for (int depth : {1, 4, 8, 16, 24, 32}) {
    // The expected bytes are built once per depth in display order and compared after every
    // storage variant.
    Bytes expected;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const Bgr c = Expected(Value(x, y, depth), depth);
        expected.insert(expected.end(), c.begin(), c.end());
      }
    }
    for (bool rle : {false, true}) {
      for (int descriptor : {0, 32, 48, 16}) {
        SCOPED_TRACE("depth " + std::to_string(depth) + (rle ? " rle" : " plain") + " descriptor " +
                     std::to_string(descriptor));
        TgaLoadResult result;
        const Bytes file = DepthFile(depth, rle, descriptor);
        const Bitmap bitmap = Load(file, &result);
        EXPECT_EQ(result.error, "");
        // The claim must agree with the load: same depth, and a picture size of stride times
        // height. Only plain files give whole_file, equal to the file size; run-length files give
        // 0.
        const std::optional<PictureClaim> claim = ClaimTga(file.data(), file.size(), file.size());
        ASSERT_TRUE(claim);
        EXPECT_EQ(claim->bits_per_pixel, bitmap.PixelFormat());
        EXPECT_EQ(claim->picture, bitmap.Stride() * std::size_t(bitmap.Height()));
        EXPECT_EQ(claim->whole_file, rle ? 0 : file.size());
        EXPECT_EQ(bitmap.Width(), kWidth);
        EXPECT_EQ(bitmap.Height(), kHeight);
        EXPECT_EQ(bitmap.PixelFormat(), depth <= 8 ? depth : 24);
        EXPECT_EQ(AllBgr(bitmap), expected);
      }
    }
  }
}

// ---- Header acceptance ---------------------------------------------------------------------

TEST(TgaReader, RefusedHeadersLeaveOneByOneKeepingFormatAndPalette) {
  struct Case {
    const char* name;
    int image_type, depth, width, height;
  };
  const Case cases[] = {
      {"type 0", 0, 24, 2, 2},   {"type 4", 4, 24, 2, 2},   {"type 5", 5, 24, 2, 2},
      {"type 6", 6, 24, 2, 2},   {"type 7", 7, 24, 2, 2},   {"type 8", 8, 24, 2, 2},
      {"type 12", 12, 24, 2, 2}, {"type 32", 32, 24, 2, 2}, {"type 33", 33, 24, 2, 2},
      {"depth 15", 2, 15, 2, 2}, {"depth 0", 2, 0, 2, 2},   {"depth 2", 2, 2, 2, 2},
      {"width 0", 2, 24, 0, 2},  {"height 0", 2, 24, 2, 0},
  };
  // Before each load the bitmap is 5x4 at 8 bits with this palette. A refusal must shrink it to
  // 1x1 while keeping the format and the palette.
  const std::vector<PaletteEntry> palette{{1, 2, 3, 0}, {4, 5, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TgaLayout layout = Layout(c.image_type, c.depth, c.width, c.height);
    const Bytes file = MakeTga(layout, {}, Bytes(64, 0x55));
    Bitmap bitmap;
    bitmap.Reset(5, 4, 8);
    bitmap.SetPalette(palette);
    EXPECT_EQ(LoadTga(file.data(), file.size(), bitmap).error, "Invalid TGA file!");
    EXPECT_EQ(bitmap.Width(), 1);
    EXPECT_EQ(bitmap.Height(), 1);
    EXPECT_EQ(bitmap.PixelFormat(), 8);
    EXPECT_EQ(bitmap.Palette(), palette);
    // A refused header is still claimed, but with a picture size of 0.
    EXPECT_EQ(ClaimTga(file.data(), file.size(), file.size())->picture, 0u);
  }
}

TEST(TgaReader, EmptyInputIsRefused) {
  Bitmap bitmap;
  // A null pointer with length 0 gives the same error text and leaves a 1x1 bitmap.
  EXPECT_EQ(LoadTga(nullptr, 0, bitmap).error, "Invalid TGA file!");
  EXPECT_EQ(bitmap.Width(), 1);
  EXPECT_EQ(bitmap.Height(), 1);
}

TEST(TgaReader, AcceptedTypesHaveNoErrorText) {
  for (int type : {1, 2, 3, 9, 10, 11}) {
    SCOPED_TRACE(type);
    TgaLoadResult result;
    // The files have no pixel bytes at all, and the header is still accepted with no error text.
    const Bitmap bitmap = Load(MakeTga(Layout(type, 8, 2, 1), {}, {}), &result);
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(bitmap.Width(), 2);
  }
}

TEST(TgaHeaderCheck, SizeLimitCountsPaddedDecodedRows) {
  struct Case {
    int depth, width, height;
    TgaHeaderCheck expected;
  };
  // 65535 pixels of 24 bits pad to 196608 bytes a row; 5461 rows fit in 1 GiB, 5462 do not.
  const Case cases[] = {
      {24, 65535, 5461, TgaHeaderCheck::kAccepted},
      {24, 65535, 5462, TgaHeaderCheck::kTooLarge},
      {32, 65535, 5462, TgaHeaderCheck::kTooLarge},  // decoded at 24 bits, like 24-bit files
      {16, 65535, 65535, TgaHeaderCheck::kTooLarge},
      {8, 65535, 16384, TgaHeaderCheck::kAccepted},  // 65536-byte rows
      {8, 65535, 16385, TgaHeaderCheck::kTooLarge},
      {1, 65535, 65535, TgaHeaderCheck::kAccepted},  // 8192-byte rows
  };
  // Following the 8-bit cases: 65535 pixels pad to 65536 bytes a row, so 16384 rows reach exactly
  // 1 GiB. At 1 bit a row is 8192 bytes, so even 65535 rows stay under.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.depth) + " bits " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    TgaHeader h;
    h.image_type = 2;
    h.pixel_depth = std::uint8_t(c.depth);
    h.width = std::uint16_t(c.width);
    h.height = std::uint16_t(c.height);
    EXPECT_EQ(CheckTgaHeader(h, kMaxPictureBytes), c.expected);
  }
}

TEST(TgaReader, HugeHeaderOnTinyFileThrowsBeforeAllocating) {
  // An 18-byte header plus 2 pixel bytes claims 65535x65535 at 24 bits.
  const Bytes file = MakeTga(Layout(2, 24, 65535, 65535), {}, {1, 2});
  ASSERT_EQ(file.size(), 20u);
  Bitmap bitmap;
  bitmap.Reset(3, 2, 8);
  try {
    LoadTga(file.data(), file.size(), bitmap);
    FAIL() << "no PictureError";
  } catch (const PictureError& e) {
    EXPECT_STREQ(e.what(), "Picture too large: 65535x65535");
  }
  // The throw comes before the bitmap is touched, so its 3x2 8-bit shape survives.
  EXPECT_EQ(bitmap.Width(), 3);
  EXPECT_EQ(bitmap.Height(), 2);
  EXPECT_EQ(bitmap.PixelFormat(), 8);
  EXPECT_EQ(ClaimTga(file.data(), file.size(), file.size())->picture, 0u);
  // ClaimTga gives no claim at all when fewer than the 18 header bytes are at hand.
  EXPECT_FALSE(ClaimTga(file.data(), 10, file.size()));  // a head short of the header
}

// A file shorter than its header is read with zeros past its end, and so is its claim.
TEST(TgaReader, AHeaderCutShortIsClaimedAsItIsRead) {
  // Seventeen bytes, one short of the header: type 10, width 3, height bytes 6 and 7, depth 8. The
  // descriptor byte is missing and reads as 0.
  const Bytes file = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 6, 7, 8};
  Bitmap bitmap;
  EXPECT_FALSE(LoadTga(file.data(), file.size(), bitmap).whole);
  ASSERT_EQ(bitmap.Height(), 0x0706);
  EXPECT_EQ(ClaimTga(file.data(), file.size(), file.size())->picture,
            bitmap.Stride() * std::size_t(bitmap.Height()));
}

// ---- Palettes ------------------------------------------------------------------------------

TEST(TgaReader, GreyRampForEightBitsWithoutMap) {
  // With 256 grey entries, index 255 gives 252, and indices 0 to 4 all give black, since 4 * 63 /
  // 255 floors to 0.
  const Bitmap bitmap = Load(MakeTga(Layout(3, 8, 6, 1), {}, {255, 0, 1, 2, 3, 4}));
  ASSERT_EQ(bitmap.Palette().size(), 256u);
  EXPECT_EQ(PixelBgr(bitmap, 0, 0), (Bgr{252, 252, 252}));
  for (int x = 1; x <= 5; ++x) EXPECT_EQ(PixelBgr(bitmap, x, 0), (Bgr{0, 0, 0})) << x;
  EXPECT_EQ(PixelBgr(Load(MakeTga(Layout(11, 8, 1, 1), {}, {0, 128})), 0, 0),
            (Bgr{124, 124, 124}));  // 128 * 63 / 255 = 31, times 4
  const Bitmap four = Load(MakeTga(Layout(3, 4, 3, 1), {}, {0xF1, 0x70}));
  EXPECT_EQ(four.Palette().size(), 16u);
  // A 16-entry ramp: 15 * 63 / 15 = 63 gives 252, 1 * 63 / 15 = 4 gives 16, and 7 * 63 / 15 = 29
  // gives 116.
  EXPECT_EQ(AllBgr(four), (Bytes{252, 252, 252, 16, 16, 16, 116, 116, 116}));  // 15, 1, 7
}

TEST(TgaReader, ColourMapEntrySizes) {
  struct Case {
    const char* name;
    int entry_size;
    Bytes entry;  // one map entry
    Bgr expected;
  };
  // In the 24-bit cases, 255 becomes 252 and 3 becomes 0. The 16-bit entries are little-endian
  // words with 5 bits a channel, scaled by 8, and their top bit plays no part.
  const Case cases[] = {
      {"24-bit white", 24, {255, 255, 255}, {252, 252, 252}},
      {"24-bit 255/128/3", 24, {3, 128, 255}, {0, 128, 252}},
      {"16-bit all colour bits", 16, {0xFF, 0x7F}, {248, 248, 248}},
      {"16-bit red only, top bit set", 16, {0x00, 0xFC}, {0, 0, 248}},
      {"15-bit like 16-bit", 15, {0x1F, 0x00}, {248, 0, 0}},
      {"32-bit alpha dropped", 32, {40, 80, 120, 9}, {40, 80, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two entries: index 0 is the colour under test, index 1 follows to prove alignment.
    Bytes map = c.entry;
    const std::size_t size = c.entry.size();
    Bytes second(size, 0);
    // The second entry differs from the first, so reading the map at a wrong entry size would show
    // in pixel 1.
    if (c.entry_size >= 24)
      second = size == 3 ? Bytes{8, 16, 24} : Bytes{8, 16, 24, 0};
    else
      second = {0x00, 0x7C};  // red 31
    map.insert(map.end(), second.begin(), second.end());
    const Bitmap bitmap =
        Load(MakeTga(WithMap(Layout(1, 8, 3, 1), 0, 2, c.entry_size), map, {0, 1, 0}));
    EXPECT_EQ(PixelBgr(bitmap, 0, 0), c.expected);
    const Bgr second_colour = c.entry_size >= 24 ? Bgr{8, 16, 24} : Bgr{0, 0, 248};
    EXPECT_EQ(PixelBgr(bitmap, 1, 0), second_colour);
    // Pixel 2 uses index 0 again, so it must match pixel 0.
    EXPECT_EQ(PixelBgr(bitmap, 2, 0), c.expected);
  }
}

TEST(TgaReader, MapFromFirstIndexLeavesLowerEntriesBlack) {
  const Bitmap bitmap =
      Load(MakeTga(WithMap(Layout(1, 8, 3, 1), 10, 1, 24), {40, 80, 120}, {10, 0, 9}));
  EXPECT_EQ(PixelBgr(bitmap, 0, 0), (Bgr{40, 80, 120}));
  // The map's one entry fills index 10 only; indices 0 to 9 must be zeroed entries.
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(bitmap.Palette()[std::size_t(i)], (PaletteEntry{0, 0, 0, 0})) << i;
}

TEST(TgaReader, MapEntriesPastIndex255AreReadAndDropped) {
  Bytes map;
  for (int k = 0; k < 10; ++k) map.insert(map.end(), {std::uint8_t(4 * k), 0, 0});
  // The map covers indices 250 to 259. Index 255 is k = 5, blue 20; indices 256 to 259 are
  // consumed but not kept.
  const Bitmap bitmap = Load(MakeTga(WithMap(Layout(1, 8, 2, 1), 250, 10, 24), map, {255, 250}));
  EXPECT_EQ(PixelBgr(bitmap, 0, 0), (Bgr{20, 0, 0}));
  EXPECT_EQ(PixelBgr(bitmap, 1, 0), (Bgr{0, 0, 0}));
}

TEST(TgaReader, UnknownEntrySizeIsSkippedWhole) {
  // 8-bit entries are not decoded, but the pixels after them must still be found.
  const Bitmap bitmap = Load(MakeTga(WithMap(Layout(2, 24, 1, 1), 0, 3, 8), {9, 9, 9}, {1, 2, 3}));
  EXPECT_EQ(PixelBgr(bitmap, 0, 0), (Bgr{1, 2, 3}));
}

TEST(TgaReader, MapWithTrueColourImageIsSkippedAndCubeApplied) {
  TgaLoadResult result;
  // Packet 0x81 is a run of two pixels of 7, 8, 9. The map bytes before it must be passed over.
  const Bitmap bitmap =
      Load(MakeTga(WithMap(Layout(10, 24, 2, 1), 0, 2, 24), {1, 1, 1, 2, 2, 2}, {0x81, 7, 8, 9}),
           &result);
  EXPECT_EQ(AllBgr(bitmap), (Bytes{7, 8, 9, 7, 8, 9}));
  ASSERT_EQ(bitmap.Palette().size(), 256u);
  // Sample entries of the palette given to a true-colour picture, and of colour_map in the result,
  // pin that table.
  EXPECT_EQ(bitmap.Palette()[0], (PaletteEntry{28, 28, 60, 0}));
  EXPECT_EQ(bitmap.Palette()[1], (PaletteEntry{28, 28, 124, 0}));
  EXPECT_EQ(bitmap.Palette()[255], (PaletteEntry{252, 252, 252, 0}));
  EXPECT_EQ(result.colour_map[37].red, 15);  // r 1, g 1, b 1
  EXPECT_EQ(result.colour_map[37].green, 15);
  EXPECT_EQ(result.colour_map[37].blue, 31);
}

TEST(TgaReader, OneBitPictureGetsBlackAndWhite) {
  // Byte 0x80 sets pixel 0 to index 1, which is white, and leaves pixel 1 black.
  const Bitmap bitmap = Load(MakeTga(Layout(3, 1, 2, 1), {}, {0x80}));
  EXPECT_EQ(bitmap.Palette(), (std::vector<PaletteEntry>{{0, 0, 0, 0}, {255, 255, 255, 0}}));
  EXPECT_EQ(AllBgr(bitmap), (Bytes{255, 255, 255, 0, 0, 0}));
}

// ---- Run-length packets --------------------------------------------------------------------

TEST(TgaReader, RunLengthPackets) {
  struct Case {
    const char* name;
    int width, height;
    Bytes data;
    Bytes expected;  // 8-bit indices, rows top first
  };
  Bytes run128(128, 7);
  // A header byte with the top bit set is a run, and its low seven bits hold the count minus one,
  // so 0xFF is a run of 128. A packet may cross rows. A packet going past the last row stops at
  // the picture's end.
  const Case cases[] = {
      {"header 255 is a run of 128", 128, 1, {0xFF, 7}, run128},
      {"raw packet ending at the row end, then the next row's header",
       2,
       2,
       {0x01, 1, 2, 0x81, 3},
       {1, 2, 3, 3}},
      {"run crossing into the next row", 3, 2, {0x83, 5, 0x01, 6, 7}, {5, 5, 5, 5, 6, 7}},
      {"raw packet crossing into the next row", 2, 2, {0x02, 1, 2, 3, 0x80, 4}, {1, 2, 3, 4}},
      {"packet passing the last row", 2, 1, {0x85, 9}, {9, 9}},
      {"cut short: missing header is a raw packet of one zero", 3, 1, {0x80, 6}, {6, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bitmap = Load(MakeTga(Layout(11, 8, c.width, c.height), {}, c.data));
    Bytes got;
    for (int y = 0; y < c.height; ++y) {
      const std::uint8_t* row = bitmap.ScanLine(y);
      // The picture stays at 8 bits, so ScanLine holds the indices directly.
      got.insert(got.end(), row, row + c.width);
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TgaReader, TrueColourRunsCrossRows) {
  // One run of 3 pixels over two rows of 2, then a raw pixel.
  const Bitmap bitmap =
      Load(MakeTga(Layout(10, 32, 2, 2), {}, {0x82, 1, 2, 3, 0xAA, 0x00, 4, 5, 6, 0xBB}));
  EXPECT_EQ(AllBgr(bitmap), (Bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 4, 5, 6}));
}

// ---- Files cut short and wide rows ---------------------------------------------------------

// Past the end bytes read as 0, but a run whose value was read before the end goes on.
TEST(TgaReader, ARunWhoseValueIsCutGoesOnPastTheEnd) {
  const Bitmap bitmap = Load(MakeTga(Layout(10, 24, 3, 3), {}, {0x84, 1, 2}));
  // The run of 5 keeps 1, 2 and a zero third byte. Past the end each header reads 0, a raw pixel
  // of zeros.
  EXPECT_EQ(AllBgr(bitmap), (Bytes{1, 2, 0, 1, 2, 0, 1, 2, 0,  // a run of 5
                                   1, 2, 0, 1, 2, 0, 0, 0, 0,  // then a header past the end
                                   0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// Declared here so that the whole-picture test can use it before its definition.
Bytes WidePixels(int width, int height);

TEST(TgaReader, MissingBytesReadAsZero) {
  const Bitmap rgb = Load(MakeTga(Layout(2, 24, 2, 2), {}, {1, 2, 3, 4}));
  // Four bytes fill pixel 0 and the first byte of pixel 1; the rest of the picture reads as zeros.
  EXPECT_EQ(AllBgr(rgb), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));
  const Bitmap indexed =
      Load(MakeTga(WithMap(Layout(1, 8, 2, 1), 0, 2, 24), {4, 8, 12, 16, 20, 24}, {1}));
  // Pixel 0 is index 1. The missing pixel 1 reads as index 0, so it takes the map's first entry.
  EXPECT_EQ(AllBgr(indexed), (Bytes{16, 20, 24, 4, 8, 12}));
}

// The zeros are filler, not picture: the load says whether it ran out of data.
TEST(TgaReader, SaysWhetherTheFileHeldTheWholePicture) {
  const Bytes four(12, 7);
  const Bytes runs{0x81, 1, 2, 3, 0x81, 4, 5, 6};  // one run packet per row
  struct Case {
    const char* name;
    Bytes file;
    bool whole;
  };
  // An 18-byte header plus 8174 one-byte pixels makes exactly 8192 bytes.
  Bytes exact_block = MakeTga(Layout(2, 8, 8192 - 18, 1), {}, Bytes(8192 - 18, 1));
  const Case cases[] = {
      {"plain", MakeTga(Layout(2, 24, 2, 2), {}, four), true},
      {"plain with a tail", MakeTga(Layout(2, 24, 2, 2), {}, Bytes(20, 7)), true},
      {"plain cut in half", MakeTga(Layout(2, 24, 2, 2), {}, Bytes(6, 7)), false},
      {"header only", MakeTga(Layout(2, 24, 1920, 1080), {}, {}), false},
      {"colour map cut", MakeTga(WithMap(Layout(1, 8, 2, 1), 0, 4, 24), {1, 2, 3}, {}), false},
      {"run-length", MakeTga(Layout(10, 24, 2, 2), {}, runs), true},
      {"run-length cut", MakeTga(Layout(10, 24, 2, 2), {}, Bytes(runs.begin(), runs.end() - 2)),
       false},
      {"ends exactly at a buffer's end", exact_block, true},
      {"rejected header", Bytes(40, 0), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bitmap bitmap;
    EXPECT_EQ(LoadTga(c.file.data(), c.file.size(), bitmap).whole, c.whole);
    // Uncompressed files tell from their header alone.
    const std::optional<PictureClaim> claim = ClaimTga(c.file.data(), c.file.size(), c.file.size());
    ASSERT_TRUE(claim);
    // A claim of 0 says the size is not known from the header, so only known sizes are compared.
    if (claim->whole_file != 0) {
      EXPECT_EQ(claim->whole_file <= c.file.size(), c.whole);
    }
  }
  // Reads that straddle the buffer and go past it directly.
  const int width = 3001;
  const Bytes wide = MakeTga(Layout(2, 24, width, 5), {}, WidePixels(width, 5));
  Bitmap bitmap;
  EXPECT_TRUE(LoadTga(wide.data(), wide.size(), bitmap).whole);
  // Rows of 9003 bytes make 45015 pixel bytes; dropping the last byte leaves the last pixel short.
  EXPECT_FALSE(LoadTga(wide.data(), wide.size() - 1, bitmap).whole);
}

Bytes WidePixels(int width, int height) {
  Bytes out;
  // The pattern varies byte to byte, so a byte read from the wrong place would show.
  for (int i = 0; i < width * height * 3; ++i) out.push_back(std::uint8_t(i * 31 + i / 7));
  return out;
}

TEST(TgaReader, RowsWiderThan21845PixelsReadWhole) {
  // 21845 pixels at 3 bytes is 65535 bytes, so a 30001-pixel row of 90003 bytes passes what 16
  // bits can count.
  const int width = 30001;
  const Bytes pixels = WidePixels(width, 2);
  const Bitmap plain = Load(MakeTga(Layout(2, 24, width, 2), {}, pixels));
  EXPECT_EQ(AllBgr(plain), pixels);
  Bytes rle;
  for (int y = 0; y < 2; ++y) {
    const Bytes row(pixels.begin() + y * width * 3, pixels.begin() + (y + 1) * width * 3);
    // Each row is encoded on its own. The pattern has few equal neighbours, so most packets are
    // raw.
    const Bytes packets = RunLengthEncode(Elements(row, 3));
    rle.insert(rle.end(), packets.begin(), packets.end());
  }
  EXPECT_EQ(AllBgr(Load(MakeTga(Layout(10, 24, width, 2), {}, rle))), pixels);
}

TEST(TgaReader, CutShortFileReadsAcrossBufferBoundariesWithZeros) {
  // Rows of 3001 pixels (9003 bytes) and a short tail, so reads straddle 8192-byte blocks;
  // the file holds 4 of 5 rows and the last row reads as zeros.
  const int width = 3001;
  Bytes pixels = WidePixels(width, 5);
  // The last row is dropped. The one-byte ID makes the header 19 bytes, so rows straddle the
  // 8192-byte blocks.
  Bytes stored(pixels.begin(), pixels.end() - width * 3);
  const Bytes file = MakeTga(Layout(2, 24, width, 5, 32, "x"), {}, stored);
  TgaLoadResult result;
  const Bitmap bitmap = Load(file, &result);
  EXPECT_FALSE(result.whole);
  // The missing row is expected as zeros.
  std::fill(pixels.end() - width * 3, pixels.end(), 0);
  EXPECT_EQ(AllBgr(bitmap), pixels);
}

}  // namespace
}  // namespace kestrello
