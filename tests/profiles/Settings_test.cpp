#include "profiles/Settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/FileError.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "settings-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ini_ = (dir_ / "kestrello.ini").string();
    profiles_ = (dir_ / "profiles.dat").string();
  }
  void TearDown() override { fs::remove_all(dir_); }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string ini_;
  std::string profiles_;
};

TEST_F(SettingsTest, MissingFileGivesDefaults) {
  Settings s = LoadSettings(ini_);
  EXPECT_FALSE(s.Minimized);
  EXPECT_TRUE(s.FirstRun);
  EXPECT_EQ(s.ProfileVersion, "");
}

TEST_F(SettingsTest, ReadsStoredValues) {
  Put(ini_, "[SETTINGS]\nminimized = 5\nFirstRun=0\nprofile version = 1.00 \n");
  Settings s = LoadSettings(ini_);
  EXPECT_TRUE(s.Minimized);
  EXPECT_FALSE(s.FirstRun);
  EXPECT_EQ(s.ProfileVersion, "1.00");
  Put(ini_, "[Settings]\nMinimized=yes\nfirstrun=yes\n");
  s = LoadSettings(ini_);
  EXPECT_FALSE(s.Minimized);
  EXPECT_TRUE(s.FirstRun);
}

TEST_F(SettingsTest, SaveWritesTheThreeKeysInOrder) {
  SaveSettings(ini_, Settings{});
  EXPECT_EQ(Get(ini_), "[Settings]\nMinimized=0\nfirstrun=0\nProfile Version=1.0\n");
  Put(ini_, "; mine\n[Settings]\nfirstrun=1\n[Other]\nx=y\n");
  SaveSettings(ini_, Settings{true, false, "0.9"});
  EXPECT_EQ(Get(ini_),
            "; mine\n[Settings]\nfirstrun=0\nMinimized=1\nProfile Version=1.0\n[Other]\nx=y\n");
  Settings back = LoadSettings(ini_);
  EXPECT_TRUE(back.Minimized);
  EXPECT_EQ(back.ProfileVersion, kProfileVersion);
}

TEST_F(SettingsTest, SaveFailureNamesTheFile) {
  const std::string nowhere = (dir_ / "gone" / "kestrello.ini").string();
  try {
    SaveSettings(nowhere, Settings{});
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere);
  }
}

TEST_F(SettingsTest, VersionCheck) {
  // Same version: the profiles stay.
  Put(profiles_, "x");
  EXPECT_FALSE(VersionCheckDeletesProfiles("1.0", "1.0", profiles_));
  EXPECT_TRUE(fs::exists(profiles_));
  // Another version (the comparison is exact) and a profile file: it goes.
  EXPECT_TRUE(VersionCheckDeletesProfiles("1.00", "1.0", profiles_));
  EXPECT_FALSE(fs::exists(profiles_));
  // No profile file (or only a folder of that name): nothing to say.
  EXPECT_FALSE(VersionCheckDeletesProfiles("", "1.0", profiles_));
  fs::create_directory(profiles_);
  EXPECT_FALSE(VersionCheckDeletesProfiles("", "1.0", profiles_));
  EXPECT_TRUE(fs::is_directory(profiles_));
}

}  // namespace
}  // namespace kestrello
