#include "platform/AtomicFile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(file.TempPath().rfind(path_ + ".", 0), 0u) << "temporary file beside the target";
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
