/*
 * Tests the BMP reader DecodeBmp, the header-only estimate ClaimBmp, and the writer EncodeBmp
 * against files assembled byte by byte. A BmpLayout describes the header fields. Build lays out
 * the file header, the info header, any masks following a 40-byte header, the colour table, an
 * optional gap and the pixels, working out the pixel offset from their sizes. Pack and Table turn
 * small pictures into stored rows and colour tables, and Bgr, ExpectedBgr and Indices read decoded
 * rows back for comparison. The cases cover header sizes, depths, mask layouts, RLE escapes,
 * cut-short files, refusal messages and encoder round trips.
 */
#include "picture/BmpFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};
using Picture = std::vector<std::vector<Rgb>>;  // rows top-down

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255},
    kBlack{0, 0, 0}, kYellow{255, 255, 0};

// Six pure colours, so every depth and mask layout holds them exactly.
const Picture kColours{{kRed, kGreen, kBlue}, {kWhite, kBlack, kYellow}};
// Only black and white, so it can be stored at 1 bpp with kMonoPalette.
const Picture kMono{{kWhite, kBlack, kWhite}, {kBlack, kBlack, kWhite}};
// The position of each colour here is the index IndexIn stores for it.
const std::vector<Rgb> kSixPalette{kBlack, kRed, kGreen, kBlue, kWhite, kYellow};
const std::vector<Rgb> kMonoPalette{kBlack, kWhite};

// Writes the low 16 bits of v, least significant byte first, as BMP headers store them.
void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

// A BMP file put together field by field, to feed the reader every header variant.
struct BmpLayout {
  // 12 selects the core header with 16-bit width, height, planes and depth; any other size uses
  // the 32-bit fields.
  std::uint32_t info_size = 40;
  int width = 3;
  int height = 2;  // negative: top-down
  int planes = 1;
  int bpp = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, inside longer ones
  Bytes palette;                     // the colour table as stored
  Bytes gap;                         // bytes between the table and the pixels
  Bytes pixels;                      // as stored
  bool zero_offset = false;          // bfOffBits left 0
};

Bytes Build(const BmpLayout& s) {
  Bytes info(std::max<std::size_t>(s.info_size, 40), 0);  // cut to info_size below
  Put32(info, 0, s.info_size);
  // A negative height keeps only its two's-complement low 16 bits here.
  if (s.info_size == 12) {
    Put16(info, 4, std::uint32_t(s.width));
    Put16(info, 6, std::uint32_t(s.height));
    Put16(info, 8, std::uint32_t(s.planes));
    Put16(info, 10, std::uint32_t(s.bpp));
  } else {
    Put32(info, 4, std::uint32_t(s.width));
    Put32(info, 8, std::uint32_t(s.height));
    Put16(info, 12, std::uint32_t(s.planes));
    Put16(info, 14, std::uint32_t(s.bpp));
    Put32(info, 16, s.compression);
    // The image-size field is set to the stored pixel byte count, whatever the compression.
    Put32(info, 20, std::uint32_t(s.pixels.size()));
    Put32(info, 32, s.colours_used);
  }
  Bytes extra;
  // After a 40-byte header, masks are appended as separate bytes. A longer header holds as many as
  // fit from offset 40, so 52 bytes carry three masks and 56 carry four.
  if (s.info_size == 40) {
    extra.resize(s.masks.size() * 4);
    for (std::size_t i = 0; i < s.masks.size(); ++i) Put32(extra, 4 * i, s.masks[i]);
  } else {
    for (std::size_t i = 0; i < s.masks.size() && 40 + 4 * i + 4 <= s.info_size; ++i) {
      Put32(info, 40 + 4 * i, s.masks[i]);
    }
  }
  info.resize(s.info_size);
  Bytes file(14, 0);
  file[0] = 'B';
  file[1] = 'M';
  // For the default 24 bpp layout with no table or gap this is 14 + 40 = 54.
  const std::size_t offset = 14 + info.size() + extra.size() + s.palette.size() + s.gap.size();
  Put32(file, 2, std::uint32_t(offset + s.pixels.size()));
  // zero_offset leaves bfOffBits at 0, while the file-size field still counts the real offset.
  Put32(file, 10, s.zero_offset ? 0 : std::uint32_t(offset));
  Append(file, info);
  Append(file, extra);
  Append(file, s.palette);
  Append(file, s.gap);
  Append(file, s.pixels);
  return file;
}

using Encoder = std::function<std::uint32_t(Rgb)>;

// Maps a colour to its first index in the palette. A missing colour records a test failure and
// encodes as 0.
Encoder IndexIn(const std::vector<Rgb>& palette) {
  return [palette](Rgb c) {
    for (std::size_t i = 0; i < palette.size(); ++i) {
      if (palette[i].r == c.r && palette[i].g == c.g && palette[i].b == c.b)
        return std::uint32_t(i);
    }
    ADD_FAILURE() << "colour not in palette";
    return 0u;
  };
}

// Every test colour has channels of 0 or 255, so a nonzero channel simply sets its whole mask;
// extra adds fixed bits such as alpha.
Encoder Masked(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
               std::uint32_t extra = 0) {
  return [=](Rgb c) { return (c.r ? red : 0) | (c.g ? green : 0) | (c.b ? blue : 0) | extra; };
}

