#include "picture/PngWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "picture/PngFile.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Pixels of a deterministic noise, so the data hardly compresses.
Bitmap Picture(int width, int height, int format, int palette_size = 0) {
  Bitmap picture;
  picture.Reset(width, height, format);
  std::uint32_t state = std::uint32_t(width * 31 + height * 7 + format);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (std::size_t i = 0; i < picture.RowBytes(); ++i) {
      state = state * 1664525u + 1013904223u;
      row[i] = std::uint8_t(state >> 24);
    }
  }
  std::vector<PaletteEntry> palette;
  for (int i = 0; i < palette_size; ++i) {
    palette.push_back({std::uint8_t(i * 7), std::uint8_t(255 - i), std::uint8_t(i * 13 + 5), 0});
  }
  picture.SetPalette(palette);
  return picture;
}

struct Case {
  std::string name;
  Bitmap picture;
  std::string pillow_mode;   // "P" or "RGB"
  std::string transparency;  // as the Pillow script prints it: "none", an index or "r,g,b"
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"bpp1", Picture(37, 9, 1, 2), "P", "none"});
  cases.push_back({"bpp4", Picture(13, 7, 4, 16), "P", "none"});
  cases.push_back({"bpp4_short_palette", Picture(13, 7, 4, 5), "P", "none"});  // grown with black
  cases.push_back({"bpp8", Picture(21, 11, 8, 256), "P", "none"});
  cases.push_back({"bpp16", Picture(19, 6, 16), "RGB", "none"});
  cases.push_back({"bpp24", Picture(23, 5, 24), "RGB", "none"});
  cases.push_back({"bpp32", Picture(17, 4, 32), "RGB", "none"});
  cases.push_back({"one_pixel", Picture(1, 1, 24), "RGB", "none"});
  cases.push_back({"one_pixel_bpp1", Picture(1, 1, 1, 2), "P", "none"});
  cases.push_back({"wide_rgb", Picture(65535, 2, 24), "RGB", "none"});
  cases.push_back({"wide_bpp1", Picture(65535, 3, 1, 2), "P", "none"});
  cases.push_back({"many_idat_chunks", Picture(512, 400, 24), "RGB", "none"});
  {
    Case c{"palette_trns", Picture(15, 8, 8, 200), "P", "7"};
    c.picture.Transparent = true;
    c.picture.TransparentColor = c.picture.Palette()[7];
    c.picture.TransparentColor.flags = 7;  // the reader marks the entry's index
    cases.push_back(std::move(c));
  }
  {
    Case c{"bpp4_trns", Picture(15, 8, 4, 16), "P", "12"};
    c.picture.Transparent = true;
    c.picture.TransparentColor = c.picture.Palette()[12];
    c.picture.TransparentColor.flags = 12;
    cases.push_back(std::move(c));
  }
  {
    Case c{"rgb_trns", Picture(9, 9, 24), "RGB", "40,50,60"};
    c.picture.Transparent = true;
    c.picture.TransparentColor = {40, 50, 60, 0};
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<std::uint8_t> ExpectedRgb(const Bitmap& picture) {
  const auto row_size = std::size_t(picture.Width()) * 3;
  std::vector<std::uint8_t> rgb(row_size * std::size_t(picture.Height()));
  for (int y = 0; y < picture.Height(); ++y) {
    std::uint8_t* row = rgb.data() + row_size * std::size_t(y);
    picture.RowToBgr24(y, row);
    for (std::size_t x = 0; x < row_size; x += 3) std::swap(row[x], row[x + 2]);
  }
  return rgb;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs a shell command; its exit status and what it printed.
std::pair<int, std::string> RunShell(const std::string& command, const fs::path& log) {
  const int status = std::system((command + " >" + log.string() + " 2>&1").c_str());
  return {status, ReadText(log)};
}

constexpr const char* kPillowCheck = R"(import os, sys
from PIL import Image
folder = sys.argv[1]
failures = 0
for line in open(os.path.join(folder, 'manifest.txt')):
    name, mode, transparency = line.split()
    image = Image.open(os.path.join(folder, name + '.png'))
    image.load()
    t = image.info.get('transparency')
    got = 'none' if t is None else ','.join(map(str, t)) if isinstance(t, tuple) else str(t)
    rgb = image.convert('RGB').tobytes()
    want = open(os.path.join(folder, name + '.rgb'), 'rb').read()
    if image.mode != mode or got != transparency or rgb != want:
        print(name, image.mode, got, 'pixels differ' if rgb != want else '')
        failures += 1
sys.exit(1 if failures else 0)
)";

class PngWriterReadBack : public ::testing::Test {
 protected:
  TempDir temp_;
  fs::path dir_{temp_.Path()};
};

TEST_F(PngWriterReadBack, EveryFormatReadsBackPixelExactWithLibpngPillowAndPngcheck) {
  PngCodec codec;  // one writer for all: nothing may leak from one picture to the next
  std::ofstream manifest(dir_ / "manifest.txt");
  std::string files;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    VectorSink sink;
    codec.Write(c.picture, sink);
    WriteFile(dir_ / (c.name + ".png"), sink.bytes);
    WriteFile(dir_ / (c.name + ".rgb"), ExpectedRgb(c.picture));
    manifest << c.name << ' ' << c.pillow_mode << ' ' << c.transparency << '\n';
    files += " " + (dir_ / (c.name + ".png")).string();

    Bitmap back;  // libpng
    codec.Decode(sink.bytes.data(), sink.bytes.size(), back);
    EXPECT_EQ(back.Width(), c.picture.Width());
    EXPECT_EQ(back.Height(), c.picture.Height());
    EXPECT_EQ(back.PixelFormat(), c.picture.PixelFormat() <= 8 ? c.picture.PixelFormat() : 24);
    EXPECT_EQ(ExpectedRgb(back), ExpectedRgb(c.picture));
    EXPECT_EQ(back.Transparent, c.transparency != "none");
    if (back.Transparent) {
      EXPECT_EQ(back.TransparentColor, c.picture.TransparentColor);
    }
  }
  manifest.close();

  const auto [pngcheck, pngcheck_out] = RunShell("pngcheck -q" + files, dir_ / "pngcheck.txt");
  EXPECT_EQ(pngcheck, 0) << pngcheck_out;
  // Debian's Python, where python3-pil puts Pillow, whatever else is first on PATH.
  { std::ofstream(dir_ / "check.py") << kPillowCheck; }
  const auto [pillow, pillow_out] =
      RunShell("/usr/bin/python3 " + (dir_ / "check.py").string() + " " + dir_.string(),
               dir_ / "pillow.txt");
  EXPECT_EQ(pillow, 0) << pillow_out;
}

