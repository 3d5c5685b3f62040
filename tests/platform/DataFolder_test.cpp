#include "platform/DataFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/FileError.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    exe_ = dir_ + "/bin";
    fs::create_directory(exe_);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    had_config_ = saved != nullptr;
    if (had_config_) saved_config_ = saved;
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config/deep").c_str(), 1);
  }
  void TearDown() override {
    if (had_config_) ::setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }

  std::string dir_;
  std::string exe_;
  bool had_config_ = false;
  std::string saved_config_;
};

TEST_F(DataFolderTest, ConfigFolderIsCreatedWhenNothingLiesNextToTheExecutable) {
  const std::string expected = dir_ + "/config/deep/kestrello/";
  EXPECT_EQ(DataFolder(exe_), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  EXPECT_EQ(DataFolder(exe_ + "/"), expected);
}

TEST_F(DataFolderTest, PortableInstallKeepsItsFiles) {
  for (const char* name : {"kestrello.ini", "profiles.dat"}) {
    std::ofstream(exe_ + "/" + name) << "";
    EXPECT_EQ(DataFolder(exe_), exe_ + "/") << name;
    fs::remove(exe_ + "/" + name);
  }
  EXPECT_FALSE(fs::exists(dir_ + "/config"));
}

TEST_F(DataFolderTest, HomeConfigWhenTheVariableIsUnsetOrRelative) {
  const char* home = std::getenv("HOME");
  std::string saved_home = home ? home : "";
  ::setenv("HOME", dir_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  std::string relative = ConfigDataFolder();
  ::unsetenv("XDG_CONFIG_HOME");
  std::string unset = ConfigDataFolder();
  if (home) ::setenv("HOME", saved_home.c_str(), 1); else ::unsetenv("HOME");
  EXPECT_EQ(relative, dir_ + "/.config/kestrello/");
  EXPECT_EQ(unset, dir_ + "/.config/kestrello/");
}

TEST_F(DataFolderTest, FolderThatCannotBeMadeThrows) {
  std::ofstream(dir_ + "/config") << "a file where a folder should be";
  EXPECT_THROW(DataFolder(exe_), FileError);
}

TEST(ExecutableFolder, EndsWithSlashAndHoldsTheTestProgram) {
  std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "platform_tests"));
}

}  // namespace
}  // namespace kestrello
