/*
 * Tests ScreenshotReader against real files on disk. After Open and ReadHead, every kind of read
 * (Read, Skip, ReadPieces) must give the file from byte 0 onward, and ReadBmp through the reader
 * must match DecodeBmp on the same bytes in memory. Finish or ReadWhole must refuse a file that
 * grew, shrank or was rewritten after Open. The calls run in the order Open, then ReadHead or
 * ReadWhole, then any reads, then Finish, and one reader can be opened again on a new file. Open
 * also turns away pipes, folders and missing paths, each with its own outcome or reason.
 */
#include "convert/ScreenshotReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "ConvertTest_support.h"
#include "picture/BmpFile.h"

namespace kestrello {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Truncates first, so each call leaves exactly these bytes, even when the file was longer before.
void WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Seeded, so every run writes the same content and a failing case can be repeated.
Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes out(size);
  for (std::uint8_t& b : out) b = std::uint8_t(random());
  return out;
}

// Reads the rest of the file in turns of every kind: small reads from the block read
// ahead, large ones straight into place, skips, and pieces (more than one system call
// takes). The bytes skipped read as 0.
Bytes ReadInEveryWay(ScreenshotReader& file) {
  Bytes out;
  std::size_t turn = 0;
  for (;;) {
    const std::size_t at = out.size();
    std::size_t got = 0;
    // The turns cycle through 100, 300000, 999 and 115500 bytes, so small reads, reads larger than
    // any read-ahead block, skips and scattered reads all meet the file at shifting offsets.
    switch (turn++ % 4) {
      case 0:
        out.resize(at + 100);
        got = file.Read(out.data() + at, 100);
        break;
      case 1:
        out.resize(at + 300000);
        got = file.Read(out.data() + at, 300000);
        break;
      case 2:
        out.resize(at + 999);
        got = file.Skip(999);
        // Zeroes only the bytes actually skipped; the resize at the end then drops the rest.
        std::memset(out.data() + at, 0, got);
        break;
      default: {
        std::vector<std::span<std::uint8_t>> pieces;
        out.resize(at + 1500 * 77);
        for (std::size_t k = 0; k < 1500; ++k) pieces.push_back({out.data() + at + k * 77, 77});
        got = file.ReadPieces(pieces);
        break;
      }
    }
    out.resize(at + got);
    // A turn that gets nothing marks the end of the file; a turn that gets only some bytes does
    // not stop the loop.
    if (got == 0) return out;
  }
}

// The file as ReadInEveryWay gives it: the bytes of every skip, each fourth turn from the
// third, read as 0.
Bytes WithSkipsZeroed(Bytes bytes) {
  // Must match the turn lengths and their order in ReadInEveryWay, or the zeroed ranges fall in
  // the wrong places.
  constexpr std::size_t kTurns[] = {100, 300000, 999, 1500 * 77};
  std::size_t at = 0;
  for (std::size_t turn = 0; at < bytes.size(); ++turn) {
    const std::size_t length = kTurns[turn % 4];
    // The last turn is clipped to the file's size. With 1300000 bytes, the ranges are 0..100 read,
    // 100..300100 read, 300100..301099 zeroed and 301099..416599 read, and the cycle then repeats
    // from 416599.
    const std::size_t end = std::min(bytes.size(), at + length);
    if (turn % 4 == 2) {
      std::fill(bytes.begin() + std::ptrdiff_t(at), bytes.begin() + std::ptrdiff_t(end), 0);
    }
    at = end;
  }
  return bytes;
}

