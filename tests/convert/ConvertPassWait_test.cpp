// A screenshot still being written is never taken: games set a file's full size first and
// fill it afterwards, so a pass waits for a screenshot that a process holds open for
// writing or that changed in the last two seconds, and deletes none that is written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ConvertTest_support.h"
#include "PassTest_support.h"

namespace kestrello {
namespace {

using enum PictureFormat;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::uint8_t> Encoded(PictureFormat format, const Bitmap& picture) {
  VectorSink sink;
  if (format == kBmp) {
    EncodeBmp(picture, sink);
  } else {
    SaveTga(sink, picture, TgaWriteMode::kTrueColour24);
  }
  return sink.bytes;
}

void SetTime(const std::string& path, std::time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// Runs `body` in a child that tells the test through `ready` when it has done its first
// step; returns once it has.
pid_t StartChild(const std::function<void(int ready)>& body) {
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    body(ready[1]);
    ::_exit(0);
  }
  ::close(ready[1]);
  char ok = 0;
  const bool told = ::read(ready[0], &ok, 1) == 1;
  ::close(ready[0]);
  return told ? child : -1;
}

void Tell(int ready) {
  const char ok = 'y';
  (void)!::write(ready, &ok, 1);
  ::close(ready);
}

class ConvertPassWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
  }
  void TearDown() override {
    for (pid_t child : children_) Stop(child);
  }

  ConversionResult Run(int workers = 2) {
    return ConvertProfile(TestProfile("Doom", kBmp, kPng, in_, out_), host_, TestRegional(),
                          workers, environment_);
  }
  // A screenshot saved a minute ago.
  std::string Put(const std::string& name, int width = 16) {
    const std::string path = in_ + "/" + name;
    WriteBmpFile(path, TestPicture(width, 8));
    SetTime(path, std::time(nullptr) - 60);
    return path;
  }
  // A process that holds `path` open with `flags` until it is stopped.
  void Hold(const std::string& path, int flags) {
    const pid_t child = StartChild([&](int ready) {
      if (::open(path.c_str(), flags) < 0) ::_exit(1);
      Tell(ready);
      for (;;) ::pause();
    });
    ASSERT_GT(child, 0);
    children_.push_back(child);
  }
  void Stop(pid_t child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    std::erase(children_, child);
  }
  // The pass's wall clock, which jumps as it waits.
  std::time_t Now() const { return std::chrono::system_clock::to_time_t(environment_.wall()); }
  int Width(const std::string& picture) { return ReadPicture(kPng, out_ + "/" + picture).Width(); }

  TempDir temp_;
  std::string in_, out_;
  RecordingHost host_;
  JumpingClock clock_;
  PassEnvironment environment_ = clock_.Environment();
  std::vector<pid_t> children_;
};

// Set to its full size first, its rows still zeros, then filled: the pass takes the
// others first and this one once it has stayed unchanged for two seconds.
TEST_F(ConvertPassWaitTest, FreshScreenshotIsTakenOnceItHasSettled) {
  Put("a.bmp");
  const std::vector<std::uint8_t> whole = Encoded(kBmp, TestPicture(40, 8));
  {
    std::ofstream b(in_ + "/b.bmp", std::ios::binary);
    b.write(reinterpret_cast<const char*>(whole.data()), 54);
    b << std::string(whole.size() - 54, '\0');
  }
  timespec second_ago{};
  ::clock_gettime(CLOCK_REALTIME, &second_ago);
  second_ago.tv_sec -= 1;
  const timespec times[2] = {second_ago, second_ago};
  ASSERT_EQ(::utimensat(AT_FDCWD, (in_ + "/b.bmp").c_str(), times, 0), 0);
  Put("c.bmp");
  clock_.on_sleep = [&] {
    if (clock_.Sleeps() != 1) return;
    std::fstream b(in_ + "/b.bmp", std::ios::in | std::ios::out | std::ios::binary);
    b.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
  };
  const ConversionResult result = Run();
  EXPECT_EQ(host_.progress, (std::vector<std::string>{"a.bmp 0/3", "c.bmp 1/3", "b.bmp 2/3"}));
  EXPECT_EQ(host_.lines, std::vector<std::string>{"Game Doom: converting ended."});
  EXPECT_EQ(result.converted, 3);
  EXPECT_TRUE(Names(in_).empty());
  const Bitmap b = ReadPicture(kPng, out_ + "/b.png");
  std::vector<std::uint8_t> want(40 * 3), have(40 * 3);
  TestPicture(40, 8).RowToBgr24(7, want.data());
  b.RowToBgr24(7, have.data());
  EXPECT_EQ(have, want);
  EXPECT_GE(clock_.Slept(), 250ms + kQuietTime);  // two seconds after its last write
  EXPECT_LT(clock_.Slept(), 250ms + kQuietTime + 2 * kWaitStep);
}

