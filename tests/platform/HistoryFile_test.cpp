#include "platform/HistoryFile.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/FileError.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class HistoryFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.Path(); }

  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The text of the error Append throws, empty when none.
  static std::string AppendError(HistoryFile& history) {
    try {
      history.Append("a line");
    } catch (const FileError& e) {
      return e.what();
    }
    return "";
  }

  TempDir temp_;
  std::string dir_;
};

// A run after a run: the lines of both are there, in order, in a file of the user's own.
TEST_F(HistoryFileTest, AppendsAcrossRunsAndMakesItsFolder) {
  const std::string path = dir_ + "/state/kestrello/kestrello.log";
  HistoryFile(path).Append("- 01.02.2026 10:00 - Game Doom: started.");
  HistoryFile second(path);
  second.Append("- 01.02.2026 10:05 - Game Doom: ended ... automatic converting starts.");
  second.Append("- 01.02.2026 10:05 - Game Doom: converting ended.");
  EXPECT_EQ(Lines(path),
            (std::vector<std::string>{
                "- 01.02.2026 10:00 - Game Doom: started.",
                "- 01.02.2026 10:05 - Game Doom: ended ... automatic converting starts.",
                "- 01.02.2026 10:05 - Game Doom: converting ended."}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir_ + "/state/kestrello").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  HistoryFile empty(dir_ + "/other/kestrello.log");
  empty.Create();
  EXPECT_TRUE(fs::exists(empty.Path()));
  EXPECT_EQ(fs::file_size(empty.Path()), 0u);
  second.Create();  // an existing file is kept as it is
  EXPECT_EQ(Lines(path).size(), 3u);
}

// Kept to the limit with one older file: a line that would pass it starts a new file, and
// the file before becomes the older one, replacing the one before that.
TEST_F(HistoryFileTest, KeptToItsSizeWithOneOlderFile) {
  const std::string path = dir_ + "/kestrello.log";
  HistoryFile history(path, 100);
  const std::string line(29, 'x');  // 30 bytes with its line break
  for (int i = 0; i < 3; ++i) history.Append(line);
  EXPECT_EQ(fs::file_size(path), 90u);
  EXPECT_FALSE(fs::exists(history.OlderPath()));

  history.Append("the fourth one");  // 105 bytes with it
  EXPECT_EQ(Lines(path), std::vector<std::string>{"the fourth one"});
  EXPECT_EQ(Lines(history.OlderPath()), (std::vector<std::string>(3, line)));

  for (int i = 0; i < 4; ++i) history.Append(line);
  EXPECT_EQ(Lines(history.OlderPath()), (std::vector<std::string>{"the fourth one", line, line}));
  EXPECT_EQ(Lines(path), (std::vector<std::string>(2, line)));
  EXPECT_LE(fs::file_size(path), 100u);

  // A line longer than the limit is still kept whole, in a file of its own.
  const std::string long_line(150, 'y');
  history.Append(long_line);
  history.Append("after");
  EXPECT_EQ(Lines(history.OlderPath()), std::vector<std::string>{long_line});
  EXPECT_EQ(Lines(path), std::vector<std::string>{"after"});
}

// The window's log and the pass's thread may write at once: every line stays whole.
TEST_F(HistoryFileTest, LinesFromSeveralThreadsStayWhole) {
  const std::string path = dir_ + "/kestrello.log";
  HistoryFile history(path);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&history, t] {
      for (int i = 0; i < kLines; ++i) {
        history.Append("thread " + std::to_string(t) + " line " + std::to_string(i) +
                       std::string(40, static_cast<char>('a' + t)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  std::vector<int> next(kThreads, 0);
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::string word, rest;
    int t = -1, i = -1;
    in >> word >> t >> word >> i >> rest;
    ASSERT_TRUE(t >= 0 && t < kThreads) << line;
    EXPECT_EQ(i, next[t]++) << line;  // each thread's lines in its order
    EXPECT_EQ(rest, std::string(40, static_cast<char>('a' + t))) << line;
  }
}

// What cannot be written is reported naming the history file, and never blocks.
TEST_F(HistoryFileTest, FailuresNameTheFile) {
  std::ofstream(dir_ + "/state") << "a file where the folder should be";
  HistoryFile blocked(dir_ + "/state/kestrello.log");
  EXPECT_EQ(AppendError(blocked), "Unable to write to " + dir_ +
                                      "/state/kestrello.log: Unable to create the folder " + dir_ +
                                      "/state: a file of that name is in the way");

  const std::string fifo = dir_ + "/fifo.log";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  HistoryFile pipe(fifo);
  EXPECT_EQ(AppendError(pipe),
            "Unable to write to " + fifo + ": " + fifo + " is a FIFO, not a regular file");

  // A folder the user may not write, as an ordinary user: root may write anything.
  const std::string locked = dir_ + "/locked";
  fs::create_directory(locked);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
  HistoryFile denied(locked + "/kestrello.log");
  EXPECT_EQ(RunInChild(
                [&] {
                  return AppendError(denied) == "Unable to write to " + locked +
                                                    "/kestrello.log: File access denied"
                             ? 0
                             : 1;
                },
                /*as_nobody=*/true),
            0);
}

TEST_F(HistoryFileTest, DefaultPathFollowsXdgStateHome) {
  const char* state = std::getenv("XDG_STATE_HOME");
  const std::string saved_state = state ? state : "";
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::setenv("HOME", dir_.c_str(), 1);
  ::setenv("XDG_STATE_HOME", (dir_ + "/state").c_str(), 1);
  const std::string set = DefaultHistoryPath();
  ::setenv("XDG_STATE_HOME", "relative/state", 1);
  const std::string relative = DefaultHistoryPath();
  ::unsetenv("XDG_STATE_HOME");
  const std::string unset = DefaultHistoryPath();
  if (state)
    ::setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
  else
    ::unsetenv("XDG_STATE_HOME");
  if (home)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(set, dir_ + "/state/kestrello/kestrello.log");
  EXPECT_EQ(relative, dir_ + "/.local/state/kestrello/kestrello.log");
  EXPECT_EQ(unset, dir_ + "/.local/state/kestrello/kestrello.log");
}

}  // namespace
}  // namespace kestrello