// The stored rows: bottom-up unless top_down, each padded to 4 bytes.
Bytes Pack(const Picture& pic, int bpp, const Encoder& encode, bool top_down = false) {
  const std::size_t width = pic[0].size();
  // Bits per row rounded up to a multiple of 32, then turned into bytes. For example, 3 pixels at
  // 4 bpp are 12 bits, one 32-bit word, 4 bytes.
  const std::size_t stride = (width * std::size_t(bpp) + 31) / 32 * 4;
  Bytes out;
  for (std::size_t i = 0; i < pic.size(); ++i) {
    // Bottom-up files store the last picture row first.
    const auto& row = pic[top_down ? i : pic.size() - 1 - i];
    Bytes line(stride, 0);
    for (std::size_t x = 0; x < width; ++x) {
      // 24 bpp writes blue, green, red directly and never calls the encoder, so callers pass
      // nullptr.
      if (bpp == 24) {
        line[3 * x] = row[x].b;
        line[3 * x + 1] = row[x].g;
        line[3 * x + 2] = row[x].r;
        continue;
      }
      const std::uint32_t v = encode(row[x]);
      if (bpp < 8) {
        // Sub-byte pixels fill each byte from the top bit down: at 4 bpp, pixel 0 is shifted by 4
        // and pixel 1 by 0.
        line[x * bpp / 8] |= static_cast<std::uint8_t>(v << (8 - bpp - x * bpp % 8));
      } else {
        // Wider pixels are stored least significant byte first.
        for (int k = 0; k < bpp / 8; ++k)
          line[x * bpp / 8 + k] = static_cast<std::uint8_t>(v >> (8 * k));
      }
    }
    Append(out, line);
  }
  return out;
}

// entry_size is 3 for the core header's table and 4 otherwise. Entries past the given colours stay
// black, and colours past entries are dropped.
Bytes Table(const std::vector<Rgb>& colours, std::size_t entries, std::size_t entry_size = 4) {
  Bytes out(entries * entry_size, 0);
  for (std::size_t i = 0; i < colours.size() && i < entries; ++i) {
    out[i * entry_size] = colours[i].b;
    out[i * entry_size + 1] = colours[i].g;
    out[i * entry_size + 2] = colours[i].r;
  }
  return out;
}

Bytes Bgr(const Bitmap& bmp, int row) {
  Bytes out(std::size_t(bmp.Width()) * 3);
  bmp.RowToBgr24(row, out.data());
  return out;
}

Bytes ExpectedBgr(const Picture& pic, std::size_t row) {
  Bytes out;
  for (const Rgb& c : pic[row]) Append(out, {c.b, c.g, c.r});
  return out;
}

// Reads palette indices at 1, 4 or 8 bpp in the same top-bit-first order Pack uses; at 8 bpp the
// shift is 0 and the mask 255.
std::vector<int> Indices(const Bitmap& bmp, int row) {
  const int bpp = bmp.PixelFormat();
  std::vector<int> out;
  for (int x = 0; x < bmp.Width(); ++x) {
    const std::uint8_t byte = bmp.ScanLine(row)[x * bpp / 8];
    out.push_back((byte >> (8 - bpp - x * bpp % 8)) & ((1 << bpp) - 1));
  }
  return out;
}

// The whole/not-whole result of DecodeBmp is dropped; tests that check it call DecodeBmp directly.
Bitmap Decode(const Bytes& file) {
  Bitmap bmp;
  DecodeBmp(file.data(), file.size(), bmp);
  return bmp;
}

// bpp, masks and palette_size are what the decoded Bitmap must report, and picture is what its
// rows must show.
struct VariantCase {
  const char* name;
  BmpLayout layout;
  int bpp;
  ChannelMasks masks;
  std::size_t palette_size;
  Picture picture;
};

