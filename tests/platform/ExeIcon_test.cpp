/*
 * Tests icon extraction from Windows executables built in memory. MakeDib writes an icon image as
 * a header, a palette for indexed depths, bottom-up pixel rows and an AND mask. MakePe wraps such
 * images in a minimal PE32 or PE32+ file whose single .rsrc section holds the RT_ICON images and
 * one RT_GROUP_ICON. The tests check which size is chosen and how each bit depth becomes top-down
 * ARGB. They also check that a PNG image is handed on and that damaged, truncated or foreign input
 * gives no icon.
 */
#include "platform/ExeIcon.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/TempDir.h"

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stores little-endian and grows the buffer when `at` lies past its end, so the builders can write
// fields before filling the bytes between. Put32 is two of these calls, low half first.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2);
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// A DIB icon image whose colour is given per top-down pixel as 0xAARRGGBB; pixels for
// which `masked` is true get their AND-mask bit set.
Bytes MakeDib(int w, int h, int bpp, const std::function<std::uint32_t(int, int)>& colour,
              const std::function<bool(int, int)>& masked = {}) {
  // A 40-byte header. The height field counts the colour rows and the mask rows together, hence 2
  // * h.
  Bytes b(40);
  Put32(b, 0, 40);
  Put32(b, 4, static_cast<std::uint32_t>(w));
  Put32(b, 8, static_cast<std::uint32_t>(2 * h));
  Put16(b, 12, 1);
  Put16(b, 14, static_cast<std::uint32_t>(bpp));
  // Palette for the indexed depths: entry i is grey level i * 16 plus red 0xFF for i == 1.
  std::vector<std::uint32_t> palette;
  // Example for bpp 4: 16 entries with grey levels 0, 16, ..., 240, except entry 1, which is red.
  // For bpp 8, i * 16 wraps through & 0xFF, so entry 16 is black again.
  if (bpp <= 8) {
    for (int i = 0; i < (1 << bpp); ++i) {
      std::uint32_t g = static_cast<std::uint32_t>(i * 16 & 0xFF);
      palette.push_back(i == 1 ? 0xFF0000u : (g << 16) | (g << 8) | g);
    }
    for (std::uint32_t c : palette) {
      std::size_t at = b.size();
      Put32(b, at, c);
    }
  }
  // Rows are padded to whole 32-bit words: 32 pixels at 24 bits give (768 + 31) / 32 * 4 = 96
  // bytes, and 16 pixels at 1 bit give 4.
  std::size_t stride = ((static_cast<std::size_t>(w) * bpp + 31) / 32) * 4;
  // Rows are stored bottom-up, so y runs from the last row to 0, while the colour callback still
  // sees top-down coordinates.
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(stride);
    for (int x = 0; x < w; ++x) {
      std::uint32_t c = colour(x, y);
      if (bpp <= 8) {
        // The colour function returns a palette index for indexed depths.
        std::size_t bit = static_cast<std::size_t>(x) * bpp;
        // The first pixel of a byte takes its high bits. At 4 bpp, x = 1 gives bit 4 and a shift
        // of 0, so the low nibble.
        row[bit / 8] |= static_cast<std::uint8_t>(c << (8 - bpp - bit % 8));
      } else {
        std::size_t p = static_cast<std::size_t>(x) * (bpp / 8);
        // Bytes go out as blue, green, red and, at 32 bpp only, alpha: the low bytes of 0xAARRGGBB
        // first.
        row[p] = static_cast<std::uint8_t>(c);
        row[p + 1] = static_cast<std::uint8_t>(c >> 8);
        row[p + 2] = static_cast<std::uint8_t>(c >> 16);
        if (bpp == 32) row[p + 3] = static_cast<std::uint8_t>(c >> 24);
      }
    }
    Append(b, row);
  }
  // One mask bit per pixel, highest bit first, in rows padded like the colour rows. A set bit
  // makes the extracted pixel 0.
  std::size_t maskStride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  for (int y = h - 1; y >= 0; --y) {
    Bytes row(maskStride);
    for (int x = 0; x < w; ++x)
      if (masked && masked(x, y)) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
    Append(b, row);
  }
  return b;
}

