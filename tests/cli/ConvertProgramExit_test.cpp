// The built kestrello-convert as a script meets it: the exit statuses its manual page
// promises for a data folder that cannot be made, an empty profile list and the signals
// of a logout or a kill.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/ConvertTest_support.h"
#include "support/PictureFiles.h"
#include "support/ProgramProcess.h"

#ifdef KESTRELLO_CONVERT_BINARY
namespace kestrello {
namespace {

namespace fs = std::filesystem;

// The built kestrello-convert with `args` and only the environment given.
class ConvertProgram : public ProgramProcess {
 public:
  ConvertProgram(const std::string& folder, const std::vector<std::string>& args,
                 const std::vector<std::string>& env)
      : ProgramProcess(KESTRELLO_CONVERT_BINARY, folder, args, env) {}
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