std::vector<VariantCase> Variants() {
  const ChannelMasks none{};
  const ChannelMasks m555{0x7C00, 0x03E0, 0x001F, 0};
  const ChannelMasks m565{0xF800, 0x07E0, 0x001F, 0};
  const ChannelMasks m888{0xFF0000, 0xFF00, 0xFF, 0};
  const auto six = IndexIn(kSixPalette);
  const auto mono = IndexIn(kMonoPalette);
  std::vector<VariantCase> v;
  // bpp is read before s is moved into the list.
  auto add = [&](const char* name, BmpLayout s, ChannelMasks masks, std::size_t palette_size,
                 const Picture& pic = kColours) {
    const int bpp = s.bpp;
    v.push_back({name, std::move(s), bpp, masks, palette_size, pic});
  };
  // Starts from the BmpLayout defaults, a 3 × 2 picture with one plane and a 40-byte header unless
  // info_size says otherwise.
  auto layout = [](std::uint32_t info_size, int bpp, Bytes pixels) {
    BmpLayout s;
    s.info_size = info_size;
    s.bpp = bpp;
    s.pixels = std::move(pixels);
    return s;
  };

  add("info 24 bottom-up", layout(40, 24, Pack(kColours, 24, nullptr)), none, 0);
  {
    BmpLayout s = layout(40, 24, Pack(kColours, 24, nullptr, true));
    s.height = -2;
    add("info 24 top-down", s, none, 0);
  }
  add("core 24", layout(12, 24, Pack(kColours, 24, nullptr)), none, 0);
  {
    BmpLayout s = layout(12, 8, Pack(kColours, 8, six));
    // The core header has no colours-used field, so all 256 three-byte entries are written and
    // expected back.
    s.palette = Table(kSixPalette, 256, 3);
    add("core 8, 3-byte table of 256", s, none, 256);
  }
  {
    BmpLayout s = layout(12, 1, Pack(kMono, 1, mono));
    s.palette = Table(kMonoPalette, 2, 3);
    add("core 1", s, none, 2, kMono);
  }
  {
    BmpLayout s = layout(40, 8, Pack(kColours, 8, six));
    s.colours_used = 6;
    s.palette = Table(kSixPalette, 6);
    add("info 8, 6 colours used", s, none, 6);
  }
  {
    BmpLayout s = layout(40, 8, Pack(kColours, 8, six));
    s.colours_used = 1000;  // more than 8 bits can index: the table is cut to 256
    s.palette = Table(kSixPalette, 1000);
    add("info 8, too many colours used", s, none, 256);
  }
  {
    BmpLayout s = layout(40, 4, Pack(kColours, 4, six));
    // With colours_used left 0, a 4 bpp table is expected to hold all 16 entries.
    s.palette = Table(kSixPalette, 16);
    add("info 4, full table", s, none, 16);
  }
  {
    BmpLayout s = layout(40, 1, Pack(kMono, 1, mono));
    s.palette = Table(kMonoPalette, 2);
    add("info 1", s, none, 2, kMono);
  }
  // Plain 16 bpp without bit fields is expected to decode with the 5-5-5 masks.
  add("info 16 plain is 555", layout(40, 16, Pack(kColours, 16, Masked(0x7C00, 0x03E0, 0x1F))),
      m555, 0);
  {
    BmpLayout s = layout(40, 16, Pack(kColours, 16, Masked(0xF800, 0x07E0, 0x1F)));
    s.compression = kBmpBitFields;
    s.masks = {0xF800, 0x07E0, 0x001F};
    add("info 16 bit fields 565", s, m565, 0);
  }
  {
    // A 52-byte header carries the three masks inside it rather than after it.
    BmpLayout s = layout(52, 16, Pack(kColours, 16, Masked(0xF800, 0x07E0, 0x1F)));
    s.compression = kBmpBitFields;
    s.masks = {0xF800, 0x07E0, 0x001F};
    add("V2 16 bit fields 565", s, m565, 0);
  }
  {
    // A 56-byte header carries the alpha mask too, and the decoded masks are expected to keep it.
    BmpLayout s = layout(56, 32, Pack(kColours, 32, Masked(0xFF0000, 0xFF00, 0xFF, 0xFF000000)));
    s.compression = kBmpBitFields;
    s.masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    add("V3 32 bit fields with alpha", s, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0);
  }
  {
    BmpLayout s = layout(108, 16, Pack(kColours, 16, Masked(0xF800, 0x07E0, 0x1F)));
    s.compression = kBmpBitFields;
    s.masks = {0xF800, 0x07E0, 0x001F, 0};
    add("V4 16 bit fields 565", s, m565, 0);
  }
  {
    BmpLayout s = layout(124, 32, Pack(kColours, 32, Masked(0xFF, 0xFF00, 0xFF0000, 0xFF000000)));
    s.compression = kBmpBitFields;
    s.masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    add("V5 32 bit fields, red low", s, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 0);
  }
  {
    BmpLayout s = layout(124, 24, Pack(kColours, 24, nullptr));
    add("V5 24", s, none, 0);
  }
  // The 0x5A high byte is expected to be ignored, leaving the default 8-8-8 masks with no alpha.
  add("info 32 plain, high byte ignored",
      layout(40, 32, Pack(kColours, 32, Masked(0xFF0000, 0xFF00, 0xFF, 0x5A000000))), m888, 0);
  {
    BmpLayout s = layout(40, 32, Pack(kColours, 32, Masked(0xFF000000, 0xFF0000, 0xFF00, 0xFF)));
    // A 40-byte header with alpha bit fields is followed by all four masks.
    s.compression = kBmpAlphaBitFields;
    s.masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};
    add("info 32 alpha bit fields", s, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, 0);
  }
  {
    BmpLayout s = layout(40, 24, Pack(kColours, 24, nullptr));
    // Ten filler bytes sit between the header and the pixels, so the reader has to follow the
    // stored pixel offset.
    s.gap = Bytes(10, 0xEE);
    add("pixel offset past a gap", s, none, 0);
  }
  {
    BmpLayout s = layout(40, 8, Pack(kColours, 8, six));
    s.colours_used = 6;
    s.palette = Table(kSixPalette, 6);
    s.zero_offset = true;
    add("pixel offset 0 means after the table", s, none, 6);
  }
  return v;
}