struct IconLayout {
  int width;
  int height;
  int bpp;
  Bytes image;
};

// A PE file with one resource section holding RT_ICON images 1..n and one RT_GROUP_ICON
// listing them in the given order.
Bytes MakePe(const std::vector<IconLayout>& icons, bool plus = false) {
  const std::uint32_t n = static_cast<std::uint32_t>(icons.size());
  const std::uint32_t sectionVa = 0x1000;
  const std::uint32_t rawOffset = 0x200;

  // Resource section, offsets relative to its start.
  Bytes r;
  // Writes a resource directory's ID-entry count at offset 14 and reserves its 16-byte header plus
  // 8 bytes per entry.
  auto directory = [&](std::size_t at, std::uint32_t ids) {
    Put16(r, at + 14, ids);
    r.resize(std::max(r.size(), at + 16 + 8 * ids));
  };
  // An entry is an ID and a target offset. The high bit on the target marks a further directory;
  // without it the target is a data entry.
  auto entry = [&](std::size_t dir, std::uint32_t i, std::uint32_t id, std::uint32_t target) {
    Put32(r, dir + 16 + 8 * i, id);
    Put32(r, dir + 16 + 8 * i + 4, target);
  };
  // Layout for n = 2: icon type directory at 32, group type directory at 64, language directories
  // from 88, data entries from 160 and the blobs from 208.
  const std::size_t root = 0, iconTypes = 32, groupTypes = iconTypes + 16 + 8 * n;
  const std::size_t langs = groupTypes + 24;  // n + 1 language directories of 24 bytes
  const std::size_t dataEntries = langs + 24 * (n + 1);
  const std::size_t blobs = dataEntries + 16 * (n + 1);
  directory(root, 2);
  entry(root, 0, 3, 0x80000000u | iconTypes);
  entry(root, 1, 14, 0x80000000u | groupTypes);
  directory(iconTypes, n);
  directory(groupTypes, 1);
  // The group uses the last language directory, index n, and so the last data entry.
  entry(groupTypes, 0, 1, 0x80000000u | (langs + 24 * n));
  for (std::uint32_t i = 0; i <= n; ++i) {
    if (i < n) entry(iconTypes, i, i + 1, 0x80000000u | (langs + 24 * i));
    directory(langs + 24 * i, 1);
    entry(langs + 24 * i, 0, 0x409, static_cast<std::uint32_t>(dataEntries + 16 * i));
  }
  r.resize(blobs);
  // Group header: a reserved word, type 1 and the image count. Then 14 bytes per image: width,
  // height, planes, bit count, byte size and the image's ID.
  Bytes group(6);
  Put16(group, 2, 1);
  Put16(group, 4, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::size_t g = group.size();
    group.resize(g + 14);
    group[g] = static_cast<std::uint8_t>(icons[i].width);
    group[g + 1] = static_cast<std::uint8_t>(icons[i].height);
    Put16(group, g + 4, 1);
    Put16(group, g + 6, static_cast<std::uint32_t>(icons[i].bpp));
    Put32(group, g + 8, static_cast<std::uint32_t>(icons[i].image.size()));
    Put16(group, g + 12, i + 1);
  }
  // The group first, so that cutting the file's end cuts into the last icon's pixels.
  for (std::uint32_t k = 0; k <= n; ++k) {
    // k = 0 maps to the group's index n, and each later k to the images in order.
    std::uint32_t i = k == 0 ? n : k - 1;
    const Bytes& blob = i < n ? icons[i].image : group;
    // A data entry holds the blob's address as the section sees it: its offset in the section plus
    // 0x1000.
    Put32(r, dataEntries + 16 * i, static_cast<std::uint32_t>(sectionVa + r.size()));
    Put32(r, dataEntries + 16 * i + 4, static_cast<std::uint32_t>(blob.size()));
    Append(r, blob);
  }

  // The headers fill the first 0x200 bytes, where the section's raw data begins. Offset 0x3C
  // points to the PE signature at 64.
  Bytes pe(rawOffset);
  pe[0] = 'M';
  pe[1] = 'Z';
  const std::uint32_t peAt = 64;
  Put32(pe, 0x3C, peAt);
  pe[peAt] = 'P';
  pe[peAt + 1] = 'E';
  Put16(pe, peAt + 4, plus ? 0x8664 : 0x14C);
  Put16(pe, peAt + 6, 1);
  const std::uint32_t optionalSize = plus ? 240 : 224;
  Put16(pe, peAt + 20, optionalSize);
  const std::uint32_t opt = peAt + 24;
  Put16(pe, opt, plus ? 0x20B : 0x10B);
  // The data directories start 96 or 112 bytes into the optional header, and the word before them
  // gives their count, 16. The resource directory is the third pair, at +16 and +20.
  const std::uint32_t dirs = opt + (plus ? 112 : 96);
  Put32(pe, dirs - 4, 16);
  Put32(pe, dirs + 16, sectionVa);
  Put32(pe, dirs + 20, static_cast<std::uint32_t>(r.size()));
  // The one section header follows the optional header. It maps raw offset 0x200 to address
  // 0x1000, so resource addresses translate by that difference.
  const std::uint32_t section = opt + optionalSize;
  std::copy_n(".rsrc", 5, pe.begin() + section);
  Put32(pe, section + 8, static_cast<std::uint32_t>(r.size()));
  Put32(pe, section + 12, sectionVa);
  Put32(pe, section + 16, static_cast<std::uint32_t>(r.size()));
  Put32(pe, section + 20, rawOffset);
  Append(pe, r);
  return pe;
}

