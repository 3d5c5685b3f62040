#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>

#include <gtest/gtest.h>

#include "platform/FileError.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    path_ = (dir_ / "target").string();
  }
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  long Entries() const {
    return static_cast<long>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  // The temporary file an open AtomicFile writes: the one hidden entry of `folder` whose
  // name has the pattern's end; "" when there is none.
  static std::string TemporaryIn(const fs::path& folder) {
    std::string found;
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".") && name.size() > 17 &&
          name.compare(name.size() - 17, 11, ".kestrello-") == 0) {
        EXPECT_EQ(found, "") << "more than one";
        found = entry.path().string();
      }
    }
    return found;
  }

  TempDir temp_;
  fs::path dir_;
  std::string path_;
};

TEST_F(AtomicFileTest, CommitReplacesTheTarget) {
  Put("old");
  {
    AtomicFile file(path_);
    // Hidden beside the target, named so that a leftover shows whose it is.
    const std::string temp = fs::path(TemporaryIn(dir_)).filename().string();
    EXPECT_TRUE(temp.starts_with(".target.kestrello-")) << temp;
    EXPECT_TRUE(IsAtomicTemporaryName(temp)) << temp;
    const std::string small = "new ";
    const std::string big(200000, 'b');  // larger than the buffer
    file.Write(small.data(), small.size());
    file.Write(big.data(), big.size());
    file.Write(small.data(), small.size());
    EXPECT_EQ(Get(), "old") << "nothing changes before the commit";
    file.Commit();
    EXPECT_EQ(Get(), small + big + small);
  }
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicFileTest, TheFileHasItsTimeWhenItGetsItsName) {
  AtomicFile file(path_);
  file.Write("x", 1);
  file.SetModificationTime({1000000000, 250});
  file.Commit(false);
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 250);
}