TEST_F(ConvertPassWaitTest, HeldScreenshotIsTakenWhenItsWriterLetsGo) {
  Put("a.bmp");
  Put("b.bmp", 24);  // unchanged for a minute, yet still open
  Hold(in_ + "/b.bmp", O_WRONLY);
  clock_.on_sleep = [&] {
    if (clock_.Slept() == 3s) Stop(children_.front());
  };
  const ConversionResult result = Run();
  EXPECT_EQ(result.converted, 2);
  EXPECT_EQ(Width("b.png"), 24);
  EXPECT_TRUE(Names(in_).empty());
  EXPECT_GE(clock_.Slept(), 3s);
  EXPECT_LE(clock_.Slept(), 3s + kWaitStep);
}

// After about ten seconds the pass leaves it for the next one, saying why.
TEST_F(ConvertPassWaitTest, ScreenshotStillWrittenAfterTheWaitIsSkippedAndKept) {
  struct Case {
    const char* name;
    std::function<void()> writer;  // at the start
    std::function<void()> on_sleep;
    const char* reason;
  };
  const std::string b = in_ + "/b.bmp";
  const Case cases[] = {
      {"held open", [&] { Hold(b, O_RDWR | O_APPEND); }, nullptr,
       "a program still has it open for writing (it may still be being written)"},
      {"written again and again", [&] { SetTime(b, Now()); },
       [&] { SetTime(b, Now() - clock_.Sleeps()); },
       "it changed less than two seconds ago (it may still be being written)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    host_.lines.clear();
    Put("a.bmp");
    Put("b.bmp");
    Put("c.bmp");
    if (c.writer) c.writer();
    clock_.on_sleep = c.on_sleep;
    const auto slept_before = clock_.Slept();
    const ConversionResult result = Run();
    EXPECT_EQ(Names(in_), std::set<std::string>{"b.bmp"});
    EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "c.png"}));
    EXPECT_EQ(host_.lines,
              (std::vector<std::string>{"Game Doom: b.bmp skipped: " + std::string(c.reason),
                                        "Game Doom: converting ended."}));
    ASSERT_EQ(result.skipped.size(), 1u);
    EXPECT_EQ(result.skipped[0].file, b);
    const auto waited = clock_.Slept() - slept_before;
    EXPECT_GE(waited, kLongestWait);
    EXPECT_LE(waited, kLongestWait + kWaitStep);
    for (pid_t child : std::vector<pid_t>(children_)) Stop(child);
  }
}

TEST_F(ConvertPassWaitTest, ClosingEndsTheWaitAtOnce) {
  Put("a.bmp");
  WriteBmpFile(in_ + "/b.bmp", TestPicture(16, 8));  // just saved
  clock_.on_sleep = [&] { host_.closing = clock_.Sleeps() == 2; };
  const ConversionResult result = Run();
  EXPECT_EQ(clock_.Sleeps(), 2);
  EXPECT_EQ(Names(in_), std::set<std::string>{"b.bmp"});
  EXPECT_EQ(Names(out_), std::set<std::string>{"a.png"});
  EXPECT_TRUE(result.skipped.empty());
  EXPECT_EQ(host_.lines,
            (std::vector<std::string>{"Game Doom: converting stopped after 1 of 2 screenshots.",
                                      "Game Doom: converting ended."}));
}