TEST(DecodeBmp, ReadsEveryHeaderDepthAndMaskLayout) {
  for (const VariantCase& c : Variants()) {
    SCOPED_TRACE(c.name);
    const Bytes file = Build(c.layout);
    const Bitmap bmp = Decode(file);
    // The claim from the headers is the picture the reader makes.
    const std::optional<PictureClaim> claim = ClaimBmp(file.data(), file.size(), file.size());
    ASSERT_TRUE(claim);
    // For the 3 × 2 picture at 24 bpp this is a 12-byte stride times 2 rows, 24 bytes.
    EXPECT_EQ(claim->picture, bmp.Stride() * std::size_t(bmp.Height()));
    EXPECT_EQ(claim->bits_per_pixel, c.bpp);
    // Every variant holds all its pixels, so the size the headers call for fits in the file.
    EXPECT_LE(claim->whole_file, file.size());
    ASSERT_EQ(bmp.Width(), 3);
    ASSERT_EQ(bmp.Height(), 2);
    EXPECT_EQ(bmp.PixelFormat(), c.bpp);
    EXPECT_EQ(bmp.Masks(), c.masks);
    EXPECT_EQ(bmp.Palette().size(), c.palette_size);
    for (int y = 0; y < 2; ++y)
      EXPECT_EQ(Bgr(bmp, y), ExpectedBgr(c.picture, std::size_t(y))) << "row " << y;
  }
}

TEST(DecodeBmp, KeepsStoredPixelValuesOfMaskedFormats) {
  BmpLayout s;
  s.bpp = 16;
  s.width = 1;
  s.height = 1;
  s.compression = kBmpBitFields;
  s.masks = {0xF800, 0x07E0, 0x001F};
  // The stored 16 bpp value 0x1234 is expected to stay as raw bytes 0x34, 0x12 rather than be
  // converted.
  s.pixels = {0x34, 0x12, 0, 0};
  const Bitmap bmp = Decode(Build(s));
  EXPECT_EQ(bmp.ScanLine(0)[0], 0x34);
  EXPECT_EQ(bmp.ScanLine(0)[1], 0x12);
}

TEST(DecodeBmp, ClearsStrayBitsPastTheRowEnd) {
  BmpLayout s;
  s.bpp = 1;
  s.width = 3;
  s.height = 1;
  s.palette = Table(kMonoPalette, 2);
  // Three pixels at 1 bpp use the top three bits of the first byte. The five bits after them and
  // the padding bytes are expected back as zero.
  s.pixels = {0xFF, 0xFF, 0xFF, 0xFF};
  const Bitmap bmp = Decode(Build(s));
  EXPECT_EQ(bmp.ScanLine(0)[0], 0xE0);
  EXPECT_EQ(bmp.ScanLine(0)[1], 0);
}

// Indices into a 4-entry palette, top row first.
struct RleCase {
  const char* name;
  int bpp;
  int width, height;
  Bytes stream;
  std::vector<std::vector<int>> rows;
};

TEST(DecodeBmp, RunLengthStreamsWithEveryEscape) {
  // clang-format off
  const RleCase cases[] = {
      {"RLE8: runs, absolute, clipped run, delta, end of bitmap", 8, 6, 4,
       {3, 1, 0, 3, 2, 3, 2, 0,  // line 0: run of 1s, absolute 2 3 2 (padded)
        0, 0,                    // end of line
        8, 3, 0, 0,              // line 1: run of 8 clipped to 6
        2, 1,                    // line 2: two 1s
        0, 2, 2, 1,              // delta right 2, up 1
        2, 2, 0, 1,              // line 3 from x 4: two 2s; end of bitmap
        5, 3},                   // after the end: ignored
       {{0, 0, 0, 0, 2, 2}, {1, 1, 0, 0, 0, 0}, {3, 3, 3, 3, 3, 3}, {1, 1, 1, 2, 3, 2}}},
      {"RLE8: absolute run past the row end and delta past the picture", 8, 3, 2,
       {0, 4, 1, 2, 3, 1,  // absolute 4 on a row of 3: the fourth is dropped
        0, 2, 0, 5,        // delta up out of the picture ends it
        1, 1},
       {{0, 0, 0}, {1, 2, 3}}},
      {"RLE4: alternating runs, odd absolute run padded", 4, 5, 2,
       {5, 0x12, 0, 0,               // line 0: 1 2 1 2 1
        0, 5, 0x31, 0x23, 0x10, 0,   // line 1: absolute 3 1 2 3 1, 3 bytes + pad
        0, 1},
       {{3, 1, 2, 3, 1}, {1, 2, 1, 2, 1}}},
      {"RLE4: run starting at an odd pixel, clipped", 4, 4, 1,
       {1, 0x30, 4, 0x12, 0, 1},  // 3, then 1 2 1 (fourth dropped)
       {{3, 1, 2, 1}}},
      {"stream cut short keeps what was decoded", 8, 4, 2,
       {2, 3, 0, 0, 4, 1, 0},
       {{1, 1, 1, 1}, {3, 3, 0, 0}}},
  };
  // clang-format on
  for (const RleCase& c : cases) {
    // Each stream runs once as a bottom-up file and once with a negative height.
    for (const bool top_down : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (top_down ? ", top-down" : ""));
      BmpLayout s;
      s.bpp = c.bpp;
      s.width = c.width;
      s.height = top_down ? -c.height : c.height;
      s.compression = c.bpp == 8 ? kBmpRle8 : kBmpRle4;
      s.colours_used = 4;
      s.palette = Table({kBlack, kRed, kGreen, kBlue}, 4);
      s.pixels = c.stream;
      // A reused picture of the same size must not show through.
      Bitmap bmp;
      bmp.Reset(c.width, c.height, c.bpp);
      // Only the first row is filled with 0xFF, so any pixel the stream skips in that row must
      // still read back as index 0.
      std::memset(bmp.ScanLine(0), 0xFF, bmp.Stride());
      const Bytes file = Build(s);
      DecodeBmp(file.data(), file.size(), bmp);
      ASSERT_EQ(bmp.PixelFormat(), c.bpp);
      for (int y = 0; y < c.height; ++y) {
        // rows lists a bottom-up result top row first. Top-down, the same stream lines land in
        // reverse order, so picture row y must match rows[height - 1 - y].
        const auto& expected = c.rows[std::size_t(top_down ? c.height - 1 - y : y)];
        EXPECT_EQ(Indices(bmp, y), expected) << "row " << y;
      }
    }
  }
}

