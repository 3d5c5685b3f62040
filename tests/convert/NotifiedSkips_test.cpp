#include "convert/NotifiedSkips.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ConvertTest_support.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class NotifiedSkipsTest : public ::testing::Test {
 protected:
  std::string Damaged(const std::string& name, const std::string& bytes = "no bitmap") {
    const std::string path = temp_.Path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static std::vector<SkippedScreenshot> Skips(const std::vector<std::string>& paths) {
    std::vector<SkippedScreenshot> skips;
    for (const std::string& p : paths) skips.push_back({p, "Not a bitmap file (no BM signature)"});
    return skips;
  }
  static std::vector<std::string> Files(const std::vector<SkippedScreenshot>& skips) {
    std::vector<std::string> files;
    for (const SkippedScreenshot& s : skips) files.push_back(s.file);
    return files;
  }
  static void SetTime(const std::string& path, std::time_t seconds, long nanoseconds) {
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }

  TempDir temp_;
  std::string state_ = temp_.Path() + "/state/kestrello/notified-skips";
};

// Told once; told again only when the file changed (its size, or its time to the
// nanosecond), and then once more only.
TEST_F(NotifiedSkipsTest, AScreenshotIsAnnouncedOnceUntilItChanges) {
  const std::string a = Damaged("a.bmp");
  const std::string b = Damaged("b.bmp");
  SetTime(a, 1'000'000'000, 5);
  NotifiedSkips skips(state_);
  EXPECT_EQ(Files(skips.TakeNew(Skips({a}))), std::vector<std::string>{a});
  EXPECT_TRUE(skips.TakeNew(Skips({a})).empty());
  EXPECT_EQ(Files(skips.TakeNew(Skips({a, b}))), std::vector<std::string>{b});

  SetTime(a, 1'000'000'000, 6);
  EXPECT_EQ(Files(skips.TakeNew(Skips({a, b}))), std::vector<std::string>{a});
  Damaged("b.bmp", "still no bitmap");
  EXPECT_EQ(Files(skips.TakeNew(Skips({a, b}))), std::vector<std::string>{b});
  EXPECT_TRUE(skips.TakeNew(Skips({a, b})).empty());

  // Gone, then back with the same name: a new file, told of again.
  fs::remove(b);
  EXPECT_TRUE(skips.TakeNew({}).empty());
  Damaged("b.bmp", "still no bitmap");
  EXPECT_EQ(Files(skips.TakeNew(Skips({b}))), std::vector<std::string>{b});

  // What cannot be looked at cannot be recognised later: always told.
  const std::string vanished = temp_.Path() + "/vanished.bmp";
  EXPECT_EQ(Files(skips.TakeNew(Skips({vanished}))), std::vector<std::string>{vanished});
  EXPECT_EQ(Files(skips.TakeNew(Skips({vanished}))), std::vector<std::string>{vanished});
}

// A restart remembers what was told; files since converted or removed are forgotten.
TEST_F(NotifiedSkipsTest, KeptAcrossRunsInItsStateFile) {
  const std::string a = Damaged("a.bmp");
  const std::string odd = Damaged("line\nbreak \\ and space.bmp");
  const std::string gone = Damaged("gone.bmp");
  {
    NotifiedSkips first(state_);
    first.Load();  // no file yet: nothing remembered
    EXPECT_EQ(first.TakeNew(Skips({a, odd, gone})).size(), 3u);
    first.Save();
  }
  ASSERT_TRUE(fs::exists(state_));
  EXPECT_EQ((fs::status(fs::path(state_).parent_path()).permissions() & fs::perms::all),
            fs::perms::owner_all);

  fs::remove(gone);
  NotifiedSkips second(state_);
  second.Load();
  EXPECT_TRUE(second.TakeNew(Skips({a, odd})).empty());
  second.Save();
  std::ifstream in(state_);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("gone.bmp"), std::string::npos) << text.str();

  // A damaged line costs only itself.
  std::ofstream(state_, std::ios::app) << "garbage\n12 x.y /nowhere\n";
  NotifiedSkips third(state_);
  third.Load();
  EXPECT_TRUE(third.TakeNew(Skips({a, odd})).empty());
}

TEST_F(NotifiedSkipsTest, FilesThatCannotBeReadOrWrittenAreNamed) {
  fs::create_directories(temp_.Path() + "/fifo");
  const std::string fifo = temp_.Path() + "/fifo/notified-skips";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  NotifiedSkips pipe(fifo);
  try {
    pipe.Load();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(fifo), std::string::npos) << e.what();
  }

  std::ofstream(temp_.Path() + "/state") << "a file where the folder should be";
  NotifiedSkips blocked(state_);
  EXPECT_THROW(blocked.Load(), FileError);
  blocked.TakeNew(Skips({Damaged("a.bmp")}));
  try {
    blocked.Save();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + state_ + ": ", 0), 0u)
        << e.what();
  }
  // What is in memory still holds.
  EXPECT_TRUE(blocked.TakeNew(Skips({temp_.Path() + "/a.bmp"})).empty());
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A state file over its cap is not read: it is set aside beside it, under a name of its
// own so that one set aside before stays, and the error says where. The list starts anew
// and the next save writes a fresh file. A file at the cap is read.
TEST_F(NotifiedSkipsTest, AFileOverItsCapIsSetAsideNotRead) {
  const std::string a = Damaged("a.bmp");
  fs::create_directories(fs::path(state_).parent_path());
  const std::string over(301, '#');
  std::ofstream(state_, std::ios::binary) << over;
  NotifiedSkips skips(state_, 300);
  try {
    skips.Load();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              state_ + " is larger than 300 bytes, which no list of announced screenshots is; " +
                  "it is set aside as " + state_ + ".too-large");
  }
  EXPECT_EQ(FileText(state_ + ".too-large"), over);
  EXPECT_EQ(skips.TakeNew(Skips({a})).size(), 1u);
  skips.Save();
  EXPECT_NE(FileText(state_).find("a.bmp"), std::string::npos);

  const std::string over_again = "#" + over;
  std::ofstream(state_, std::ios::binary) << over_again;
  EXPECT_THROW(NotifiedSkips(state_, 300).Load(), FileError);
  EXPECT_EQ(FileText(state_ + ".too-large"), over);
  EXPECT_EQ(FileText(state_ + ".too-large.2"), over_again);

  std::ofstream(state_, std::ios::binary) << std::string(299, '#') << '\n';
  NotifiedSkips at_cap(state_, 300);
  EXPECT_NO_THROW(at_cap.Load());
}