// Written to after the pass found it quiet: what was read may be half of it.
TEST_F(ConvertPassWaitTest, ScreenshotWrittenAfterItWasFoundQuietWaitsAgain) {
  Put("a.bmp", 16);
  Put("b.bmp");
  host_.on_progress = [&](const std::string& file) {
    if (file == "a.bmp" && clock_.Sleeps() == 0) WriteBmpFile(in_ + "/a.bmp", TestPicture(48, 8));
  };
  const ConversionResult result = Run();
  EXPECT_EQ(host_.progress, (std::vector<std::string>{"a.bmp 0/2", "b.bmp 0/2", "a.bmp 1/2"}));
  EXPECT_EQ(Width("a.png"), 48);
  EXPECT_EQ(result.converted, 2);
  EXPECT_TRUE(Names(in_).empty());
  EXPECT_GE(clock_.Slept(), kQuietTime);
}

// The look at the processes is made again just before the delete.
TEST_F(ConvertPassWaitTest, ScreenshotOpenedForWritingBeforeItsDeleteIsKept) {
  Put("a.bmp");
  Put("b.bmp");
  host_.on_progress = [&](const std::string& file) {
    if (file == "a.bmp") Hold(in_ + "/a.bmp", O_WRONLY);
  };
  const ConversionResult result = Run(1);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.png", "b.png"}));
  EXPECT_EQ(Names(in_), std::set<std::string>{"a.bmp"});
  EXPECT_EQ(host_.lines, (std::vector<std::string>{
                             "Game Doom: a.bmp kept: a program still has it open for writing",
                             "Game Doom: converting ended."}));
  EXPECT_EQ(result.converted, 2);
}

// A game that sets the file's full size, then fills it over 1.5 s while holding it open,
// then quits: on the real clock, the pass that starts meanwhile waits, converts the whole
// picture and deletes the screenshot only then.
TEST_F(ConvertPassWaitTest, GameFillingAPreallocatedScreenshot) {
  environment_ = PassEnvironment();
  for (PictureFormat format : {kBmp, kTga}) {
    SCOPED_TRACE(FormatName(format));
    fs::remove_all(in_);
    fs::remove_all(out_);
    fs::create_directories(in_);
    const std::string ext(FormatExtension(format));
    const std::string path = in_ + "/shot" + ext;
    const Bitmap picture = TestPicture(64, 48);
    const std::vector<std::uint8_t> whole = Encoded(format, picture);
    const pid_t game = StartChild([&](int ready) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::ftruncate(fd, off_t(whole.size())) != 0) ::_exit(1);
      Tell(ready);
      const std::size_t step = whole.size() / 15 + 1;
      for (std::size_t at = 0; at < whole.size(); at += step) {
        std::this_thread::sleep_for(100ms);  // the game's own pace
        const std::size_t n = std::min(step, whole.size() - at);
        if (::pwrite(fd, whole.data() + at, n, off_t(at)) != ssize_t(n)) ::_exit(1);
      }
      ::close(fd);
    });
    ASSERT_GT(game, 0);
    const ConversionResult result = ConvertProfile(TestProfile("Doom", format, kPng, in_, out_),
                                                   host_, TestRegional(), 2, environment_);
    int status = 0;
    ASSERT_EQ(::waitpid(game, &status, 0), game);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(result.converted, 1);
    EXPECT_TRUE(result.skipped.empty());
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(Names(out_), std::set<std::string>{"shot.png"});
    const Bitmap got = ReadPicture(kPng, out_ + "/shot.png");
    std::vector<std::uint8_t> want(64 * 3), have(64 * 3);
    for (int y : {0, 47}) {
      picture.RowToBgr24(y, want.data());
      got.RowToBgr24(y, have.data());
      EXPECT_EQ(have, want) << "row " << y;
    }
  }
}

}  // namespace
}  // namespace kestrello
