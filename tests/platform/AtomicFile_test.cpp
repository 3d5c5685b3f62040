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
#include <sstream>

#include <gtest/gtest.h>

#include "platform/FileError.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "atomic-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (dir_ / "target").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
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

  fs::path dir_;
  std::string path_;
};

TEST_F(AtomicFileTest, CommitReplacesTheTarget) {
  Put("old");
  {
    AtomicFile file(path_);
    // Hidden beside the target, named so that a leftover shows whose it is.
    EXPECT_EQ(fs::path(file.TempPath()).parent_path(), dir_);
    EXPECT_TRUE(fs::path(file.TempPath()).filename().string().starts_with(".target.kestrello-"));
    EXPECT_TRUE(IsAtomicTemporaryName(fs::path(file.TempPath()).filename().string()));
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
    temp = file.TempPath();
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
    EXPECT_EQ(fs::path(file.FinalPath()), real);
    EXPECT_EQ(fs::path(file.TempPath()).parent_path(), dir_ / "synced");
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

TEST_F(AtomicFileTest, RemovesOnlyItsOwnStaleTemporaries) {
  auto put = [&](const std::string& name, std::chrono::seconds age) {
    std::ofstream(dir_ / name) << "x";
    const timespec when{std::time(nullptr) - age.count(), 0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, (dir_ / name).c_str(), times, 0);
  };
  using std::chrono::hours;
  using std::chrono::minutes;
  put(".shot_017.jpg.kestrello-a8Xk2Q", hours(2));  // a killed writer's
  put(".profiles.dat.kestrello-Zz0912", hours(30));
  put(".shot_018.jpg.kestrello-b8Xk2Q", minutes(5));  // may be a save in progress
  put("shot_019.jpg.a8Xk2Q", hours(2));               // not a name of ours
  put(".kestrello-a8Xk2Q", hours(2));
  put("shot.jpg", hours(2));
  fs::create_directory(dir_ / ".folder.kestrello-c8Xk2Q");
  EXPECT_EQ(RemoveStaleTemporaries(dir_.string(), hours(1)), 2);
  EXPECT_EQ(Entries(), 5);
  EXPECT_FALSE(fs::exists(dir_ / ".shot_017.jpg.kestrello-a8Xk2Q"));
  EXPECT_TRUE(fs::exists(dir_ / ".shot_018.jpg.kestrello-b8Xk2Q"));
  EXPECT_EQ(RemoveStaleTemporaries((dir_ / "missing").string(), hours(1)), 0);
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