// Top row red, everything else blue; the top-left pixel is masked out.
std::uint32_t RedTop(int, int y) { return y == 0 ? 0xFFFF0000u : 0xFF0000FFu; }
bool TopLeft(int x, int y) { return x == 0 && y == 0; }

std::vector<IconLayout> SmallAndLarge() {
  return {{16, 16, 24, MakeDib(16, 16, 24, [](int, int) { return 0xFF00FF00u; })},
          {32, 32, 24, MakeDib(32, 32, 24, RedTop, TopLeft)}};
}

std::optional<IconImage> Extract(const Bytes& b) { return ExtractExeIcon(b.data(), b.size()); }

TEST(ExeIcon, Takes32x32ImageTopDownWithMask) {
  for (bool plus : {false, true}) {
    auto icon = Extract(MakePe(SmallAndLarge(), plus));
    ASSERT_TRUE(icon) << plus;
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    ASSERT_EQ(icon->argb.size(), 32u * 32u);
    // Index 0 is the top-left pixel, so rows come out top-down although the image stores them
    // bottom-up.
    EXPECT_EQ(icon->argb[0], 0u);                     // masked out
    EXPECT_EQ(icon->argb[1], 0xFFFF0000u);            // top row red
    EXPECT_EQ(icon->argb[32 * 31 + 5], 0xFF0000FFu);  // bottom blue
    EXPECT_TRUE(icon->png.empty());
  }
}

TEST(ExeIcon, ChoosesClosestLargerElseLargest) {
  auto solid = [](int side) {
    return MakeDib(side, side, 24, [](int, int) { return 0xFF112233u; });
  };
  struct Case {
    std::vector<int> sides;
    int expected;
  } cases[] = {{{16, 64, 48}, 48}, {{16, 24}, 24}, {{16}, 16}, {{48, 32, 16}, 32}};
  for (const Case& c : cases) {
    std::vector<IconLayout> icons;
    for (int side : c.sides) icons.push_back({side, side, 24, solid(side)});
    auto icon = Extract(MakePe(icons));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, c.expected);
  }
}