TEST_F(AtomicFileTest, WithoutCommitTheOldFileStays) {
  Put("old");
  {
    AtomicFile file(path_);
    file.Write("new", 3);
  }
  EXPECT_EQ(Get(), "old");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicFileTest, KeepsThePermissionsOfTheFileItReplaces) {
  Put("old");
  ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
  AtomicFile file(path_);
  file.Commit();
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(AtomicFileTest, FailedWriteLeavesTheOldFileWhole) {
  Put("old contents");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  limit.rlim_cur = 1000;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  try {
    AtomicFile file(path_);
    const std::string big(5000, 'x');
    file.Write(big.data(), big.size());
    file.Commit();
    ADD_FAILURE() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
    EXPECT_STREQ(e.what(), "Disk full");
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(Get(), "old contents");
  EXPECT_EQ(Entries(), 1);
}

TEST_F(AtomicFileTest, MissingFolderIsRefusedAtOnce) {
  try {
    AtomicFile file((dir_ / "no" / "target").string());
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Code(), kFileNotFound);
  }
}

TEST_F(AtomicFileTest, RenameFailureRemovesTheTemporaryFile) {
  fs::create_directory(path_);
  fs::create_directory(dir_ / "target" / "inside");  // a non-empty folder cannot be replaced
  std::string temp;
  {
    AtomicFile file(path_);
    temp = TemporaryIn(dir_);
    ASSERT_NE(temp, "");
    file.Write("x", 1);
    EXPECT_THROW(file.Commit(), FileError);
  }
  EXPECT_TRUE(fs::is_directory(path_));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(AtomicFileTest, WritesThroughSymbolicLinksAndKeepsThem) {
  fs::create_directory(dir_ / "synced");
  const fs::path real = dir_ / "synced" / "profiles.dat";
  std::ofstream(real, std::ios::binary) << "old";
  fs::create_symlink("synced/profiles.dat", dir_ / "hop");  // relative, two hops
  fs::create_symlink(dir_ / "hop", path_);
  {
    AtomicFile file(path_);
    EXPECT_NE(TemporaryIn(dir_ / "synced"), "") << "beside the file the links lead to";
    file.Write("new", 3);
    file.Commit();
  }
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_TRUE(fs::is_symlink(dir_ / "hop"));
  EXPECT_EQ(Get(), "new");
  EXPECT_EQ(fs::file_size(real), 3u);
  EXPECT_EQ(Entries(), 3);  // no temporary file left anywhere

  // A link whose target does not exist yet creates that target.
  fs::remove(real);
  AtomicFile created(path_);
  created.Write("made", 4);
  created.Commit();
  EXPECT_TRUE(fs::is_symlink(path_));
  EXPECT_EQ(Get(), "made");

  fs::remove(path_);
  fs::create_symlink("target", path_);  // a loop
  EXPECT_THROW(AtomicFile looped(path_), FileError);
}

TEST_F(AtomicFileTest, PipeWithoutReaderIsRefusedNotWaitedFor) {
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  ::alarm(20);  // a blocked open would hang the test: end it instead
  EXPECT_THROW(AtomicFile file(path_), FileError);
  ::alarm(0);
  EXPECT_TRUE(fs::is_fifo(path_));
}

// Age is the inode's change time: a writer stamps the screenshot's old modification time
// on its file before the rename, so that time says nothing of the file's own age.
TEST_F(AtomicFileTest, RemovesOnlyItsOwnStaleTemporaries) {
  auto put = [&](const std::string& name) {
    std::ofstream(dir_ / name) << "x";
    const timespec when{std::time(nullptr) - 30 * 3600, 0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0);
  };
  put(".shot_017.jpg.kestrello-a8Xk2Q");  // a killed writer's, or a save in progress
  put(".profiles.dat.kestrello-Zz0912");
  put("shot_019.jpg.a8Xk2Q");  // not names of ours
  put(".kestrello-a8Xk2Q");
  put("shot.jpg");
  put(".notes.txt.kestrello-backup");   // of the form, but not of a file we write there
  put(".a.jpg.kestrello-!!!!!!");       // not the form
  put(".theirs.jpg.kestrello-c8Xk2Q");  // another user's
  ASSERT_EQ(::chown((dir_ / ".theirs.jpg.kestrello-c8Xk2Q").c_str(), NobodyUid(), NobodyGid()), 0);
  fs::create_directory(dir_ / ".folder.kestrello-d8Xk2Q");
  fs::create_symlink("shot.jpg", dir_ / ".link.jpg.kestrello-e8Xk2Q");

  auto ours = [](std::string_view target) {
    return target.ends_with(".jpg") || target == "profiles.dat";
  };

  // Changed just now, whatever their modification times say: all stay.
  EXPECT_EQ(RemoveStaleTemporaries(dir_.string(), ours, std::chrono::hours(1)), 0);
  EXPECT_EQ(Entries(), 10);
  // Once old enough, only this user's regular files of the temporary form of our files go.
  EXPECT_EQ(RemoveStaleTemporaries(dir_.string(), ours, std::chrono::seconds(0)), 2);
  EXPECT_EQ(Entries(), 8);
  EXPECT_FALSE(fs::exists(dir_ / ".shot_017.jpg.kestrello-a8Xk2Q"));
  EXPECT_FALSE(fs::exists(dir_ / ".profiles.dat.kestrello-Zz0912"));
  EXPECT_TRUE(fs::exists(dir_ / ".notes.txt.kestrello-backup"));
  EXPECT_TRUE(fs::exists(dir_ / ".a.jpg.kestrello-!!!!!!"));
  EXPECT_TRUE(fs::exists(dir_ / ".theirs.jpg.kestrello-c8Xk2Q"));
  EXPECT_TRUE(fs::is_symlink(dir_ / ".link.jpg.kestrello-e8Xk2Q"));
  EXPECT_EQ(RemoveStaleTemporaries((dir_ / "missing").string(), ours, std::chrono::hours(1)), 0);
}

// The sweeps of the output folders and of the data folder know a temporary file by one
// check: the exact form AtomicFile makes, six letters or digits after the mark.
TEST(AtomicTemporaryTarget, OnlyTheFormAtomicFileMakes) {
  const struct {
    const char* name;
    const char* target;  // nullptr: not a temporary file
  } rows[] = {
      {".shot_017.jpg.kestrello-a8Xk2Q", "shot_017.jpg"},
      {".profiles.dat.kestrello-000000", "profiles.dat"},
      {".a.kestrello-zzzzzz", "a"},
      {".a.kestrello-!!!!!!", nullptr},
      {".a.png.kestrello-a8Xk2", nullptr},
      {".a.png.kestrello-a8Xk2Qz", nullptr},
      {".a.png.kestrello-a8X-2Q", nullptr},
      {".a.png.kestrello-a8X 2Q", nullptr},
      {".a.png.kestrello-a8\xC3\xA9Qz", nullptr},
      {".kestrello-a8Xk2Q", nullptr},
      {"a.png.kestrello-a8Xk2Q", nullptr},
      {"shot_019.jpg.a8Xk2Q", nullptr},
      {".a.png.kestrello_a8Xk2Q", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<std::string_view> target = AtomicTemporaryTarget(row.name);
    EXPECT_EQ(target.has_value(), row.target != nullptr);
    if (target && row.target) {
      EXPECT_EQ(*target, row.target);
    }
    EXPECT_EQ(IsAtomicTemporaryName(row.name), row.target != nullptr);
  }
}

// The temporary name adds 18 bytes to the target's: cut short before its extension, it
// fits wherever the target's name does, and never ends inside a character.
TEST_F(AtomicFileTest, TemporaryNameFitsWheneverTheTargetNameDoes) {
  const std::string two_byte = "\xC3\xA9";  // é
  std::string accented;
  while (accented.size() + 2 <= 250) accented += two_byte;
  const std::string names[] = {
      std::string(233, 'a') + ".png",  // 237: the whole name still fits
      std::string(234, 'b') + ".png",  // 238
      std::string(251, 'c') + ".png",  // 255, the longest a name can be
      accented + ".png",               // 254, cut between characters
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    const std::string target = (dir_ / name).string();
    std::string temp_name;
    {
      AtomicFile file(target);
      temp_name = fs::path(TemporaryIn(dir_)).filename().string();
      file.Write("picture", 7);
      file.Commit();
    }
    EXPECT_LE(temp_name.size(), 255u);
    EXPECT_TRUE(IsAtomicTemporaryName(temp_name));
    const std::string part = temp_name.substr(1, temp_name.size() - 18);
    EXPECT_EQ(AtomicTemporaryTarget(temp_name), part);
    if (name.size() <= 237) {
      EXPECT_EQ(part, name);
    }
    // Cut before the extension, which shows what the leftover would have been.
    ASSERT_TRUE(part.ends_with(".png"));
    const std::string start = part.substr(0, part.size() - 4);
    EXPECT_TRUE(name.starts_with(start));
    // No continuation byte is left without its lead byte.
    EXPECT_NE(static_cast<unsigned char>(name[start.size()]) & 0xC0, 0x80);
    std::ifstream in(target, std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, "picture");
  }
  EXPECT_EQ(Entries(), 4);
}

}  // namespace
}  // namespace kestrello

namespace kestrello {
namespace {

// A device is written through, never replaced by a regular file of the same name.
TEST(AtomicFileDevice, WritesADeviceInPlace) {
  struct stat before {};
  if (::stat("/dev/full", &before) != 0 || !S_ISCHR(before.st_mode)) GTEST_SKIP();
  try {
    AtomicFile file("/dev/full");
    file.Write("x", 1);
    file.Commit();
    FAIL() << "no FileError";
  } catch (const FileError& e) {
    EXPECT_EQ(e.Code(), kDiskFull);
  }
  struct stat after {};
  ASSERT_EQ(::stat("/dev/full", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
}

}  // namespace
}  // namespace kestrello