TEST(ScreenshotReader, GivesTheFileFromItsFirstByteWhateverItsHeadHolds) {
  TempDir dir;
  const std::string path = dir.Path() + "/shot.bmp";
  const Bytes bytes = RandomBytes(1'300'000, 3);
  WriteFile(path, bytes);
  // The heads cover empty, one byte, small, large, exactly the whole file and one byte past it;
  // the last two check that the head is capped at the file's size.
  for (const std::size_t head : {std::size_t{0}, std::size_t{1}, std::size_t{2048},
                                 std::size_t{64} << 10, bytes.size(), bytes.size() + 1}) {
    SCOPED_TRACE(head);
    ScreenshotReader file;
    ASSERT_EQ(file.Open(path), ScreenshotReadOutcome::kRead);
    EXPECT_EQ(file.Size(), bytes.size());
    ASSERT_EQ(file.ReadHead(head), ScreenshotReadOutcome::kRead);
    // The head holds the first min(head, size) bytes of the file.
    ASSERT_EQ(file.Bytes().size(), std::min(head, bytes.size()));
    EXPECT_TRUE(std::equal(file.Bytes().begin(), file.Bytes().end(), bytes.begin()));
    // The later reads start again at byte 0, not after the head, so the whole file comes back
    // whatever the head held.
    EXPECT_EQ(ReadInEveryWay(file), WithSkipsZeroed(bytes));
    // The file was not touched, so Finish accepts the reading.
    EXPECT_EQ(file.Finish(), ScreenshotReadOutcome::kRead);
  }
  ScreenshotReader whole;
  ASSERT_EQ(whole.Open(path), ScreenshotReadOutcome::kRead);
  // ReadWhole needs no ReadHead; Bytes then holds the entire file.
  ASSERT_EQ(whole.ReadWhole(), ScreenshotReadOutcome::kRead);
  EXPECT_TRUE(std::equal(whole.Bytes().begin(), whole.Bytes().end(), bytes.begin(), bytes.end()));
}

// BMP files of every depth, bottom-up and top-down, whole and cut short, read through the
// reader with heads of several sizes: the same picture, and the same answer to whether it
// is whole, as from the file's bytes in memory.
TEST(ScreenshotReader, ABmpReadFromTheFileIsTheBmpReadFromMemory) {
  TempDir dir;
  const std::string path = dir.Path() + "/shot.bmp";
  std::mt19937 random(5);
  for (const int bpp : {1, 4, 8, 16, 24, 32}) {
    Bitmap original;
    original.Reset(301, 1300, bpp);
    // Paletted depths need 2^bpp entries. One colour is enough, because only the row bytes are
    // compared.
    if (bpp <= 8) {
      original.SetPalette(std::vector<PaletteEntry>(std::size_t{1} << bpp, {9, 8, 7, 0}));
    }
    for (int y = 0; y < original.Height(); ++y) {
      std::uint8_t* row = original.ScanLine(y);
      for (std::size_t i = 0; i < original.RowBytes(); ++i) row[i] = std::uint8_t(random());
    }
    VectorSink encoded;
    EncodeBmp(original, encoded);
    Bytes top_down = encoded.bytes;  // the same rows stored top row first
    // The BMP standard keeps the pixel data offset at byte 10. Only its low two bytes are read,
    // which is enough for an offset below 65536.
    const std::size_t offset = top_down[10] | std::size_t(top_down[11]) << 8;
    const std::size_t stride = original.Stride();
    // A negative height marks a top-down BMP. Its two's-complement bits are written little-endian
    // into the height field at byte 22.
    const std::uint32_t height = std::uint32_t(-original.Height());
    for (int k = 0; k < 4; ++k) top_down[22 + std::size_t(k)] = std::uint8_t(height >> (8 * k));
    for (int y = 0; y < original.Height(); ++y) {
      // Stores row y at position y, top row first, rewriting in place the rows EncodeBmp stored
      // bottom-up.
      std::memcpy(top_down.data() + offset + std::size_t(y) * stride, original.ScanLine(y), stride);
    }
    for (const Bytes* whole : {&encoded.bytes, &top_down}) {
      // Each encoding is tried whole, cut to just over half, and cut to 3000 bytes, so the reader
      // meets both complete and short files.
      for (const std::size_t keep : {whole->size(), whole->size() / 2 + 1, std::size_t{3000}}) {
        SCOPED_TRACE("bpp " + std::to_string(bpp) + (whole == &top_down ? " top-down" : "") +
                     ", bytes " + std::to_string(keep));
        const Bytes bytes(whole->begin(), whole->begin() + std::ptrdiff_t(keep));
        WriteFile(path, bytes);
        Bitmap expected;
        // DecodeBmp's result says whether the bytes held the whole picture; ReadBmp must give the
        // same answer for the same bytes.
        const bool expected_whole = DecodeBmp(bytes.data(), bytes.size(), expected);
        for (const std::size_t head : {std::size_t{0}, std::size_t{100}, std::size_t{64} << 10}) {
          ScreenshotReader file;
          ASSERT_EQ(file.Open(path), ScreenshotReadOutcome::kRead);
          ASSERT_EQ(file.ReadHead(head), ScreenshotReadOutcome::kRead);
          Bitmap read;
          EXPECT_EQ(ReadBmp(file, read), expected_whole);
          EXPECT_EQ(file.Finish(), ScreenshotReadOutcome::kRead);
          // Even a cut file must give as many rows as the in-memory decode, with the same bytes in
          // each.
          ASSERT_EQ(read.Height(), expected.Height());
          for (int y = 0; y < read.Height(); ++y) {
            ASSERT_EQ(0, std::memcmp(read.ScanLine(y), expected.ScanLine(y), read.Stride()))
                << "head " << head << ", row " << y;
          }
        }
      }
    }
  }
}