// The IDAT chunks of a PNG file joined (their checksums and sizes checked), and the chunk
// types in order, each once.
struct Chunks {
  std::vector<std::string> types;
  std::vector<std::uint8_t> stream;
};

Chunks ReadChunks(const std::vector<std::uint8_t>& png) {
  Chunks chunks;
  std::size_t at = 8;
  while (at + 12 <= png.size()) {
    const std::uint32_t length = Be32(&png[at]);
    const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    EXPECT_LE(at + 12 + length, png.size());
    if (at + 12 + length > png.size()) break;
    EXPECT_EQ(Be32(&png[at + 8 + length]), crc32(0, &png[at + 4], length + 4)) << type;
    if (type == "IDAT") {
      EXPECT_LE(length, 65535u);
      chunks.stream.insert(chunks.stream.end(), &png[at + 8], &png[at + 8 + length]);
    }
    if (chunks.types.empty() || chunks.types.back() != type) chunks.types.push_back(type);
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

// The filtered rows of a PNG file, each with its type byte first.
std::vector<std::vector<std::uint8_t>> FilteredRows(const std::vector<std::uint8_t>& png,
                                                    std::size_t row_size, int height) {
  const Chunks chunks = ReadChunks(png);
  std::vector<std::uint8_t> raw((row_size + 1) * std::size_t(height) + 1);
  uLongf raw_size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &raw_size, chunks.stream.data(), chunks.stream.size()), Z_OK);
  EXPECT_EQ(raw_size, (row_size + 1) * std::size_t(height));
  std::vector<std::vector<std::uint8_t>> rows;
  for (int y = 0; y < height; ++y) {
    const auto* start = raw.data() + (row_size + 1) * std::size_t(y);
    rows.emplace_back(start, start + row_size + 1);
  }
  return rows;
}

