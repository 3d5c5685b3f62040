#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/FileError.h"
#include "picture/Targa.h"

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::string kId = std::string("Quillfern(OAK-TIDE) produced this TARGA file!") + '\x1A';

Bytes Header(int mode, int width, int height) {
  Bytes h{46, std::uint8_t(mode == 1 ? 1 : 0), std::uint8_t(mode), 0, 0,
          0, std::uint8_t(mode == 1 ? 1 : 0), 24, 0, 0, 0, 0,
          std::uint8_t(width & 255), std::uint8_t(width >> 8), std::uint8_t(height & 255),
          std::uint8_t(height >> 8), std::uint8_t(mode == 1 ? 8 : 24), 32};
  h.resize(64);
  std::copy(kId.begin(), kId.end(), h.begin() + 18);
  return h;
}

Bytes Save(const Bitmap& bitmap, int mode) {
  VectorSink sink;
  SaveTga(sink, bitmap, mode);
  return sink.bytes;
}

Bytes Tail(const Bytes& file, std::size_t from) { return Bytes(file.begin() + long(from), file.end()); }

Bitmap Make(int width, int height, int depth, const Bytes& rows, std::vector<PaletteEntry> palette = {}) {
  Bitmap bitmap;
  bitmap.Reset(width, height, depth);
  bitmap.SetPalette(std::move(palette));
  const std::size_t row = bitmap.RowBytes();
  for (int y = 0; y < height; ++y) {
    std::copy_n(rows.begin() + long(row * std::size_t(y)), row, bitmap.ScanLine(y));
  }
  return bitmap;
}

TEST(TgaWriter, OneByOneInModeTwoIs67Bytes) {
  const Bytes file = Save(Make(1, 1, 24, {1, 2, 3}), 2);
  Bytes expected = Header(2, 1, 1);
  expected.insert(expected.end(), {1, 2, 3});
  EXPECT_EQ(file, expected);
  EXPECT_EQ(file.size(), 67u);
}

TEST(TgaWriter, ModeTwoWritesTopRowFirst) {
  const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Bytes file = Save(Make(2, 2, 24, pixels), 2);
  ASSERT_EQ(file.size(), 76u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 64), Header(2, 2, 2));
  EXPECT_EQ(Tail(file, 64), pixels);
}

TEST(TgaWriter, ModeTwoPaletteColoursPassSixBits) {
  // Red 255, green 128, blue 3 becomes blue 0, green 129, red 255.
  const Bitmap bitmap = Make(2, 1, 8, {1, 0}, {{0, 0, 0, 0}, {255, 128, 3, 0}});
  EXPECT_EQ(Tail(Save(bitmap, 2), 64), (Bytes{0, 129, 255, 0, 0, 0}));
}

TEST(TgaWriter, OneBitRedAndYellowInBothModes) {
  const Bitmap bitmap = Make(3, 1, 1, {0x40}, {{255, 0, 0, 0}, {255, 255, 0, 0}});
  EXPECT_EQ(Tail(Save(bitmap, 2), 64), (Bytes{0, 0, 0, 255, 255, 255, 0, 0, 0}));

  const Bytes file = Save(bitmap, 1);
  ASSERT_EQ(file.size(), 832u + 3);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 64), Header(1, 3, 1));
  Bytes map(768, 0);
  map[2] = 255;                    // entry 0: blue 0, green 0, red 255
  map[4] = 255, map[5] = 255;      // entry 1: blue 0, green 255, red 255
  EXPECT_EQ(Bytes(file.begin() + 64, file.begin() + 832), map);
  EXPECT_EQ(Tail(file, 832), (Bytes{0, 1, 0}));
}

TEST(TgaWriter, FourBitPixelsLeftHalfFirst) {
  std::vector<PaletteEntry> palette(16);
  palette[1] = {4, 8, 12, 0};
  palette[2] = {16, 20, 24, 0};
  palette[3] = {255, 255, 255, 0};
  const Bitmap bitmap = Make(3, 1, 4, {0x12, 0x30}, palette);
  EXPECT_EQ(Tail(Save(bitmap, 1), 832), (Bytes{1, 2, 3}));
  EXPECT_EQ(Tail(Save(bitmap, 2), 64), (Bytes{12, 8, 4, 24, 20, 16, 255, 255, 255}));
}

TEST(TgaWriter, ModeOneEightBitCopiesIndices) {
  const Bitmap bitmap = Make(3, 2, 8, {0, 1, 2, 200, 7, 9});
  EXPECT_EQ(Tail(Save(bitmap, 1), 832), (Bytes{0, 1, 2, 200, 7, 9}));
}

