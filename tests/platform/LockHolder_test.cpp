/*
 * Tests LockHolder, which names the process holding a file's lock, together with HeldLock, which
 * takes that lock. A forked child holds the lock while the parent asks about it, and a fake locks
 * list shows which entry is chosen.
 */
#include "platform/LockHolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <fstream>

#include "support/TempDir.h"

namespace kestrello {
namespace {

TEST(LockHolderTest, NamesTheProcessHoldingTheLockAndNoneOnceItIsGone) {
  TempDir dir;
  const std::string path = dir.Path() + "/.lock";
  EXPECT_FALSE(LockHolder(path)) << "no file";
  std::ofstream(path) << "";
  EXPECT_FALSE(LockHolder(path)) << "nobody holds it";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through the pipe whether it got the lock and then waits to be killed, so the
  // lock stays held for as long as the parent checks.
  if (child == 0) {
    HeldLock lock(path);
    const char c = lock.Held() ? 'y' : 'n';
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(LockHolder(path), child);
  EXPECT_FALSE(HeldLock(path).Held()) << "one holder at a time";
  EXPECT_FALSE(LockHolder(dir.Path())) << "another file";

  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Once the child is killed and reaped its lock is gone, and this process can take it.
  EXPECT_FALSE(LockHolder(path));
  HeldLock mine(path);
  EXPECT_TRUE(mine.Held());
  EXPECT_EQ(LockHolder(path), ::getpid());
}

TEST(LockHolderTest, LockListOfAnotherRootIsReadAsItSays) {
  TempDir dir;
  const std::string path = dir.Path() + "/.lock";
  std::ofstream(path) << "";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ofstream(dir.Path() + "/locks") << "1: POSIX  ADVISORY  WRITE 11 " << file << " 0 EOF\n"
                                       << "2: FLOCK  ADVISORY  WRITE 22 " << file << " 0 EOF\n"
                                       << "2: -> FLOCK  ADVISORY  WRITE 33 " << file << " 0 EOF\n";
  // Of the three entries for this file, the FLOCK one's PID is expected, not the POSIX lock's and
  // not the one after '->', which is waiting.
  EXPECT_EQ(LockHolder(path, dir.Path()), 22);
}

}  // namespace
}  // namespace kestrello