TEST(PngWriter, ChunksHoldOneZlibStreamOfFilteredRows) {
  // 512 x 400 noise: about 600 KB compressed, ten IDAT chunks.
  const Bitmap rgb = Picture(512, 400, 24);
  const Bitmap indexed = Picture(300, 50, 4, 16);
  PngCodec codec;
  for (const Bitmap* picture : {&rgb, &indexed}) {
    VectorSink sink;
    codec.Write(*picture, sink);
    const Chunks chunks = ReadChunks(sink.bytes);
    const std::vector<std::string> want_rgb = {"IHDR", "IDAT", "IEND"};
    const std::vector<std::string> want_indexed = {"IHDR", "PLTE", "IDAT", "IEND"};
    EXPECT_EQ(chunks.types, picture == &rgb ? want_rgb : want_indexed);
    if (picture == &rgb) {
      EXPECT_GE(chunks.stream.size(), 65535u * 8);
    }
    const std::size_t row_size = picture->PixelFormat() == 24 ? 512 * 3 : 150;
    EXPECT_EQ(FilteredRows(sink.bytes, row_size, picture->Height()).size(),
              std::size_t(picture->Height()));
  }
}

// The cost the adaptive filter minimises: the filtered bytes taken as signed, the sum of
// their magnitudes.
long RowCost(int type, const std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
             std::size_t bpp) {
  long sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    int predicted = 0;
    if (type == 1) predicted = a;
    if (type == 2) predicted = b;
    if (type == 3) predicted = (a + b) / 2;
    if (type == 4) {
      const int p = a + b - c;
      const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    sum += std::abs(int(std::int8_t(std::uint8_t(row[i] - predicted))));
  }
  return sum;
}

