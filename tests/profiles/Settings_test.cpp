#include "profiles/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/FileError.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    ini_ = (dir_ / "kestrello.ini").string();
    profiles_ = (dir_ / "profiles.dat").string();
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Get(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir temp_;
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

// "Pause watching" is one more key: an INI without it reads as not paused and keeps its
// three keys until the user first pauses; the other keys and lines stay as they were.
TEST_F(SettingsTest, PauseWatchingIsAKeyOfItsOwn) {
  EXPECT_FALSE(LoadSettings(ini_).PauseWatching);
  const std::string three = "; mine\n[Settings]\nMinimized=1\nfirstrun=0\nProfile Version=1.0\n";
  Put(ini_, three);
  EXPECT_FALSE(LoadSettings(ini_).PauseWatching);
  SavePauseWatching(ini_, false);
  EXPECT_EQ(Get(ini_), three);
  Settings settings = LoadSettings(ini_);
  SaveSettings(ini_, settings);
  EXPECT_EQ(Get(ini_), three);

  SavePauseWatching(ini_, true);
  EXPECT_EQ(Get(ini_), three + "PauseWatching=1\n");
  EXPECT_TRUE(LoadSettings(ini_).PauseWatching);
  settings.Minimized = false;
  settings.PauseWatching = false;
  SaveSettings(ini_, settings);
  EXPECT_EQ(Get(ini_),
            "; mine\n[Settings]\nMinimized=0\nfirstrun=0\nProfile Version=1.0\n"
            "PauseWatching=0\n");
  EXPECT_FALSE(LoadSettings(ini_).PauseWatching);
  settings.PauseWatching = true;
  SaveSettings(ini_, settings);
  EXPECT_TRUE(LoadSettings(ini_).PauseWatching);
}

// The donation page's address is the user's to set by hand: read, never written, and
// kept by every save.
TEST_F(SettingsTest, DonatePageIsReadAndKept) {
  EXPECT_EQ(LoadSettings(ini_).DonatePage, "");
  Put(ini_, "[Settings]\nMinimized=0\ndonatepage = https://example.net/give.html \n");
  EXPECT_EQ(LoadSettings(ini_).DonatePage, "https://example.net/give.html");
  SaveSettings(ini_, Settings{});
  SavePauseWatching(ini_, true);
  EXPECT_EQ(Get(ini_),
            "[Settings]\nMinimized=0\ndonatepage = https://example.net/give.html \n"
            "firstrun=0\nProfile Version=1.0\nPauseWatching=1\n");
  // The program's own save never adds the key.
  fs::remove(ini_);
  Settings withPage;
  withPage.DonatePage = "https://example.net/";
  SaveSettings(ini_, withPage);
  EXPECT_EQ(Get(ini_).find("DonatePage"), std::string::npos);
}

TEST_F(SettingsTest, SaveFailureNamesTheFile) {
  const std::string nowhere = (dir_ / "gone" / "kestrello.ini").string();
  try {
    SaveSettings(nowhere, Settings{});
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere + ": File not found");
  }
}

// A value in quotes and a byte-order mark are read as the platform's reader reads them;
// a save keeps the mark and updates the section in place.
TEST_F(SettingsTest, QuotesAndByteOrderMarkAreRead) {
  Put(ini_, "[Settings]\nProfile Version=\"1.0\"\nMinimized='1'\n");
  Settings s = LoadSettings(ini_);
  EXPECT_EQ(s.ProfileVersion, "1.0");
  EXPECT_TRUE(s.Minimized);
  Put(ini_, "\xEF\xBB\xBF[Settings]\r\nProfile Version=1.0\r\nfirstrun=0\r\n");
  s = LoadSettings(ini_);
  EXPECT_EQ(s.ProfileVersion, "1.0");
  EXPECT_FALSE(s.FirstRun);
  SaveSettings(ini_, Settings{true, false, "1.0"});
  EXPECT_EQ(Get(ini_),
            "\xEF\xBB\xBF[Settings]\r\nProfile Version=1.0\r\nfirstrun=0\r\nMinimized=1\r\n");
}

