/*
 * Tests how the data folder is chosen and prepared. DataFolder takes the executable's folder, with
 * or without a trailing slash, and returns it with a slash when kestrello.ini or profiles.dat lies
 * there. Otherwise it creates, parents included, and returns kestrello/ under XDG_CONFIG_HOME, or
 * under HOME's .config when that variable is unset or relative. A folder that cannot be made
 * throws a FileError naming that folder. RemoveLeftoverSaves deletes only this user's regular
 * files of the exact temporary form, beside the data files and beside a linked file's target, and
 * returns how many it removed.
 */
#include "platform/DataFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include "platform/FileError.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class DataFolderTest : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points at config/deep, which does not exist yet. Every fallback to the config
  // folder here must therefore create two levels of parents. TearDown puts the variable back or
  // unsets it, as it found it.
  void SetUp() override {
    dir_ = temp_.Path();
    exe_ = dir_ + "/bin";
    fs::create_directory(exe_);
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    had_config_ = saved != nullptr;
    if (had_config_) saved_config_ = saved;
    ::setenv("XDG_CONFIG_HOME", (dir_ + "/config/deep").c_str(), 1);
  }
  void TearDown() override {
    if (had_config_)
      ::setenv("XDG_CONFIG_HOME", saved_config_.c_str(), 1);
    else
      ::unsetenv("XDG_CONFIG_HOME");
  }

  TempDir temp_;
  std::string dir_;
  std::string exe_;
  // Records whether the variable was set at all, since an empty saved value could not tell unset
  // from empty.
  bool had_config_ = false;
  std::string saved_config_;
};

TEST_F(DataFolderTest, ConfigFolderIsCreatedWhenNothingLiesNextToTheExecutable) {
  const std::string expected = dir_ + "/config/deep/kestrello/";
  EXPECT_EQ(DataFolder(exe_), expected);
  EXPECT_TRUE(fs::is_directory(expected));
  // A trailing slash on the argument changes nothing.
  EXPECT_EQ(DataFolder(exe_ + "/"), expected);
}

TEST_F(DataFolderTest, PortableInstallKeepsItsFiles) {
  for (const char* name : {"kestrello.ini", "profiles.dat"}) {
    std::ofstream(exe_ + "/" + name) << "";
    EXPECT_EQ(DataFolder(exe_), exe_ + "/") << name;
    fs::remove(exe_ + "/" + name);
  }
  // A portable install never touches the config folder.
  EXPECT_FALSE(fs::exists(dir_ + "/config"));
}

TEST_F(DataFolderTest, HomeConfigWhenTheVariableIsUnsetOrRelative) {
  const char* home = std::getenv("HOME");
  std::string saved_home = home ? home : "";
  ::setenv("HOME", dir_.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/path", 1);
  // Read while the variable is relative and again once it is unset; both must give HOME's .config.
  std::string relative = ConfigDataFolder();
  ::unsetenv("XDG_CONFIG_HOME");
  std::string unset = ConfigDataFolder();
  // HOME is restored before the expectations, so it is right for later tests whatever these
  // report.
  if (home)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
  EXPECT_EQ(relative, dir_ + "/.config/kestrello/");
  EXPECT_EQ(unset, dir_ + "/.config/kestrello/");
}

// The error names the folder, so the user can see what to fix.
TEST_F(DataFolderTest, FolderThatCannotBeMadeThrowsNamingIt) {
  // A file named config stops the first missing level. The message names that level, not the
  // deeper config/deep.
  std::ofstream(dir_ + "/config") << "a file where a folder should be";
  try {
    DataFolder(exe_);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Unable to create the folder " + dir_ + "/config: a file of that name is in the way");
  }
  fs::remove(dir_ + "/config");
  // ~/.config not writable, checked as an ordinary user.
  fs::create_directory(dir_ + "/config");
  // dir_ is opened to others so the nobody user can reach config. Mode 0555 lets config be read
  // but not added to, so creating deep fails. Root passes such permission checks, hence the child
  // runs as nobody.
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ + "/config").c_str(), 0555), 0);
  EXPECT_EQ(RunInChild(
                [&] {
                  try {
                    DataFolder(exe_);
                  } catch (const FileError& e) {
                    // The child's exit code carries the outcome: 0 for the expected message, 2 for
                    // a different one, and 1 (below) when nothing was thrown.
                    return std::string(e.what()) == "Unable to create the folder " + dir_ +
                                                        "/config/deep: File access denied"
                               ? 0
                               : 2;
                  }
                  return 1;
                },
                /*as_nobody=*/true),
            0);
}

