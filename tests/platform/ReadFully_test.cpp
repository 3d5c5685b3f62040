#include "platform/ReadFully.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kestrello {
namespace {

std::atomic<int> g_signals{0};
void CountSignal(int) { ++g_signals; }

// The state letter of one of this process's threads ('S' while it waits in a read).
char ThreadState(pid_t tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// Waits for `done` for at most ten seconds; false when it never came.
template <typename Condition>
bool WaitFor(Condition done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

// A pipe gives what has been written so far, and a signal interrupts a read that waits:
// the read goes on until all that was asked for is in, and gives less only at the end.
TEST(ReadFully, GoesOnAfterShortReadsAndSignals) {
  struct sigaction action {};
  action.sa_handler = CountSignal;  // no SA_RESTART: the waiting read fails with EINTR
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t reader = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t reader_thread = ::pthread_self();
  g_signals = 0;
  bool steps_seen = true;
  std::thread writer([&] {
    steps_seen &= ::write(ends[1], "abc", 3) == 3;
    steps_seen &= WaitFor([&] { return ThreadState(reader) == 'S'; });
    ::pthread_kill(reader_thread, SIGUSR1);
    steps_seen &= WaitFor([] { return g_signals > 0; });
    steps_seen &= WaitFor([&] { return ThreadState(reader) == 'S'; });
    steps_seen &= ::write(ends[1], "defgh", 5) == 5;
    ::close(ends[1]);
  });
  char buffer[16] = {};
  EXPECT_EQ(ReadFully(ends[0], buffer, 6), 6);
  EXPECT_EQ(std::string(buffer, 6), "abcdef");
  EXPECT_EQ(ReadFully(ends[0], buffer, sizeof buffer), 2) << "the rest, then the end";
  EXPECT_EQ(std::string(buffer, 2), "gh");
  EXPECT_EQ(ReadFully(ends[0], buffer, sizeof buffer), 0);
  writer.join();
  ::close(ends[0]);
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(steps_seen);
  EXPECT_EQ(g_signals, 1);
}

TEST(ReadFully, AtAnOffsetLeavesThePositionAlone) {
  TempDir dir;
  const std::string path = dir / "ten.bin";
  std::ofstream(path) << "0123456789";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  char buffer[8] = {};
  EXPECT_EQ(ReadFullyAt(fd, buffer, 4, 3), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(ReadFullyAt(fd, buffer, sizeof buffer, 7), 3);
  EXPECT_EQ(ReadFullyAt(fd, buffer, sizeof buffer, 10), 0);
  EXPECT_EQ(ReadFully(fd, buffer, 2), 2);
  EXPECT_EQ(std::string(buffer, 2), "01");
  ::close(fd);
}

TEST(ReadFully, FailureGivesMinusOneAndErrno) {
  TempDir dir;
  char buffer[4];
  const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  errno = 0;
  EXPECT_EQ(ReadFully(folder, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EISDIR);
  errno = 0;
  EXPECT_EQ(ReadFullyAt(folder, buffer, sizeof buffer, 0), -1);
  EXPECT_EQ(errno, EISDIR);
  ::close(folder);
}

}  // namespace
}  // namespace kestrello