TEST(ExeIcon, DecodesIndexedDepthsThroughPalette) {
  for (int bpp : {1, 4, 8}) {
    // Index 1 (red) on the top row, index 0 (black) below it.
    auto dib = MakeDib(32, 32, bpp, [](int, int y) { return y == 0 ? 1u : 0u; });
    auto icon = Extract(MakePe({{32, 32, bpp, dib}}));
    ASSERT_TRUE(icon) << bpp;
    // Pixel 3 of the top row has index 1, so red; row 10 has index 0, so opaque black, at every
    // depth.
    EXPECT_EQ(icon->argb[3], 0xFFFF0000u) << bpp;
    EXPECT_EQ(icon->argb[32 * 10 + 3], 0xFF000000u) << bpp;
  }
}

TEST(ExeIcon, ThirtyTwoBitKeepsAlphaAndFallsBackToMaskWhenAlphaIsEmpty) {
  auto withAlpha =
      MakeDib(32, 32, 32, [](int x, int) { return x < 16 ? 0x80102030u : 0x00000000u; });
  auto icon = Extract(MakePe({{32, 32, 32, withAlpha}}));
  ASSERT_TRUE(icon);
  // With alpha present, pixels keep it as stored: the left half keeps 0x80102030, and the right
  // half, with alpha 0, stays 0.
  EXPECT_EQ(icon->argb[0], 0x80102030u);
  EXPECT_EQ(icon->argb[20], 0u);

  auto noAlpha = MakeDib(
      32, 32, 32, [](int, int) { return 0x00405060u; }, TopLeft);
  icon = Extract(MakePe({{32, 32, 32, noAlpha}}));
  ASSERT_TRUE(icon);
  // With every alpha byte zero, the mask decides: the masked pixel is 0 and the rest are made
  // opaque.
  EXPECT_EQ(icon->argb[0], 0u);
  EXPECT_EQ(icon->argb[1], 0xFF405060u);
}

TEST(ExeIcon, PngImageIsHandedOnWithItsSize) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0,
               0,    1,   0,   0,   0,    1,    0,    8,    6, 0, 0, 0,  0,   0,   0,   0};
  // The group entry's width and height bytes are 0. The image comes back untouched in png, with no
  // ARGB pixels.
  auto icon = Extract(MakePe({{0, 0, 32, png}}));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 256);
  EXPECT_EQ(icon->height, 256);
  EXPECT_EQ(icon->png, png);
  EXPECT_TRUE(icon->argb.empty());
}

