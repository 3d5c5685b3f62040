#include "platform/SingleInstance.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

// As the program decides: it starts unless another copy holds a lock or it holds none.
bool MayStart(const SingleInstance& lock) { return !lock.AlreadyRunning() && !lock.NoLock(); }

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    data_ = dir_ + "/data";
    run_ = dir_ + "/run";
    other_run_ = dir_ + "/run2";
    for (const auto& d : {data_, run_, other_run_}) fs::create_directory(d);
  }

  // A child process that takes the locks and waits to be killed.
  pid_t StartHolder(const std::string& data, const std::string& runtime) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      SingleInstance lock(data, runtime);
      char ok = MayStart(lock) ? '1' : '0';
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

  TempDir temp_;
  std::string dir_, data_, run_, other_run_;
};

TEST_F(SingleInstanceTest, SecondCopySeesTheFirstUntilItDies) {
  pid_t holder = StartHolder(data_, run_);
  ASSERT_GT(holder, 0);
  {
    SingleInstance second(data_, run_);
    EXPECT_TRUE(second.AlreadyRunning());
    EXPECT_FALSE(MayStart(second));
    EXPECT_FALSE(second.Holding());
  }
  Stop(holder);  // killed without any clean-up
  SingleInstance next(data_, run_);
  EXPECT_FALSE(next.AlreadyRunning());
  EXPECT_TRUE(MayStart(next));
  EXPECT_TRUE(next.HoldingDataFolder());
  EXPECT_EQ(next.Problem(), "");
}

// Over one data folder a second copy is refused whatever its runtime folder (ssh, cron,
// another session); copies over other data folders still meet at the runtime lock.
TEST_F(SingleInstanceTest, DataFolderLockHoldsWhateverTheRuntimeFolder) {
  pid_t holder = StartHolder(data_, run_);
  ASSERT_GT(holder, 0);
  EXPECT_TRUE(SingleInstance(data_, other_run_).AlreadyRunning());
  // No runtime folder at all.
  EXPECT_TRUE(SingleInstance(data_, dir_ + "/missing").AlreadyRunning());
  // The lock file in the runtime folder replaced by a link.
  const std::string planted = dir_ + "/run3";
  fs::create_directory(planted);
  EXPECT_EQ(::symlink("/etc/passwd", (planted + "/KESTRELLOBETA").c_str()), 0);
  EXPECT_TRUE(SingleInstance(data_, planted).AlreadyRunning());
  const std::string other_data = dir_ + "/data2";
  fs::create_directory(other_data);
  EXPECT_TRUE(SingleInstance(other_data, run_).AlreadyRunning());
  Stop(holder);
}

TEST_F(SingleInstanceTest, ReleasedWhenDestroyed) {
  {
    SingleInstance first(data_, run_);
    ASSERT_TRUE(MayStart(first));
    SingleInstance other_name("", run_, "OTHER");
    EXPECT_FALSE(other_name.AlreadyRunning());
  }
  SingleInstance again(data_, run_);
  EXPECT_TRUE(MayStart(again));
}

// One lock is enough to start; with none the copy cannot know it is alone, says why and
// does not start.
TEST_F(SingleInstanceTest, FailsClosedWhenNoLockCanBeTaken) {
  ASSERT_EQ(::symlink("/etc/passwd", (run_ + "/KESTRELLOBETA").c_str()), 0);
  {
    SingleInstance runtime_planted(data_, run_);
    EXPECT_TRUE(MayStart(runtime_planted));
    EXPECT_NE(runtime_planted.Problem().find(run_ + "/KESTRELLOBETA"), std::string::npos);
  }
  {
    SingleInstance no_data_lock(dir_ + "/missing", other_run_);
    EXPECT_TRUE(MayStart(no_data_lock));
    EXPECT_FALSE(no_data_lock.HoldingDataFolder());
  }
  SingleInstance none(dir_ + "/missing", run_);
  EXPECT_FALSE(none.AlreadyRunning());
  EXPECT_FALSE(MayStart(none));
  EXPECT_TRUE(none.NoLock());
  EXPECT_NE(none.Problem().find(run_ + "/KESTRELLOBETA"), std::string::npos) << none.Problem();
  EXPECT_NE(none.Problem().find(dir_ + "/missing/.kestrello.lock: File not found"),
            std::string::npos)
      << none.Problem();
  // A FIFO in place of the lock file neither blocks nor counts.
  const std::string fifo_data = dir_ + "/fifo";
  fs::create_directory(fifo_data);
  ASSERT_EQ(::mkfifo((fifo_data + "/.kestrello.lock").c_str(), 0600), 0);
  EXPECT_TRUE(SingleInstance(fifo_data, run_).NoLock());
}

// A data folder the user may not write to still takes the lock on the file already there.
TEST_F(SingleInstanceTest, ReadOnlyDataFolderStillLocks) {
  { SingleInstance create(data_, run_); }
  ASSERT_EQ(::chmod(data_.c_str(), 0555), 0);
  ASSERT_EQ(::chmod((data_ + "/.kestrello.lock").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(RunInChild([&] { return MayStart(SingleInstance(data_, "/nonexistent")) ? 0 : 1; },
                       /*as_nobody=*/true),
            0);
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
