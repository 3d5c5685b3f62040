// The built kestrello-convert as a script meets it: the exit statuses its manual page
// promises for a data folder that cannot be made, an empty profile list and the signals
// of a logout or a kill.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "convert/ConvertTest_support.h"
#include "support/PictureFiles.h"

#ifdef KESTRELLO_CONVERT_BINARY
namespace kestrello {
namespace {

namespace fs = std::filesystem;

// The program started with `args` and only the environment given, its output in files.
class ConvertProgram {
 public:
  ConvertProgram(const std::string& folder, const std::vector<std::string>& args,
                 const std::vector<std::string>& env)
      : out_(folder + "/stdout"), err_(folder + "/stderr") {
    pid_ = ::fork();
    if (pid_ == 0) {
      const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(KESTRELLO_CONVERT_BINARY)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~ConvertProgram() {
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ConvertProgram(const ConvertProgram&) = delete;
  ConvertProgram& operator=(const ConvertProgram&) = delete;

  // Its exit status, or 128 + the signal that ended it.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  std::string Out() const { return Read(out_); }
  std::string Err() const { return Read(err_); }
  // Waits until standard output holds `text`; false when it has not after 30 seconds.
  bool WaitForOutput(const std::string& text) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Out().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

 private:
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string out_, err_;
  pid_t pid_ = -1;
  bool waited_ = false;
};

TEST(ConvertProgramExitTest, DataFolderThatCannotBeMadeExitsOne) {
  TempDir temp;
  const std::string blocked = temp.Path() + "/config";
  std::ofstream(blocked) << "a file where the configuration folder should be";
  for (const char* mode : {"--all", "--profile=Doom"}) {
    ConvertProgram run(temp.Path(), {mode}, {"HOME=" + temp.Path(), "XDG_CONFIG_HOME=" + blocked});
    EXPECT_EQ(run.Wait(), 1) << mode;
    EXPECT_NE(run.Err().find(blocked), std::string::npos) << run.Err();
    EXPECT_EQ(run.Out(), "");
  }
}

TEST(ConvertProgramExitTest, AllWithoutProfilesExitsTwo) {
  TempDir temp;
  ConvertProgram run(temp.Path(), {"--all"},
                     {"HOME=" + temp.Path(), "XDG_CONFIG_HOME=" + temp.Path() + "/config"});
  EXPECT_EQ(run.Wait(), 2);
  EXPECT_NE(run.Err().find("There are no gameprofiles present"), std::string::npos) << run.Err();
}

// A logout (SIGHUP) or a kill (SIGTERM) stops the pass as Ctrl+C does: the pass waits for
// a screenshot this test holds open for writing, and the signal ends that wait at once.
class ConvertProgramSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(ConvertProgramSignalTest, StopsThePassAndExits130) {
  TempDir temp;
  const std::string in = temp.Path() + "/in";
  const std::string out = temp.Path() + "/out";
  fs::create_directories(in);
  Bitmap bitmap;
  bitmap.Reset(8, 4, 24);
  WriteBmpFile(in + "/shot.bmp", bitmap);
  const int writer = ::open((in + "/shot.bmp").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  ConvertProgram run(temp.Path(), {"--input", in, "--output", out, "--no-progress"},
                     {"HOME=" + temp.Path(), "XDG_CONFIG_HOME=" + temp.Path() + "/config"});
  ASSERT_TRUE(run.WaitForOutput("manual converting starts")) << run.Err();
  run.Signal(GetParam());
  EXPECT_EQ(run.Wait(), 130) << run.Err();
  ::close(writer);
  EXPECT_NE(run.Out().find("converting ended"), std::string::npos) << run.Out();
  EXPECT_TRUE(fs::exists(in + "/shot.bmp"));
  EXPECT_FALSE(fs::exists(out + "/shot.jpg"));
}

std::string SignalName(const ::testing::TestParamInfo<int>& signal) {
  return sigabbrev_np(signal.param);
}

INSTANTIATE_TEST_SUITE_P(Signals, ConvertProgramSignalTest,
                         ::testing::Values(SIGINT, SIGTERM, SIGHUP), SignalName);

}  // namespace
}  // namespace kestrello
#endif