TEST(ExeIcon, MalformedOrForeignFilesGiveNothing) {
  const Bytes good = MakePe(SmallAndLarge());
  ASSERT_TRUE(Extract(good));
  // Each case spoils one field of a valid file. With the PE header at 64 and the optional header
  // at 88: 65 is the signature's E, 70 the section count, 88 the optional magic, 88 + 92 the
  // directory count (2 leaves out the resource one), 88 + 96 + 16 the resource address, and 88 +
  // 224 + 20 the section's raw offset.
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  } cases[] = {
      {"NotMz", [](Bytes& b) { b[0] = 'X'; }},
      {"PeHeaderPastEnd", [](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
      {"BadPeSignature", [](Bytes& b) { b[65] = 'X'; }},
      {"UnknownOptionalMagic", [](Bytes& b) { Put16(b, 88, 0x107); }},
      {"NoResourceDirectory", [](Bytes& b) { Put32(b, 88 + 92, 2); }},
      {"ResourceRvaOutsideSections", [](Bytes& b) { Put32(b, 88 + 96 + 16, 0x900000); }},
      {"HugeSectionCount", [](Bytes& b) { Put16(b, 70, 0xFFFF); }},
      {"SectionRawPastEnd", [](Bytes& b) { Put32(b, 88 + 224 + 20, 0x7FFFFFF0u); }},
      {"TruncatedInHeaders", [](Bytes& b) { b.resize(300); }},
      {"TruncatedInResourceTree", [](Bytes& b) { b.resize(0x200 + 40); }},
      {"TruncatedInPixels", [&](Bytes& b) { b.resize(good.size() - 32 * 4 - 32 * 32 * 3 / 2); }},
      {"ElfFile", [](Bytes& b) { b = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0}; }},
      {"Empty", [](Bytes& b) { b.clear(); }},
  };
  // The group is written first, so the last blob is the 32x32 image. The pixel case cuts off its
  // mask, 32 rows of 4 bytes, and half of its 3072 pixel bytes.
  for (const Case& c : cases) {
    Bytes b = good;
    c.spoil(b);
    EXPECT_FALSE(Extract(b)) << c.name;
  }

  // The spoiled fields sit at DIB offsets 16 (compression), 4 (width), 8 (height, 0xFFFFFFC0 being
  // -64 as signed), 14 (bit count) and 0 (header size).
  auto badDib = [](std::function<void(Bytes&)> spoil) {
    Bytes dib = MakeDib(32, 32, 24, RedTop);
    spoil(dib);
    return Extract(MakePe({{32, 32, 24, dib}}));
  };
  EXPECT_FALSE(badDib([](Bytes& d) { Put32(d, 16, 1); })) << "Compressed";
  EXPECT_FALSE(badDib([](Bytes& d) { Put32(d, 4, 0x40000000u); })) << "HugeWidth";
  EXPECT_FALSE(badDib([](Bytes& d) { Put32(d, 8, 0xFFFFFFC0u); })) << "NegativeHeight";
  EXPECT_FALSE(badDib([](Bytes& d) { Put16(d, 14, 7); })) << "OddDepth";
  EXPECT_FALSE(badDib([](Bytes& d) { Put32(d, 0, 0xFFFFFFFFu); })) << "HeaderSizePastEnd";
}

TEST(ExeIcon, EveryTruncationIsSafe) {
  const Bytes good = MakePe(SmallAndLarge());
  // Every prefix of a valid file is tried, and any icon that still comes out must have width times
  // height pixels.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    if (auto icon = Extract(cut)) {
      EXPECT_EQ(icon->argb.size(), static_cast<std::size_t>(icon->width * icon->height));
    }
  }
}

TEST(ExeIcon, MissingMaskLeavesImageOpaque) {
  Bytes dib = MakeDib(32, 32, 24, RedTop, TopLeft);
  // Without mask rows, the top-left pixel that TopLeft would mask keeps its red and full alpha.
  dib.resize(dib.size() - 32 * 4);  // without its mask rows
  auto icon = Extract(MakePe({{32, 32, 24, dib}}));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->argb[0], 0xFFFF0000u);
}

TEST(ExeIcon, ReadsFromFileAndRefusesMissingOnes) {
  const TempDir temp;
  const std::string path = temp / "game.exe";
  Bytes pe = MakePe(SmallAndLarge());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(pe.data()), static_cast<std::streamsize>(pe.size()));
  auto icon = ExtractExeIconFromFile(path);
  // The file is removed right after reading, so the next call sees a missing path; the call after
  // passes a folder.
  std::filesystem::remove(path);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 32);
  EXPECT_FALSE(ExtractExeIconFromFile(path));
  EXPECT_FALSE(ExtractExeIconFromFile(temp.Path()));
  if (const char* dir = std::getenv("KESTRELLO_WRITE_SEEDS")) {
    // Seeds for the icon fuzzer: the same fixtures the tests read.
    auto write = [&](const char* name, const Bytes& b) {
      std::ofstream(std::filesystem::path(dir) / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    };
    write("pe32_16_32.exe", MakePe({{16, 16, 8, MakeDib(16, 16, 8, [](int, int) { return 1u; })},
                                    {32, 32, 4, MakeDib(32, 32, 4, [](int, int) { return 1u; })}}));
    write("pe64_32bpp.exe", MakePe({{32, 32, 32, MakeDib(32, 32, 32, RedTop, TopLeft)}}, true));
  }
}

}  // namespace
}  // namespace kestrello