TEST(DecodeBmp, TruncatedPixelsReadWhatIsThereAndZeroTheRest) {
  BmpLayout s;
  s.pixels = Pack(kColours, 24, nullptr);
  const Bitmap full = Decode(Build(s));

  s.pixels.resize(12 + 2);  // the bottom row, then two bytes of the top one
  Bitmap bmp;
  bmp = full;  // same size and format: the reader reuses the buffer
  const Bytes file = Build(s);
  DecodeBmp(file.data(), file.size(), bmp);
  EXPECT_EQ(Bgr(bmp, 1), ExpectedBgr(kColours, 1));
  // The two top-row bytes that are present are red's blue and green, both 0, so the whole top row
  // reads 0.
  EXPECT_EQ(Bgr(bmp, 0), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0}));

  s.pixels.clear();
  // With no pixel bytes at all, every row is expected to be zero.
  const Bitmap empty = Decode(Build(s));
  EXPECT_EQ(Bgr(empty, 1), Bytes(9, 0));
}

// Cut-short data still decodes as before, but the reader says the picture is not whole.
TEST(DecodeBmp, SaysWhetherThePictureWasWhole) {
  BmpLayout plain;
  plain.pixels = Pack(kColours, 24, nullptr);
  BmpLayout rle;
  rle.bpp = 8;
  rle.compression = kBmpRle8;
  rle.palette = Table(kSixPalette, 6);
  rle.colours_used = 6;
  rle.pixels = {3, 1, 0, 0, 3, 2, 0, 1};  // two rows, then end of bitmap
  BmpLayout rle_no_end = rle;
  rle_no_end.pixels = {3, 1, 0, 0, 3, 2};  // the last row full, no end marker
  BmpLayout rle_absolute_cut = rle;
  rle_absolute_cut.pixels = {3, 1, 0, 0, 0, 3, 2};  // absolute run of 3 with one byte
  // Four colours are declared, but only two entries follow, and there are no pixels.
  BmpLayout table_cut;
  table_cut.bpp = 8;
  table_cut.colours_used = 4;
  table_cut.palette = Table({kRed, kGreen}, 2);
  struct Case {
    const char* name;
    const BmpLayout& layout;
    std::size_t cut;  // bytes taken off the end
    bool whole;
  };
  // Cutting 3 bytes from plain removes only the top row's padding (9 pixel bytes in a 12-byte
  // stride), which still counts as whole; cutting 24 removes every pixel.
  const Case cases[] = {
      {"plain", plain, 0, true},
      {"plain without the last row's padding", plain, 3, true},
      {"plain cut in half", plain, 12, false},
      {"headers only", plain, 24, false},
      {"RLE", rle, 0, true},
      {"RLE without end marker", rle_no_end, 0, true},
      {"RLE cut in its second row", rle, 4, false},
      {"RLE absolute run cut", rle_absolute_cut, 0, false},
      {"colour table cut", table_cut, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = Build(c.layout);
    file.resize(file.size() - c.cut);
    Bitmap bmp;
    EXPECT_EQ(DecodeBmp(file.data(), file.size(), bmp), c.whole);
    EXPECT_EQ(bmp.Width(), 3);
    // The headers tell as much for uncompressed pixels, before any is read.
    const std::optional<PictureClaim> claim = ClaimBmp(file.data(), file.size(), file.size());
    ASSERT_TRUE(claim);
    // For uncompressed files, whole_file is the size a whole picture needs; for RLE it is expected
    // to be 0.
    if (c.layout.compression == kBmpRgb) {
      EXPECT_EQ(claim->whole_file <= file.size(), c.whole);
    } else {
      EXPECT_EQ(claim->whole_file, 0u);
    }
  }
}

TEST(DecodeBmp, TruncatedColourTableKeepsItsDeclaredSize) {
  BmpLayout s;
  s.bpp = 8;
  s.colours_used = 4;
  s.palette = Table({kRed, kGreen}, 2);  // the file ends after two of four entries
  const Bitmap bmp = Decode(Build(s));
  ASSERT_EQ(bmp.Palette().size(), 4u);
  EXPECT_EQ(bmp.Palette()[1], (PaletteEntry{0, 255, 0, 0}));
  // The missing entries are zero, and the missing pixels read as index 0, red, giving BGR 0, 0,
  // 255 for each of the three.
  EXPECT_EQ(bmp.Palette()[3], PaletteEntry{});
  EXPECT_EQ(Bgr(bmp, 0), (Bytes{0, 0, 255, 0, 0, 255, 0, 0, 255}));  // index 0, red
}

TEST(DecodeBmp, ClearsTransparencyAndOldPalette) {
  Bitmap bmp;
  bmp.SetPalette({{1, 2, 3, 0}});
  bmp.Transparent = true;
  BmpLayout s;
  s.pixels = Pack(kColours, 24, nullptr);
  const Bytes file = Build(s);
  DecodeBmp(file.data(), file.size(), bmp);
  // A 24 bpp file leaves no palette and clears transparency, even on a reused Bitmap.
  EXPECT_TRUE(bmp.Palette().empty());
  EXPECT_FALSE(bmp.Transparent);
}

TEST(DecodeBmp, RefusesWithAReason) {
  struct Case {
    const char* name;
    std::function<void(BmpLayout&)> change;
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  const auto none = [](BmpLayout&) {};
  const auto intact = [](Bytes&) {};
  // clang-format off
  const Case cases[] = {
      {"no BM", none, [](Bytes& b) { b[1] = 'A'; }, "no BM signature"},
      {"empty file", none, [](Bytes& b) { b.clear(); }, "no BM signature"},
      {"file header cut", none, [](Bytes& b) { b.resize(10); }, "cut short"},
      {"info header cut", none, [](Bytes& b) { b.resize(30); }, "cut short"},
      {"masks cut", [](BmpLayout& s) { s.bpp = 16; s.compression = kBmpBitFields; },
       [](Bytes& b) { b.resize(58); }, "cut short"},
      {"two planes", [](BmpLayout& s) { s.planes = 2; }, intact, "plane count 2"},
      {"core, no planes", [](BmpLayout& s) { s.info_size = 12; s.planes = 0; }, intact, "plane count 0"},
      {"header size 64", [](BmpLayout& s) { s.info_size = 64; }, intact, "header size 64"},
      {"header size 0", [](BmpLayout& s) { s.info_size = 0; }, [](Bytes& b) { b[14] = 0; }, "header size 0"},
      {"2 bpp", [](BmpLayout& s) { s.bpp = 2; }, intact, "depth"},
      {"0 bpp", [](BmpLayout& s) { s.bpp = 0; }, intact, "depth"},
      {"RLE8 on 24 bpp", [](BmpLayout& s) { s.compression = kBmpRle8; }, intact, "does not fit"},
      {"RLE4 on 8 bpp", [](BmpLayout& s) { s.bpp = 8; s.compression = kBmpRle4; }, intact, "does not fit"},
      {"bit fields on 8 bpp", [](BmpLayout& s) { s.bpp = 8; s.compression = kBmpBitFields; }, intact, "does not fit"},
      {"JPEG inside", [](BmpLayout& s) { s.bpp = 0; s.compression = kBmpJpeg; }, intact, "embedded JPEG"},
      {"PNG inside", [](BmpLayout& s) { s.bpp = 0; s.compression = kBmpPng; }, intact, "embedded PNG"},
      {"compression 9", [](BmpLayout& s) { s.compression = 9; }, intact, "compression 9"},
      {"width 0", [](BmpLayout& s) { s.width = 0; }, intact, "size"},
      {"negative width", [](BmpLayout& s) { s.width = -3; }, intact, "size"},
      {"height 0", [](BmpLayout& s) { s.height = 0; }, intact, "size"},
      {"core width 0", [](BmpLayout& s) { s.info_size = 12; s.width = 0; }, intact, "size"},
      {"height INT_MIN", [](BmpLayout& s) { s.height = INT32_MIN; }, intact, "size"},
      {"over 1 GiB", [](BmpLayout& s) { s.width = 20000; s.height = 20000; }, intact, "1 GiB"},
      {"over 1 GiB top-down", [](BmpLayout& s) { s.width = 0x7FFFFFFF; s.height = -0x7FFFFFFF; }, intact, "1 GiB"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the default 24 bpp 3 × 2 layout with 8 zero pixel bytes, then applies
    // change before Build and damage after.
    BmpLayout s;
    s.pixels = Bytes(8, 0);
    // For masks cut, bit fields after a 40-byte header need 12 mask bytes, and 58 leaves only 4.
    // For over 1 GiB, 20000 pixels at 3 bytes make 60000-byte rows, and 20000 rows give 1.2
    // billion bytes, above 2^30.
    c.change(s);
    Bytes file = Build(s);
    c.damage(file);
    // Refused before a picture is made, so its claim holds nothing.
    const std::optional<PictureClaim> claim = ClaimBmp(file.data(), file.size(), file.size());
    ASSERT_TRUE(claim);
    EXPECT_EQ(claim->picture, 0u);
    try {
      Bitmap bmp;
      DecodeBmp(file.data(), file.size(), bmp);
      ADD_FAILURE() << "accepted";
    } catch (const PictureError& e) {
      // The reason only has to appear somewhere in the message.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

// A head shorter than the reader's 2 KB of a longer file does not tell yet.
TEST(ClaimBmp, AskForMoreOfALongerFile) {
  BmpLayout s;
  s.pixels = Bytes(4000, 0);
  const Bytes file = Build(s);
  // 100 bytes of a 4054-byte file are expected to give no claim yet, while 2048 bytes are enough.
  EXPECT_FALSE(ClaimBmp(file.data(), 100, file.size()));
  EXPECT_TRUE(ClaimBmp(file.data(), 2048, file.size()));
}

// Uncompressed rows of every depth, bottom-up and top-down, more rows than the reader takes
// in one read, with random bytes in the padding; whole and cut at every kind of place
// (inside the headers' 2 KB, inside a row, on a row's end, in the last row's padding). The
// picture holds row by row what the file holds at the pixel offset, 0 past its end, and
// 0 in the padding and past the last pixel of a row.
TEST(DecodeBmp, RowsAreWhatTheFileHoldsWhereverItEnds) {
  std::mt19937 random(11);
  for (const int bpp : {1, 4, 8, 16, 24, 32}) {
    for (const bool top_down : {false, true}) {
      const int width = 37;
      const int height = 1100;
      // For width 37, 1 bpp gives 5 pixel bytes in an 8-byte stride, and 24 bpp gives 111 in 112.
      const std::size_t stride = (std::size_t(width) * std::size_t(bpp) + 31) / 32 * 4;
      const std::size_t row_bytes = (std::size_t(width) * std::size_t(bpp) + 7) / 8;
      BmpLayout s;
      s.bpp = bpp;
      s.width = width;
      s.height = top_down ? -height : height;
      // Indexed depths get a full table, so the pixel offset grows with depth, from 54 + 8 at 1
      // bpp to 54 + 1024 at 8 bpp.
      if (bpp <= 8) s.palette = Table(kSixPalette, std::size_t{1} << bpp);
      s.pixels.resize(stride * std::size_t(height));
      // Random bytes also fill the padding and the bits past the width, which the reader is
      // expected to drop.
      for (std::uint8_t& b : s.pixels) b = std::uint8_t(random());
      const Bytes whole = Build(s);
      // Build puts the pixels last, so the offset is everything before them.
      const std::size_t offset = whole.size() - s.pixels.size();
      for (const std::size_t keep :
           {whole.size(), offset + 5, std::size_t{2048}, offset + 700 * stride,
            offset + 700 * stride + 3, whole.size() - (stride - row_bytes)}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + (top_down ? " top-down" : "") + ", bytes " +
                     std::to_string(keep));
        const Bytes file(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        Bitmap bmp;
        bmp.Reset(width, height, bpp);  // reused: nothing of it may show through
        std::memset(bmp.ScanLine(0), 0xA5, stride * std::size_t(height));
        const bool read_whole = DecodeBmp(file.data(), file.size(), bmp);
        // Whole means the last stored row's pixel bytes are all there; its padding may be missing.
        EXPECT_EQ(read_whole, keep >= offset + stride * (std::size_t(height) - 1) + row_bytes);
        for (int i = 0; i < height; ++i) {
          Bytes expected(stride, 0);
          const std::size_t at = offset + std::size_t(i) * stride;
          // How many of this row's pixel bytes the cut file still holds, 0 when the cut comes
          // before the row.
          const std::size_t have = at < keep ? std::min(row_bytes, keep - at) : 0;
          std::copy_n(file.begin() + std::ptrdiff_t(std::min(at, keep)), have, expected.begin());
          const std::size_t bits = std::size_t(width) * std::size_t(bpp);
          // Stray bits sit in a row's last pixel byte, which a partly present row never reaches.
          if (have == row_bytes && bits % 8 != 0) {
            expected[bits / 8] &= std::uint8_t(0xFF << (8 - bits % 8));
          }
          // File row i is picture row i top-down, and height - 1 - i bottom-up.
          const std::uint8_t* row = bmp.ScanLine(top_down ? i : height - 1 - i);
          ASSERT_EQ(Bytes(row, row + stride), expected) << "file row " << i;
        }
      }
    }
  }
}

// Pictures of every format with scrambled pixels; padding and bits past the width stay 0.
Bitmap Scrambled(int bpp, const ChannelMasks* masks, std::size_t palette_size, unsigned seed) {
  Bitmap bmp;
  bmp.Reset(5, 3, bpp);
  if (masks != nullptr) bmp.SetMasks(*masks);
  std::vector<PaletteEntry> palette(palette_size);
  std::mt19937 random(seed);
  for (PaletteEntry& e : palette) {
    e = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random()), 0};
  }
  bmp.SetPalette(palette);
  for (int y = 0; y < 3; ++y) {
    std::uint8_t* row = bmp.ScanLine(y);
    for (std::size_t i = 0; i < bmp.RowBytes(); ++i) row[i] = std::uint8_t(random());
    const std::size_t bits = 5 * std::size_t(bpp);
    // With 5 pixels, 4 bpp uses 20 bits, so byte 2 keeps only its high nibble; 1 bpp uses 5 bits,
    // masking byte 0 with 0xF8.
    if (bits % 8 != 0) row[bits / 8] &= std::uint8_t(0xFF << (8 - bits % 8));
  }
  return bmp;
}

TEST(EncodeBmp, RoundTripsEveryFormatExactly) {
  const ChannelMasks m565{0xF800, 0x07E0, 0x001F, 0};
  const ChannelMasks swapped{0xFF, 0xFF00, 0xFF0000, 0};
  struct Case {
    const char* name;
    int bpp;
    const ChannelMasks* masks;
    std::size_t palette;
  };
  // Short palettes, 5 of 16 and 236 of 256, must come back at their own length.
  const Case cases[] = {
      {"1", 1, nullptr, 2},
      {"4, short palette", 4, nullptr, 5},
      {"8", 8, nullptr, 256},
      {"8, 236 greys", 8, nullptr, 236},
      {"16 555", 16, nullptr, 0},
      {"16 565", 16, &m565, 0},
      {"24", 24, nullptr, 0},
      {"32", 32, nullptr, 0},
      {"32 red low", 32, &swapped, 0},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap original = Scrambled(c.bpp, c.masks, c.palette, seed++);
    VectorSink first;
    EncodeBmp(original, first);
    const Bitmap back = Decode(first.bytes);
    EXPECT_EQ(back.PixelFormat(), original.PixelFormat());
    EXPECT_EQ(back.Masks(), original.Masks());
    EXPECT_EQ(back.Palette(), original.Palette());
    ASSERT_EQ(back.Width(), 5);
    ASSERT_EQ(back.Height(), 3);
    for (int y = 0; y < 3; ++y) {
      // Raw rows, padding included, must match byte for byte.
      EXPECT_EQ(0, std::memcmp(back.ScanLine(y), original.ScanLine(y), original.Stride())) << y;
    }
    VectorSink second;
    EncodeBmp(back, second);
    // Encoding the decoded picture again is expected to give identical bytes.
    EXPECT_EQ(second.bytes, first.bytes);
  }
}

TEST(EncodeBmp, WritesHeadersByteForByte) {
  Bitmap bmp;
  bmp.Reset(2, 2, 24);
  const Bytes top{1, 2, 3, 4, 5, 6}, bottom{7, 8, 9, 10, 11, 12};
  std::memcpy(bmp.ScanLine(0), top.data(), 6);
  std::memcpy(bmp.ScanLine(1), bottom.data(), 6);
  VectorSink sink;
  EncodeBmp(bmp, sink);
  // Two 24 bpp pixels are 6 bytes padded to 8. So the image is 16 bytes, the pixels start at 54,
  // and the file is 70 bytes.
  const Bytes expected{
      'B', 'M', 70, 0,  0,  0,  0, 0, 0, 0, 54, 0, 0, 0,         // file header
      40,  0,   0,  0,  2,  0,  0, 0, 2, 0, 0,  0, 1, 0, 24, 0,  // size, width, height, planes, bpp
      0,   0,   0,  0,  16, 0,  0, 0, 0, 0, 0,  0, 0, 0, 0,  0,  // BI_RGB, image size, resolution
      0,   0,   0,  0,  0,  0,  0, 0,                            // colours used, important
      7,   8,   9,  10, 11, 12, 0, 0,                            // bottom row first, padded
      1,   2,   3,  4,  5,  6,  0, 0};
  EXPECT_EQ(sink.bytes, expected);
}

TEST(EncodeBmp, MasksAndColourTableFollowTheInfoHeader) {
  Bitmap bmp;
  bmp.Reset(1, 1, 16);
  bmp.SetMasks({0xF800, 0x07E0, 0x001F, 0});
  VectorSink sink;
  EncodeBmp(bmp, sink);
  const Bytes& b = sink.bytes;
  // One 16 bpp pixel padded to 4 bytes, after 54 header bytes and 12 mask bytes, makes 70.
  ASSERT_EQ(b.size(), 70u);
  EXPECT_EQ(b[10], 66);  // pixels after 12 bytes of masks
  EXPECT_EQ(b[30], kBmpBitFields);
  EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 66),
            (Bytes{0x00, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}));

  // Default masks need no bit fields; a palette is written as blue, green, red, 0.
  Bitmap pal;
  pal.Reset(1, 1, 8);
  pal.SetPalette({{10, 20, 30, 99}, {40, 50, 60, 0}, {70, 80, 90, 0}});
  VectorSink sink8;
  EncodeBmp(pal, sink8);
  const Bytes& p = sink8.bytes;
  // Three 4-byte entries follow the 54 header bytes.
  EXPECT_EQ(p[10], 54 + 12);
  EXPECT_EQ(p[46], 3);  // colours used
  EXPECT_EQ(Bytes(p.begin() + 54, p.begin() + 58), (Bytes{30, 20, 10, 0}));

  // No palette at all: a full black table, so every index means black.
  Bitmap bare;
  bare.Reset(1, 1, 4);
  VectorSink sink4;
  EncodeBmp(bare, sink4);
  // A 4 bpp picture with no palette gets 16 black entries, 64 bytes, while colours used stays 0.
  EXPECT_EQ(sink4.bytes[10], 54 + 64);
  EXPECT_EQ(sink4.bytes[46], 0);
}

TEST(EncodeBmp, RefusesAnEmptyPicture) {
  VectorSink sink;
  EXPECT_THROW(EncodeBmp(Bitmap(), sink), PictureError);
  // The refusal is expected before any byte reaches the sink.
  EXPECT_TRUE(sink.bytes.empty());
}

}  // namespace
}  // namespace kestrello