// One that cannot be set aside (here its new name would be too long) is left as it is:
// nothing is written over it.
TEST_F(NotifiedSkipsTest, AFileOverItsCapThatCannotBeSetAsideIsLeftAlone) {
  const std::string state = temp_.Path() + "/" + std::string(250, 'n');
  const std::string over(301, '#');
  std::ofstream(state, std::ios::binary) << over;
  NotifiedSkips skips(state, 300);
  try {
    skips.Load();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot be set aside (File name too long)"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(skips.TakeNew(Skips({Damaged("a.bmp")})).size(), 1u);
  skips.Save();
  EXPECT_EQ(FileText(state), over);
}

// What is written stays under the cap: the newest entries, the oldest forgotten.
TEST_F(NotifiedSkipsTest, SavingKeepsTheNewestEntriesThatFit) {
  std::vector<std::string> files;
  for (const char* name : {"1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp"})
    files.push_back(Damaged(name));
  // The header and two lines of about 20 bytes beside the path.
  const std::size_t cap = 80 + 2 * (files[0].size() + 30);
  {
    NotifiedSkips first(state_, cap);
    EXPECT_EQ(first.TakeNew(Skips(files)).size(), 5u);
    first.Save();
  }
  EXPECT_LE(fs::file_size(state_), cap);
  NotifiedSkips second(state_, cap);
  second.Load();
  EXPECT_EQ(Files(second.TakeNew(Skips(files))),
            (std::vector<std::string>{files[0], files[1], files[2]}));
}

}  // namespace
}  // namespace kestrello
