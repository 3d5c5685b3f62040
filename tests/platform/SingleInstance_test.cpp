#include "platform/SingleInstance.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lock-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A child process that takes the lock and waits to be killed.
  pid_t StartHolder() {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      SingleInstance lock("KESTRELLOBETA", dir_);
      char ok = lock.Holding() ? '1' : '0';
      if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    bool held = ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
    if (!held && pid > 0) Stop(pid);
    return held ? pid : -1;
  }
  static void Stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  std::string dir_;
};

TEST_F(SingleInstanceTest, SecondCopySeesTheFirstUntilItDies) {
  pid_t holder = StartHolder();
  ASSERT_GT(holder, 0);
  {
    SingleInstance second("KESTRELLOBETA", dir_);
    EXPECT_TRUE(second.AlreadyRunning());
    EXPECT_FALSE(second.Holding());
  }
  Stop(holder);  // killed without any clean-up
  SingleInstance next("KESTRELLOBETA", dir_);
  EXPECT_FALSE(next.AlreadyRunning());
  EXPECT_TRUE(next.Holding());
}

TEST_F(SingleInstanceTest, ReleasedWhenDestroyed) {
  {
    SingleInstance first("KESTRELLOBETA", dir_);
    ASSERT_TRUE(first.Holding());
    SingleInstance other_name("OTHER", dir_);
    EXPECT_FALSE(other_name.AlreadyRunning());
  }
  SingleInstance again("KESTRELLOBETA", dir_);
  EXPECT_TRUE(again.Holding());
}

TEST_F(SingleInstanceTest, LockThatCannotBeMadeDoesNotStopStartUp) {
  SingleInstance nowhere("KESTRELLOBETA", dir_ + "/missing");
  EXPECT_FALSE(nowhere.AlreadyRunning());
  EXPECT_FALSE(nowhere.Holding());
  // A link planted in place of the lock file is not followed.
  ASSERT_EQ(::symlink("/etc/passwd", (dir_ + "/KESTRELLOBETA").c_str()), 0);
  SingleInstance planted("KESTRELLOBETA", dir_);
  EXPECT_FALSE(planted.AlreadyRunning());
  EXPECT_FALSE(planted.Holding());
}

TEST_F(SingleInstanceTest, DefaultFolderIsTheRuntimeFolder) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  std::string old = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  EXPECT_EQ(SingleInstance::DefaultLockFolder(), dir_);
  ::unsetenv("XDG_RUNTIME_DIR");
  std::string fallback = SingleInstance::DefaultLockFolder();
  if (saved) ::setenv("XDG_RUNTIME_DIR", old.c_str(), 1);
  EXPECT_EQ(fallback, "/tmp/kestrello-" + std::to_string(::geteuid()));
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kestrello