TEST(TgaWriter, ModeOneTrueColourTakesNearestPaletteEntry) {
  // Entries as written: 0 black, 1 red 255, 2 green 129, 3 a copy of entry 1.
  const std::vector<PaletteEntry> palette{{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 128, 0, 0}, {255, 0, 0, 0}};
  struct Case {
    const char* name;
    int depth;
    Bytes pixel;  // as the bitmap stores it
    std::uint8_t expected;
  };
  const Case cases[] = {
      {"exact red", 24, {0, 0, 255}, 1},
      {"dark grey is black", 24, {30, 30, 30}, 0},
      {"near green", 24, {20, 120, 10}, 2},
      {"tie goes to the lower index", 24, {0, 0, 128}, 1},
      {"32-bit", 32, {0, 140, 0, 99}, 2},
      {"16-bit 5-5-5 red", 16, {0x00, 0x7C}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bitmap bitmap = Make(1, 1, c.depth, c.pixel, palette);
    EXPECT_EQ(Tail(Save(bitmap, 1), 832), Bytes{c.expected});
  }
}

TEST(TgaWriter, ModeTwoSixteenAndThirtyTwoBitsKeepTrueColours) {
  EXPECT_EQ(Tail(Save(Make(2, 1, 32, {1, 2, 3, 4, 5, 6, 7, 8}), 2), 64), (Bytes{1, 2, 3, 5, 6, 7}));
  EXPECT_EQ(Tail(Save(Make(1, 1, 16, {0x1F, 0x7C}), 2), 64), (Bytes{255, 0, 255}));
}

TEST(TgaWriter, RefusesWhatTheHeaderCannotHold) {
  Bitmap wide;
  wide.Reset(65536, 1, 8);
  VectorSink sink;
  EXPECT_THROW(SaveTga(sink, wide, 2), PictureError);
  EXPECT_TRUE(sink.bytes.empty());
  EXPECT_THROW(SaveTga(sink, Make(1, 1, 24, {0, 0, 0}), 3), std::invalid_argument);
}

class TgaWriterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("tga_writer_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  static Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path dir_;
};

TEST_F(TgaWriterFileTest, OverwritingALongerFileReplacesIt) {
  const auto path = dir_ / "shot.tga";
  std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
  const Bitmap bitmap = Make(1, 1, 24, {1, 2, 3});
  SaveTga(path.string(), bitmap, 2);
  EXPECT_EQ(ReadAll(path), Save(bitmap, 2));
}

TEST_F(TgaWriterFileTest, WideRowsRoundTripWhole) {
  const int width = 30000;
  Bytes pixels;
  for (int i = 0; i < width * 2 * 3; ++i) pixels.push_back(std::uint8_t(i * 7 + i / 251));
  const Bitmap bitmap = Make(width, 2, 24, pixels);
  const auto path = dir_ / "wide.tga";
  SaveTga(path.string(), bitmap, 2);
  EXPECT_EQ(std::filesystem::file_size(path), 64u + std::uint64_t(width) * 2 * 3);
  Bitmap back;
  LoadTga(path.string(), back);
  ASSERT_EQ(back.Width(), width);
  EXPECT_EQ(Bytes(back.ScanLine(0), back.ScanLine(0) + width * 3), Bytes(pixels.begin(), pixels.begin() + width * 3));
  EXPECT_EQ(Bytes(back.ScanLine(1), back.ScanLine(1) + width * 3), Bytes(pixels.begin() + width * 3, pixels.end()));
}

TEST_F(TgaWriterFileTest, ModeOneRoundTripKeepsIndicesAndSixBitColours) {
  const Bitmap bitmap = Make(2, 2, 8, {0, 1, 1, 0}, {{255, 128, 3, 0}, {8, 12, 16, 0}});
  const auto path = dir_ / "indexed.tga";
  SaveTga(path.string(), bitmap, 1);
  Bitmap back;
  LoadTga(path.string(), back);
  EXPECT_EQ(back.PixelFormat(), 8);
  EXPECT_EQ(back.Palette()[0], (PaletteEntry{252, 128, 0, 0}));
  EXPECT_EQ(back.Palette()[1], (PaletteEntry{8, 12, 16, 0}));
  EXPECT_EQ(back.ScanLine(0)[1], 1);
  EXPECT_EQ(back.ScanLine(1)[0], 1);
}

TEST_F(TgaWriterFileTest, FileErrorsPropagate) {
  const Bitmap bitmap = Make(1, 1, 24, {1, 2, 3});
  EXPECT_THROW(SaveTga((dir_ / "no" / "such.tga").string(), bitmap, 2), FileError);
  if (std::filesystem::exists("/dev/full")) {
    try {
      SaveTga("/dev/full", bitmap, 2);
      FAIL() << "no FileError";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Code(), kDiskFull);
    }
  }
  Bitmap too_wide;
  too_wide.Reset(70000, 1, 1);
  EXPECT_THROW(SaveTga((dir_ / "wide.tga").string(), too_wide, 2), PictureError);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "wide.tga"));
}

}  // namespace
}  // namespace kestrello
