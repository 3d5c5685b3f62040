/*
 * Tests that the autostart entry is on when its file exists. Enabling writes the desktop entry and
 * any missing folders, doing it again rewrites the same text, and disabling deletes the file and
 * does not fail when it is already gone. The Exec line must start the given program whatever
 * characters its path holds. The default path follows XDG_CONFIG_HOME only when that value is
 * absolute, and a folder that cannot be made gives an error naming the entry's own path.
 */
#include "platform/AutostartEntry.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/FileError.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class AutostartEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = temp_.Path(); }

  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDir temp_;
  std::string dir_;
};

TEST_F(AutostartEntryTest, TickingWritesTheEntryAndItsPresenceIsTheState) {
  const std::string path = dir_ + "/config/autostart/kestrello.desktop";
  AutostartEntry entry(path, "/usr/bin/kestrello");
  EXPECT_FALSE(entry.Enabled());

  entry.SetEnabled(true);  // the autostart folder does not exist yet
  EXPECT_TRUE(entry.Enabled());
  const std::string text = Read(path);
  // rfind from position 0 can only match at the start, so this checks that the text begins with
  // the group header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  EXPECT_NE(text.find("\nExec=/usr/bin/kestrello --minimized\n"), std::string::npos);
  EXPECT_NE(text.find("\nTryExec=/usr/bin/kestrello\n"), std::string::npos);

  entry.SetEnabled(true);  // again: still one entry, same text
  EXPECT_EQ(Read(path), text);

  // Removed by hand: a new reading says off.
  fs::remove(path);
  // A fresh object is asked, so the answer rests on the file alone.
  EXPECT_FALSE(AutostartEntry(path, "/usr/bin/kestrello").Enabled());

  entry.SetEnabled(true);
  entry.SetEnabled(false);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NO_THROW(entry.SetEnabled(false));  // already off
}

TEST_F(AutostartEntryTest, ExecStartsExactlyTheProgramWhateverItsPathHolds) {
  struct Row {
    const char* program;
    const char* exec;  // as written in the file
  };
  // Worked examples from the rows: a plain path is written as it is, and a space only adds
  // surrounding quotes. A % is doubled even without quotes. Inside quotes, each of ", $, ` and
  // backslash gets an escaping backslash, which is itself written doubled.
  const Row rows[] = {
      {"/usr/bin/kestrello", "/usr/bin/kestrello"},
      {"/opt/My Games/kestrello", R"("/opt/My Games/kestrello")"},
      {"/opt/100%/kestrello", "/opt/100%%/kestrello"},
      {R"(/opt/a"b/kestrello)", R"("/opt/a\\"b/kestrello")"},
      {"/opt/$HOME/kestrello", R"("/opt/\\$HOME/kestrello")"},
      {R"(/opt/back\slash/kestrello)", R"("/opt/back\\\\slash/kestrello")"},
      {"/opt/`id`/kestrello", R"("/opt/\\`id\\`/kestrello")"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(QuoteExecArgument(row.program), row.exec) << row.program;
    EXPECT_NE(
        AutostartEntryText(row.program).find(std::string("\nExec=") + row.exec + " --minimized\n"),
        std::string::npos)
        << row.program;
  }
  // A line break in the path cannot end the Exec line early.
  const std::string text = AutostartEntryText("/opt/a\nX-Evil=1/kestrello");
  // The newline must not survive as a line break, or X-Evil would start a line of its own and read
  // as a new key.
  EXPECT_EQ(text.find("\nX-Evil"), std::string::npos);
}

TEST_F(AutostartEntryTest, DefaultPathFollowsXdgConfigHome) {
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_value = saved ? saved : "";
  const char* home = std::getenv("HOME");
  const std::string saved_home = home ? home : "";
  ::setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
  EXPECT_EQ(DefaultAutostartPath(), dir_ + "/cfg/autostart/kestrello.desktop");
  ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);  // ignored by the base-directory rules
  ::setenv("HOME", dir_.c_str(), 1);
  // With the relative value set aside, the path is built from HOME instead.
  EXPECT_EQ(DefaultAutostartPath(), dir_ + "/.config/autostart/kestrello.desktop");
  // Both variables are restored, or unset if they were unset, so later tests see the environment
  // they started with.
  if (saved)
    ::setenv("XDG_CONFIG_HOME", saved_value.c_str(), 1);
  else
    ::unsetenv("XDG_CONFIG_HOME");
  if (home)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST_F(AutostartEntryTest, AFolderThatCannotBeMadeNamesTheEntryFile) {
  // A plain file named config blocks every folder below it, so SetEnabled cannot create the
  // autostart folder.
  std::ofstream(dir_ + "/config") << "a file, not a folder";
  const std::string path = dir_ + "/config/autostart/kestrello.desktop";
  AutostartEntry entry(path, "/usr/bin/kestrello");
  try {
    entry.SetEnabled(true);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
  // The failed enable leaves no entry behind.
  EXPECT_FALSE(entry.Enabled());
}

}  // namespace
}  // namespace kestrello
