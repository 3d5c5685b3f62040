#include "profiles/GamesList.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/FileError.h"
#include "support/ChildProcess.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class GamesListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "games-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "profiles.dat").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Put(const Bytes& bytes) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Get() const {
    std::ifstream in(path_, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::string path_;
};

void PutText(Bytes& rec, std::size_t at, std::uint8_t length, const std::string& chars) {
  rec[at] = length;
  std::memcpy(rec.data() + at + 1, chars.data(), chars.size());
}

void PutInt(Bytes& rec, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) rec[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A record as another writer could have left it: texts at their offsets, junk behind them.
Bytes HandBuiltRecord() {
  Bytes rec(kProfileRecordSize, 0xEE);
  PutText(rec, 0, 4, "Doom");
  PutText(rec, 51, 13, "C:/g/doom.exe");
  rec[307] = 2;  // TGA
  rec[308] = 3;  // PNG
  rec[309] = 1;  // GameRunning
  rec[310] = 1;  // AutoConvert
  rec[311] = 1;  // Converting
  rec[312] = 0;
  rec[313] = 7;  // KeepOriginal, any non-zero byte
  rec[314] = 1;
  rec[315] = 0x55;  // filler
  PutInt(rec, 316, 800);
  PutInt(rec, 320, 0xFFFFFFFF);  // -1
  PutInt(rec, 324, 0x01020304);
  PutText(rec, 328, 4, "/in/");
  PutText(rec, 584, 5, "/out/");
  PutText(rec, 840, 6, "%dd%/x");
  return rec;
}

TEST_F(GamesListTest, ReadsTheRecordFieldByField) {
  Put(HandBuiltRecord());
  GamesList list;
  list.LoadFromFile(path_);
  ASSERT_EQ(list.Count(), 1);
  TGameProfile p = list.GetProfile(0);
  EXPECT_EQ(p.GameName.str(), "Doom");
  EXPECT_EQ(p.ExeFile.str(), "C:/g/doom.exe");
  EXPECT_EQ(p.InputFormat, PictureFormat::kTga);
  EXPECT_EQ(p.OutputFormat, PictureFormat::kPng);
  EXPECT_EQ(p.GameRunning, 0);
  EXPECT_EQ(p.Converting, 0);
  EXPECT_EQ(p.AutoConvert, 1);
  EXPECT_EQ(p.ResizeImages, 0);
  EXPECT_EQ(p.KeepOriginal, 7);
  EXPECT_EQ(p.UseDirMask, 1);
  EXPECT_EQ(p.ResizeWidth, 800);
  EXPECT_EQ(p.ResizeHeight, -1);
  EXPECT_EQ(p.JpegQuality, 0x01020304);
  EXPECT_EQ(p.InputFolder.str(), "/in/");
  EXPECT_EQ(p.OutputFolder.str(), "/out/");
  EXPECT_EQ(p.DirMask.str(), "%dd%/x");

  // Written back: the same meaningful bytes, the run-time flags cleared, no junk carried.
  list.SaveToFile(path_);
  Bytes expected(kProfileRecordSize, 0);
  PutText(expected, 0, 4, "Doom");
  PutText(expected, 51, 13, "C:/g/doom.exe");
  expected[307] = 2;
  expected[308] = 3;
  expected[310] = 1;
  expected[313] = 7;
  expected[314] = 1;
  PutInt(expected, 316, 800);
  PutInt(expected, 320, 0xFFFFFFFF);
  PutInt(expected, 324, 0x01020304);
  PutText(expected, 328, 4, "/in/");
  PutText(expected, 584, 5, "/out/");
  PutText(expected, 840, 6, "%dd%/x");
  EXPECT_EQ(Get(), expected);
}

TEST_F(GamesListTest, OverlongLengthBytesAreCut) {
  Bytes rec = HandBuiltRecord();
  PutText(rec, 0, 60, std::string(50, 'n'));
  PutText(rec, 840, 200, std::string(75, 'm'));
  PutText(rec, 51, 255, std::string(255, 'e'));
  Put(rec);
  GamesList list;
  list.LoadFromFile(path_);
  TGameProfile p = list.GetProfile(0);
  EXPECT_EQ(p.GameName.Length, 50);
  EXPECT_EQ(p.GameName.str(), std::string(50, 'n'));
  EXPECT_EQ(p.DirMask.Length, 75);
  EXPECT_EQ(p.DirMask.str(), std::string(75, 'm'));
  EXPECT_EQ(p.ExeFile.str(), std::string(255, 'e'));
}

TEST_F(GamesListTest, WholeRecordsOnlyAndOrderKept) {
  Bytes bytes;
  for (const char* name : {"One", "Two"}) {
    Bytes rec = HandBuiltRecord();
    PutText(rec, 0, static_cast<std::uint8_t>(std::strlen(name)), name);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  }
  bytes.resize(bytes.size() + 100, 0x11);
  Put(bytes);
  GamesList list;
  list.LoadFromFile(path_);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetProfile(0).GameName.str(), "One");
  EXPECT_EQ(list.GetProfile(1).GameName.str(), "Two");
  list.SaveToFile(path_);
  EXPECT_EQ(Get().size(), 1832u);
  GamesList again;
  again.LoadFromFile(path_);
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.GetProfile(1).GameName.str(), "Two");
}