// A settings file that exists but cannot be read is an error naming it, never "missing"
// (which would set the profiles aside); nothing blocks on a FIFO.
TEST_F(SettingsTest, UnreadableFileIsAnErrorNamingIt) {
  auto expect_error = [&](const char* what) {
    try {
      LoadSettings(ini_);
      ADD_FAILURE() << what << ": no error";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(ini_), std::string::npos) << what << ": " << e.what();
    }
  };
  fs::create_directory(ini_);
  expect_error("folder");
  fs::remove(ini_);

  ASSERT_EQ(::mkfifo(ini_.c_str(), 0600), 0);
  EXPECT_EQ(RunInChild([&] {
              try {
                LoadSettings(ini_);
              } catch (const FileError& e) {
                return std::string(e.what()).find("FIFO") != std::string::npos ? 0 : 2;
              }
              return 1;
            }),
            0)
      << "a FIFO is refused without blocking";
  fs::remove(ini_);

  ASSERT_EQ(::symlink("loop", (dir_ / "loop").c_str()), 0);
  ASSERT_EQ(::symlink("loop", ini_.c_str()), 0);
  expect_error("link loop");
  fs::remove(ini_);

  // No permission: checked as an ordinary user, since root reads everything.
  Put(ini_, "[Settings]\nProfile Version=1.0\n");
  ASSERT_EQ(::chmod(ini_.c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(
      RunInChild(
          [&] {
            try {
              LoadSettings(ini_);
            } catch (const FileError& e) {
              return std::string(e.what()) == "Unable to read " + ini_ + ": File access denied" ? 0
                                                                                                : 2;
            }
            return 1;
          },
          /*as_nobody=*/true),
      0);
}

TEST_F(SettingsTest, VersionCheckSetsTheProfilesAside) {
  int records = 0;
  auto check = [&](const std::string& stored) {
    return VersionCheckSetsProfilesAside(stored, "1.0", profiles_, [&] { ++records; });
  };
  // Same version: the profiles stay, nothing is recorded.
  Put(profiles_, "x");
  EXPECT_EQ(check("1.0").action, VersionCheckOutcome::Action::kNone);
  EXPECT_EQ(Get(profiles_), "x");
  EXPECT_EQ(records, 0);
  // Another version (the comparison is exact): recorded, then renamed beside itself, never
  // over an earlier copy.
  auto outcome = check("1.00");
  EXPECT_EQ(outcome.action, VersionCheckOutcome::Action::kSetAside);
  EXPECT_EQ(outcome.moved_to, profiles_ + ".old");
  EXPECT_FALSE(fs::exists(profiles_));
  EXPECT_EQ(records, 1);
  Put(profiles_, "y");
  outcome = check("");
  EXPECT_EQ(outcome.moved_to, profiles_ + ".old2");
  EXPECT_EQ(Get(profiles_ + ".old"), "x");
  EXPECT_EQ(Get(profiles_ + ".old2"), "y");
  // No profile file (or only a folder of that name): nothing to say, the version recorded.
  EXPECT_EQ(check("").action, VersionCheckOutcome::Action::kNone);
  fs::create_directory(profiles_);
  EXPECT_EQ(check("").action, VersionCheckOutcome::Action::kNone);
  EXPECT_TRUE(fs::is_directory(profiles_));
  EXPECT_EQ(records, 4);
}

// The start-up's road with a kestrello.ini that is a link into a folder that is gone (a
// synced folder unmounted): it reads as missing, so as no version, but it cannot record one
// either. The profiles are not set aside, start after start, and the error names the file,
// where it links to and the system's reason.
TEST_F(SettingsTest, ASettingsFileThatCannotBeWrittenLeavesTheProfilesWhereTheyAre) {
  const std::string gone = (dir_ / "synced" / "kestrello.ini").string();
  ASSERT_EQ(::symlink(gone.c_str(), ini_.c_str()), 0);
  const std::string records(916, 'r');
  Put(profiles_, records);
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    const Settings s = LoadSettings(ini_);
    EXPECT_EQ(s.ProfileVersion, "");
    try {
      VersionCheckSetsProfilesAside(s.ProfileVersion, kProfileVersion, profiles_,
                                    [&] { SaveSettings(ini_, s); });
      ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
      EXPECT_EQ(std::string(e.what()),
                "Unable to write to " + ini_ + " (a link to " + gone + "): File not found");
    }
    EXPECT_EQ(Get(profiles_), records);
    EXPECT_FALSE(fs::exists(profiles_ + ".old"));
  }
  // Once a folder is there again (empty), the version is recorded and they are set aside
  // once; the starts after leave them alone.
  fs::create_directory(dir_ / "synced");
  for (auto expected : {VersionCheckOutcome::Action::kSetAside, VersionCheckOutcome::Action::kNone,
                        VersionCheckOutcome::Action::kNone}) {
    const Settings s = LoadSettings(ini_);
    EXPECT_EQ(VersionCheckSetsProfilesAside(s.ProfileVersion, kProfileVersion, profiles_,
                                            [&] { SaveSettings(ini_, s); })
                  .action,
              expected);
    Put(profiles_, records);  // saved at shut-down
  }
  EXPECT_EQ(Get(profiles_ + ".old"), records);
  EXPECT_FALSE(fs::exists(profiles_ + ".old2"));
  EXPECT_TRUE(fs::is_symlink(ini_));
}

// The start-up's road for a settings file of garbage or cut short: it reads as no
// version, and the profile file's records are kept beside it.
TEST_F(SettingsTest, GarbageSettingsKeepTheRecords) {
  const std::string records(916 * 2, 'r');
  for (const std::string& ini : {std::string("\x89\x01\xff\xfe[Sett\0ings]=\x80", 17),
                                 std::string("[Settings]\nProfile Version=1.")}) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    Put(ini_, ini);
    Put(profiles_, records);
    const Settings s = LoadSettings(ini_);
    const auto outcome =
        VersionCheckSetsProfilesAside(s.ProfileVersion, kProfileVersion, profiles_, [] {});
    ASSERT_EQ(outcome.action, VersionCheckOutcome::Action::kSetAside);
    EXPECT_EQ(Get(outcome.moved_to), records);
  }
}

// Where the folder does not allow the rename, the file stays and the reason is given.
TEST_F(SettingsTest, ProfilesThatCannotBeSetAsideStay) {
  Put(profiles_, "x");
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  EXPECT_EQ(RunInChild(
                [&] {
                  const auto outcome = VersionCheckSetsProfilesAside("", "1.0", profiles_, [] {});
                  return outcome.action == VersionCheckOutcome::Action::kNotSetAside &&
                                 outcome.reason == "File access denied"
                             ? 0
                             : 1;
                },
                /*as_nobody=*/true),
            0);
  ::chmod(dir_.c_str(), 0700);
  EXPECT_EQ(Get(profiles_), "x");
}

}  // namespace
}  // namespace kestrello