// RGB rows get the filter of least cost (Up for a row equal to the one above); palette rows
// stay unfiltered unless equal to the row above, which Up turns to zeros.
TEST(PngWriter, RowsGetTheFilterTheirKindCallsFor) {
  // Rows of different characters, 40 pixels wide: noise, a repeat, one flat colour, a
  // gradient down and across, a ramp, black, and noise at small amplitude.
  const int width = 40;
  const Bitmap noise = Picture(width, 8, 24);
  Bitmap rgb;
  rgb.Reset(width, 8, 24);
  for (int y = 0; y < 8; ++y) {
    std::uint8_t* row = rgb.ScanLine(y);
    for (std::size_t i = 0; i < std::size_t(width) * 3; ++i) {
      const int x = int(i / 3);
      switch (y) {
        case 0:
        case 1: row[i] = noise.ScanLine(0)[i]; break;
        case 2: row[i] = 100; break;
        case 3:
        case 4: row[i] = std::uint8_t(120 + 2 * x - 2 * y); break;
        case 5: row[i] = std::uint8_t(i); break;
        case 6: row[i] = 0; break;
        default: row[i] = std::uint8_t(60 + noise.ScanLine(3)[i] % 5); break;
      }
    }
  }
  PngWriter writer;
  VectorSink sink;
  writer.Write(rgb, sink);
  const std::size_t row_size = std::size_t(width) * 3;
  const auto rows = FilteredRows(sink.bytes, row_size, 8);
  const std::vector<std::uint8_t> zero(row_size, 0);
  std::vector<std::uint8_t> prior = zero;
  for (int y = 0; y < 8; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    std::vector<std::uint8_t> row(row_size);
    rgb.RowToBgr24(y, row.data());
    for (std::size_t x = 0; x < row_size; x += 3) std::swap(row[x], row[x + 2]);
    const int chosen = rows[std::size_t(y)][0];
    ASSERT_LE(chosen, 4);
    for (int type = 0; type < 5; ++type) {
      EXPECT_LE(RowCost(chosen, row.data(), prior.data(), row_size, 3),
                RowCost(type, row.data(), prior.data(), row_size, 3))
          << "type " << type;
    }
    prior = row;
  }
  EXPECT_EQ(rows[1][0], 2);  // the repeat
  EXPECT_EQ(rows[2][0], 1);  // flat colour: one pixel, then zeros
  EXPECT_EQ(rows[4][0], 4);  // left 2 below, above 2 above: Paeth takes the one above-left
  EXPECT_EQ(rows[6][0], 0);  // black

  Bitmap indexed = Picture(width, 6, 8, 256);
  std::memcpy(indexed.ScanLine(2), indexed.ScanLine(1), std::size_t(width));
  std::memcpy(indexed.ScanLine(3), indexed.ScanLine(1), std::size_t(width));
  std::memset(indexed.ScanLine(5), 7, std::size_t(width));
  VectorSink palette_sink;
  writer.Write(indexed, palette_sink);
  std::vector<int> types;
  for (const auto& row : FilteredRows(palette_sink.bytes, std::size_t(width), 6)) {
    types.push_back(row[0]);
  }
  EXPECT_EQ(types, (std::vector<int>{0, 0, 2, 2, 0, 0}));
}

// The level follows what the filtered rows hold: a picture of rows that repeat or stay
// flat gets redundant_level, grain gets level, a palette picture palette_level. Level 0
// stores the rows, so the file then holds them whole; any other compresses these.
TEST(PngWriter, TheLevelFollowsWhatTheRowsHold) {
  Bitmap flat;
  flat.Reset(300, 200, 24);
  for (int y = 0; y < 200; ++y) std::memset(flat.ScanLine(y), y < 100 ? 40 : 200, 900);
  // Noise of 3 bits: filtered rows that cost a few a byte yet compress.
  Bitmap noise = Picture(300, 200, 24);
  Bitmap indexed = Picture(300, 200, 8, 256);
  for (Bitmap* picture : {&noise, &indexed}) {
    for (int y = 0; y < 200; ++y) {
      std::uint8_t* row = picture->ScanLine(y);
      for (std::size_t i = 0; i < picture->RowBytes(); ++i) row[i] = std::uint8_t(100 + row[i] % 8);
    }
  }
  const std::size_t rgb_raw = 200 * (1 + 900), indexed_raw = 200 * (1 + 300);
  for (const auto& [level, redundant_level, palette_level] :
       {std::tuple{0, 6, 6}, std::tuple{6, 0, 6}, std::tuple{6, 6, 0}}) {
    PngWriteOptions options;
    options.level = level;
    options.redundant_level = redundant_level;
    options.palette_level = palette_level;
    PngWriter writer(options);
    for (const Bitmap* picture : {&flat, &noise, &indexed}) {
      VectorSink sink;
      writer.Write(*picture, sink);
      const bool stored = picture == &flat    ? redundant_level == 0
                          : picture == &noise ? level == 0
                                              : palette_level == 0;
      const std::size_t raw = picture == &indexed ? indexed_raw : rgb_raw;
      EXPECT_EQ(ReadChunks(sink.bytes).stream.size() > raw, stored)
          << level << redundant_level << palette_level << " picture " << (picture - &flat);
    }
  }
}

// A sink that records what it was told to expect.
struct ExpectingSink : VectorSink {
  void Expect(std::size_t size) override {
    expected.push_back(size);
    VectorSink::Expect(size);
  }
  std::vector<std::size_t> expected;
};