// A file that grows, shrinks or is rewritten between the open and the end of the reading
// is refused with the reason, so the pass leaves it for later.
TEST(ScreenshotReader, RefusesAFileThatChangedWhileItWasRead) {
  TempDir dir;
  const std::string path = dir.Path() + "/shot.tga";
  const Bytes bytes = RandomBytes(200'000, 9);
  struct Case {
    const char* name;
    std::function<void()> change;
    const char* reason;
  };
  const Case cases[] = {
      {"grew", [&] { std::ofstream(path, std::ios::binary | std::ios::app).put('x'); }, "it grew"},
      {"shrank", [&] { std::filesystem::resize_file(path, 1000); }, "it shrank"},
      {"rewritten",
       [&] {
         // The new content has the same size, so only the modification time set below can show the
         // change.
         WriteFile(path, RandomBytes(bytes.size(), 10));
         const timeval later[2] = {{2'000'000'000, 0}, {2'000'000'000, 0}};
         ::utimes(path.c_str(), later);
       },
       "it changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(path, bytes);
    ScreenshotReader file;
    ASSERT_EQ(file.Open(path), ScreenshotReadOutcome::kRead);
    // The change comes after the head has been read, so the reader must notice it partway through.
    ASSERT_EQ(file.ReadHead(1000), ScreenshotReadOutcome::kRead);
    c.change();
    Bytes rest(bytes.size());
    // Reads as much as is left; with the shrunken file this gets fewer bytes. Either way, the
    // refusal comes from Finish.
    file.Read(rest.data(), rest.size());
    EXPECT_EQ(file.Finish(), ScreenshotReadOutcome::kRefused);
    // The reason joins what happened, the fixed phrase and kStillBeingWrittenHint.
    EXPECT_EQ(file.Reason(), std::string(c.reason) + " while it was read" + kStillBeingWrittenHint);

    // Restores the original bytes before the same reader is opened again, so each case starts from
    // the same file.
    WriteFile(path, bytes);
    ASSERT_EQ(file.Open(path), ScreenshotReadOutcome::kRead);
    c.change();
    // The change here comes right after Open, with nothing read yet, and ReadWhole must still
    // refuse.
    EXPECT_EQ(file.ReadWhole(), ScreenshotReadOutcome::kRefused);
    EXPECT_NE(file.Reason().find("while it was read"), std::string::npos) << file.Reason();
  }
}

TEST(ScreenshotReader, OpensOnlyRegularFiles) {
  TempDir dir;
  const std::string fifo = dir.Path() + "/pipe.bmp";
  // Makes a named pipe that carries a picture's file extension, so Open must look at the path's
  // type, not its name.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ScreenshotReader file;
  EXPECT_EQ(file.Open(fifo), ScreenshotReadOutcome::kRefused);
  EXPECT_EQ(file.Reason(), "it is a pipe, not a file");
  EXPECT_EQ(file.Open(dir.Path()), ScreenshotReadOutcome::kRefused);
  EXPECT_EQ(file.Reason(), "it is a folder, not a file");
  // A missing path is kVanished, not kRefused.
  EXPECT_EQ(file.Open(dir.Path() + "/gone.bmp"), ScreenshotReadOutcome::kVanished);
}

}  // namespace
}  // namespace kestrello
