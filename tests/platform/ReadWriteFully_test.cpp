#include "platform/ReadFully.h"
#include "platform/WriteFully.h"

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

// A full pipe takes a write in parts as its reader makes room, and a signal interrupts a
// write that waits for room: the write goes on until every byte is out.
TEST(WriteFully, GoesOnAfterShortWritesAndSignals) {
  struct sigaction action {};
  action.sa_handler = CountSignal;  // no SA_RESTART
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &before), 0);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  std::string data(256 * 1024, '\0');  // more than a pipe holds
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  const pid_t writer = static_cast<pid_t>(::syscall(SYS_gettid));
  const pthread_t writer_thread = ::pthread_self();
  g_signals = 0;
  bool steps_seen = true;
  std::string got(data.size(), '\0');
  ssize_t read = 0;
  std::thread reader([&] {
    steps_seen &= WaitFor([&] { return ThreadState(writer) == 'S'; });
    ::pthread_kill(writer_thread, SIGUSR1);
    steps_seen &= WaitFor([] { return g_signals > 0; });
    read = ReadFully(ends[0], got.data(), got.size());
  });
  EXPECT_TRUE(WriteFully(ends[1], data.data(), data.size()));
  reader.join();
  ::close(ends[0]);
  ::close(ends[1]);
  ::sigaction(SIGUSR1, &before, nullptr);
  EXPECT_TRUE(steps_seen);
  EXPECT_EQ(g_signals, 1);
  EXPECT_EQ(read, ssize_t(data.size()));
  EXPECT_TRUE(got == data);
}

TEST(WriteFully, FailureGivesFalseAndErrno) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  errno = 0;
  EXPECT_FALSE(WriteFully(ends[0], "x", 1));  // the end for reading
  EXPECT_EQ(errno, EBADF);
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace
}  // namespace kestrello