// WriteAndClear writes the same file as Write and says its size up front; it frees a
// picture too large to keep as soon as the rows are filtered, and leaves a small one.
TEST(PngWriter, WriteAndClearWritesTheSameFileAndFreesOnlyLargePictures) {
  // 2400 x 2400 RGB is 17.3 MB, beyond what a writer keeps.
  for (const auto& [width, height, format, freed] :
       {std::tuple{2400, 2400, 24, true}, std::tuple{300, 200, 24, false},
        std::tuple{300, 200, 8, false}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const Bitmap original = Picture(width, height, format, format == 8 ? 256 : 0);
    PngWriter writer;
    VectorSink kept;
    writer.Write(original, kept);

    Bitmap picture = original;
    ExpectingSink cleared;
    writer.WriteAndClear(picture, cleared);
    EXPECT_EQ(cleared.bytes, kept.bytes);
    EXPECT_EQ(cleared.expected, std::vector<std::size_t>{kept.bytes.size()});
    EXPECT_EQ(picture.Width() == 0, freed);
  }
}

// Pictures whose filtered rows pass what is compressed whole go through zlib a row at a
// time: whole chunks with right checksums, the same pixels and transparency read back,
// and the same file from WriteAndClear, which frees a large picture.
TEST(PngWriter, LargePicturesAreCompressedARowAtATime) {
  PngWriteOptions row_by_row;
  row_by_row.whole_up_to = 0;
  PngWriter writer(row_by_row);
  PngCodec reader;
  std::vector<Case> cases = Cases();
  cases.push_back({"large_cleared", Picture(2400, 2400, 32), "RGB", "none"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VectorSink sink;
    writer.Write(c.picture, sink);
    const auto& png = sink.bytes;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
      const std::uint32_t length = Be32(&png[at]);
      ASSERT_LE(at + 12 + length, png.size());
      EXPECT_LE(length, 65535u);
      EXPECT_EQ(Be32(&png[at + 8 + length]), crc32(0, &png[at + 4], length + 4));
      at += 12 + length;
    }
    EXPECT_EQ(at, png.size());
    Bitmap back;
    reader.Decode(png.data(), png.size(), back);
    EXPECT_EQ(ExpectedRgb(back), ExpectedRgb(c.picture));
    EXPECT_EQ(back.Transparent, c.picture.Transparent);

    Bitmap picture = c.picture;
    VectorSink cleared;
    writer.WriteAndClear(picture, cleared);
    EXPECT_EQ(cleared.bytes, png);
    EXPECT_EQ(picture.Width() == 0, c.name == "large_cleared");
  }
}

TEST(PngWriter, EveryFilterAndLevelReadsBackTheSamePixels) {
  const Bitmap rgb = Picture(40, 30, 24);
  const Bitmap indexed = Picture(40, 30, 8, 256);
  PngCodec reader;
  for (PngFilter filter : {PngFilter::kNone, PngFilter::kSub, PngFilter::kUp, PngFilter::kAverage,
                           PngFilter::kPaeth, PngFilter::kAdaptive, PngFilter::kNoneUpForRepeats}) {
    for (int level : {1, 6, 12}) {
      SCOPED_TRACE(std::to_string(int(filter)) + " level " + std::to_string(level));
      PngWriteOptions options;
      options.level = options.redundant_level = options.palette_level = level;
      options.rgb_filter = options.palette_filter = filter;
      PngWriter writer(options);
      for (const Bitmap* picture : {&rgb, &indexed}) {
        VectorSink sink;
        writer.Write(*picture, sink);
        Bitmap back;
        reader.Decode(sink.bytes.data(), sink.bytes.size(), back);
        EXPECT_EQ(ExpectedRgb(back), ExpectedRgb(*picture));
      }
    }
  }
}

}  // namespace
}  // namespace kestrello