TEST_F(GamesListTest, MissingFileOrFolderLoadsEmpty) {
  GamesList list;
  list.AddProfile("x", "", PictureFormat::kBmp, PictureFormat::kJpg, "", "", "", false, false, false, false, 1, 1, 90);
  list.LoadFromFile(path_);
  EXPECT_EQ(list.Count(), 0);
  fs::create_directory(path_);
  list.LoadFromFile(path_);
  EXPECT_EQ(list.Count(), 0);
  list.LoadFromFile((dir_ / "no" / "profiles.dat").string());
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(GamesListTest, EmptyListSavesZeroBytes) {
  GamesList list;
  list.SaveToFile(path_);
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
  list.LoadFromFile(path_);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(GamesListTest, AddProfileCutsTextsAndClearsFlags) {
  GamesList list;
  const std::string folder(300, 'f');
  list.AddProfile(std::string(60, 'g'), "game.exe", PictureFormat::kPng, PictureFormat::kBmp, folder, "/o", std::string(80, 'd'),
                  true, false, true, false, 640, 480, 75);
  TGameProfile p = list.GetProfile(0);
  EXPECT_EQ(p.GameName.str(), std::string(50, 'g'));
  EXPECT_EQ(p.InputFolder.str(), std::string(255, 'f'));
  EXPECT_EQ(p.DirMask.str(), std::string(75, 'd'));
  EXPECT_EQ(p.ExeFile.str(), "game.exe");
  EXPECT_EQ(p.InputFormat, PictureFormat::kPng);
  EXPECT_EQ(p.OutputFormat, PictureFormat::kBmp);
  EXPECT_EQ(p.OutputFolder.str(), "/o");
  EXPECT_EQ(p.AutoConvert, 1);
  EXPECT_EQ(p.ResizeImages, 0);
  EXPECT_EQ(p.KeepOriginal, 1);
  EXPECT_EQ(p.UseDirMask, 0);
  EXPECT_EQ(p.ResizeWidth, 640);
  EXPECT_EQ(p.ResizeHeight, 480);
  EXPECT_EQ(p.JpegQuality, 75);
  EXPECT_EQ(p.GameRunning, 0);
  EXPECT_EQ(p.Converting, 0);
  // A two-byte character across the capacity is left out whole.
  list.AddProfile(std::string(49, 'a') + "\xC3\xA9", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false,
                  false, 0, 0, 0);
  EXPECT_EQ(list.GetProfile(1).GameName.str(), std::string(49, 'a'));
}

TEST_F(GamesListTest, AddRecordClearsRunTimeFlags) {
  TGameProfile in = DecodeProfile(HandBuiltRecord().data());
  in.GameName.Length = 200;
  GamesList list;
  list.AddRecord(in);
  TGameProfile p = list.GetProfile(0);
  EXPECT_EQ(p.GameRunning, 0);
  EXPECT_EQ(p.Converting, 0);
  EXPECT_EQ(p.Filler, 0);
  EXPECT_EQ(p.GameName.Length, 50);
  EXPECT_EQ(p.ExeFile.Chars[13], 0) << "junk behind the text is not copied";
}

TEST_F(GamesListTest, UpdateKeepsRunTimeFlags) {
  GamesList list;
  list.AddProfile("a", "a.exe", PictureFormat::kBmp, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 90);
  list.SetRunning(0, true);
  list.SetConverting(0, true);
  list.UpdateProfile(0, "b", "b.exe", PictureFormat::kTga, PictureFormat::kPng, "/i", "/o", "%dd%", true, true, true, true, 1,
                     2, 3);
  TGameProfile p = list.GetProfile(0);
  EXPECT_EQ(p.GameRunning, 1);
  EXPECT_EQ(p.Converting, 1);
  EXPECT_EQ(p.GameName.str(), "b");
  EXPECT_EQ(p.DirMask.str(), "%dd%");
  EXPECT_EQ(p.JpegQuality, 3);
  list.UpdateProfile(0, "", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
  EXPECT_EQ(list.GetProfile(0).GameName.Length, 0);
  EXPECT_EQ(list.GetProfile(0).GameName.Chars[0], 0) << "old text does not linger";
  list.SetRunning(0, false);
  EXPECT_EQ(list.GetProfile(0).GameRunning, 0);
}

TEST_F(GamesListTest, DeleteMovesLaterProfilesDown) {
  GamesList list;
  for (const char* name : {"a", "b", "c"}) {
    list.AddProfile(name, "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
  }
  list.DeleteProfile(0);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetProfile(0).GameName.str(), "b");
  EXPECT_EQ(list.GetProfile(1).GameName.str(), "c");
  list.SaveToFile(path_);
  EXPECT_EQ(Get().size(), 1832u);
}

TEST_F(GamesListTest, IndexOutOfBounds) {
  GamesList list;
  list.AddProfile("a", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
  const struct {
    int index;
    std::function<void(GamesList&, int)> call;
  } rows[] = {
      {1, [](GamesList& l, int i) { l.GetProfile(i); }},
      {-1, [](GamesList& l, int i) { l.DeleteProfile(i); }},
      {5, [](GamesList& l, int i) { l.SetRunning(i, true); }},
      {1, [](GamesList& l, int i) { l.SetConverting(i, true); }},
      {2, [](GamesList& l, int i) {
         l.UpdateProfile(i, "", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
       }},
  };
  for (const auto& row : rows) {
    try {
      row.call(list, row.index);
      ADD_FAILURE() << "no error for " << row.index;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(row.index) + ")");
    }
  }
  EXPECT_EQ(list.Count(), 1);
}

// The window opens the file for writing too and refuses one the user may not change;
// kestrello-convert only reads it. Checked as an ordinary user, since root opens anything.
TEST_F(GamesListTest, ReadOnlyFileLoadsOnlyForReading) {
  Put(HandBuiltRecord());
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(RunInChild(
                [&] {
                  GamesList list;
                  try {
                    list.LoadFromFile(path_);
                    return 1;
                  } catch (const FileError& e) {
                    if (std::string(e.what()) != "File access denied" ||
                        e.Code() != kFileAccessDenied || list.Count() != 0) {
                      return 2;
                    }
                  }
                  list.LoadFromFile(path_, ProfileFileAccess::kReadOnly);
                  return list.Count() == 1 ? 0 : 3;
                },
                /*as_nobody=*/true),
            0);
}

// A FIFO or a device named profiles.dat is refused with its name, for loading and saving,
// and nothing waits for a writer or reader that never comes.
TEST_F(GamesListTest, FifoOrDeviceIsRefusedWithoutBlocking) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  const std::string link = (dir_ / "device.dat").string();
  fs::create_symlink("/dev/zero", link);
  EXPECT_EQ(RunInChild([&] {
              int refused = 0;
              GamesList list;
              list.AddProfile("Doom", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
              for (const auto& [file, kind] : {std::pair{path_, "a FIFO"}, {link, "a device"}}) {
                const std::string message = file + " is " + kind + ", not a regular file";
                try {
                  GamesList().LoadFromFile(file);
                } catch (const FileError& e) {
                  refused += e.what() == message;
                }
                try {
                  list.SaveToFile(file);
                } catch (const FileError& e) {
                  refused += e.what() == message;
                }
              }
              return refused == 4 ? 0 : 1;
            }),
            0);
  EXPECT_TRUE(fs::is_fifo(path_));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(GamesListTest, FailedSaveLeavesThePreviousFileWhole) {
  GamesList list;
  list.AddProfile("old", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
  list.SaveToFile(path_);
  const Bytes before = Get();
  for (int i = 0; i < 3; ++i) {
    list.AddProfile("new", "", PictureFormat::kJpg, PictureFormat::kJpg, "", "", "", false, false, false, false, 0, 0, 0);
  }

  // Files of this process may not grow past one record: the save fails halfway.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = kProfileRecordSize;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_THROW(list.SaveToFile(path_), FileError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(Get(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "the temporary file is removed";

  if (::geteuid() != 0) {
    ASSERT_EQ(::chmod(dir_.c_str(), 0500), 0);
    EXPECT_THROW(list.SaveToFile(path_), FileError);
    ::chmod(dir_.c_str(), 0700);
    EXPECT_EQ(Get(), before);
  }
}

}  // namespace
}  // namespace kestrello