// A save killed half-way leaves its temporary file; the next start removes it, in the
// data folder and beside a linked file's target, and nothing else: files the user keeps
// beside the data files under names of the same length are theirs.
TEST_F(DataFolderTest, LeftoversOfKilledSavesAreRemoved) {
  const std::string data = dir_ + "/data/";
  const std::string synced = dir_ + "/synced/";
  fs::create_directories(data);
  fs::create_directories(synced);
  std::ofstream(synced + "settings.ini") << "[Settings]\n";
  fs::create_symlink(synced + "settings.ini", data + "kestrello.ini");
  // Three names of the exact form: a dot, a data file's name or the linked file's target name,
  // then .kestrello- and six letters or digits. The third sits beside settings.ini, which
  // kestrello.ini links to.
  const std::vector<std::string> leftovers = {data + ".profiles.dat.kestrello-a8Xk2Q",
                                              data + ".kestrello.ini.kestrello-zzzzzz",
                                              synced + ".settings.ini.kestrello-000000"};
  // Near misses that must stay: other suffixes, no leading dot, a name that is no data file's
  // (.notes), five or seven characters after the mark, a character outside letters and digits, and
  // a suffix without the form beside the link's target.
  const std::vector<std::string> kept = {data + "profiles.dat",
                                         data + "profiles.dat.old",
                                         data + "profiles.dat.old2",
                                         data + "profiles.dat.backup",
                                         data + "profiles.dat.2026ab",
                                         data + "profiles.dat.Ab12Cd",
                                         data + "kestrello.ini.before",
                                         data + "kestrello.ini.zzzzzz",
                                         data + "notes.txt.a8Xk2Q",
                                         data + ".notes.kestrello-a8Xk2Q",
                                         data + ".profiles.dat.kestrello-a8Xk2",
                                         data + ".profiles.dat.kestrello-a8Xk2!",
                                         data + ".kestrello.ini.kestrello-a8Xk2Qz",
                                         synced + "settings.ini.abcdef",
                                         synced + "settings.ini"};
  for (const auto& f : leftovers) std::ofstream(f) << "x";
  for (const auto& f : kept) std::ofstream(f, std::ios::app) << "";
  // "folder" is six letters, so this name has the form, yet as a folder it stays.
  fs::create_directory(data + ".profiles.dat.kestrello-folder");

  // Only the three leftovers count, and the link itself is left as a link.
  EXPECT_EQ(RemoveLeftoverSaves(data), 3);
  for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::is_symlink(data + "kestrello.ini"));
  EXPECT_TRUE(fs::is_directory(data + ".profiles.dat.kestrello-folder"));
}

// A file of the temporary form that another user owns (a shared portable folder) is not
// this copy's leftover. Made as root, which alone can give a file away.
TEST_F(DataFolderTest, AnotherUsersFileOfTheTemporaryFormStays) {
  // Giving a file to another user needs root, so other users skip.
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file another user owns";
  const std::string data = dir_ + "/data/";
  fs::create_directories(data);
  const std::string theirs = data + ".profiles.dat.kestrello-Th31r5";
  const std::string ours = data + ".kestrello.ini.kestrello-0urs00";
  std::ofstream(theirs) << "x";
  std::ofstream(ours) << "x";
  ASSERT_EQ(::chown(theirs.c_str(), NobodyUid(), NobodyGid()), 0);

  // Only the file still owned by this user is removed and counted.
  EXPECT_EQ(RemoveLeftoverSaves(data), 1);
  EXPECT_TRUE(fs::exists(theirs));
  EXPECT_FALSE(fs::exists(ours));
}

TEST(ExecutableFolder, EndsWithSlashAndHoldsTheTestProgram) {
  std::string folder = ExecutableFolder();
  ASSERT_FALSE(folder.empty());
  // The slash lets a file name be appended directly, as with platform_tests below.
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(fs::exists(folder + "platform_tests"));
}

}  // namespace
}  // namespace kestrello
