#include "watch/ProcessCheck.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "watch/FakeProcTree.h"
#include "watch/WatchCycle.h"

extern char** environ;

namespace kestrello {
namespace {

using namespace std::string_literals;

TEST(ProcessCheck, NameMatching) {
  FakeProcTree proc;
  proc.Add(10, "/usr/games/quake4/Quake4.x86", "/usr/games/quake4/Quake4.x86\0"s, "Quake4.x86");
  proc.Add(11, FakeProcTree::kUnreadable, "C:\\Games\\Quake 4\\Quake4.exe\0-windowed\0"s, "Quake4.exe");
  proc.Add(12, "/opt/Spiele/\xC3\x84rger.exe", "", "\xC3\x84rger.exe");
  proc.Add(13, "", "", "VeryLongGameNam");  // comm of VeryLongGameName.exe
  proc.Add(14, "/usr/bin/python3.11", "python3\0/home/u/mygame.py\0"s, "mygame.py");
  proc.Add(15, "", "", "gone.exe", 'Z');

  const struct {
    const char* name;
    bool running;
  } rows[] = {
      {"Quake4.x86", true},
      {"QUAKE4.X86", true},
      {"quake4.exe", true},  // argv[0] of a Windows game under Wine
      {"Quake4", false},     // whole names only
      {"Quake 4", false},    // a folder, not a file
      {"C:\\Games\\Quake 4\\Quake4.exe", false},
      {"quake4.x86 ", false},
      {"\xC3\x84rger.exe", true},
      {"\xC3\x84RGER.EXE", true},  // A-Z fold, the accented letter stays
      {"\xC3\xA4rger.exe", false},  // lower-case accented letter is another byte
      {"", false},
      {"VeryLongGameName.exe", true},  // comm fallback: the first 15 characters
      {"verylonggamenam", true},
      {"VeryLongGameNa", false},
      {"python3", true},
      {"python3.11", true},
      {"mygame.py", false},  // comm counts only when exe and argv[0] cannot be read
      {"gone.exe", false},   // a zombie has ended
  };
  ProcessSnapshot snapshot;
  snapshot.Read(proc.root());
  for (const auto& row : rows) {
    EXPECT_EQ(snapshot.Contains(row.name), row.running) << row.name;
    EXPECT_EQ(IsProcessRunning(row.name, proc.root()), row.running) << row.name;
  }
}

TEST(ProcessCheck, NoProcessListFindsNothing) {
  EXPECT_FALSE(IsProcessRunning("init", "/nonexistent/proc"));
}

TEST(ProcessCheck, ProcProcessQueryReadsOncePerTickAndOnlyWhenAsked) {
  FakeProcTree proc;
  ProcProcessQuery query(proc.root());
  query.BeginTick();
  proc.Add(20, "/opt/game/Game.x86_64", "");  // appears after BeginTick, before the question
  EXPECT_TRUE(query.IsRunning("game.x86_64"));
  proc.Remove(20);
  EXPECT_TRUE(query.IsRunning("game.x86_64"));  // same reading within the tick
  query.BeginTick();
  EXPECT_FALSE(query.IsRunning("game.x86_64"));
}

// A real process whose argv[0] is a Windows path, as Wine and Proton start games.
TEST(ProcessCheck, FindsARealProcessByItsWindowsArgv0) {
  // Started through a link named like the game, so that its comm says Quake4.exe too and
  // the dead child is not found by it.
  FakeProcTree temp;
  std::string link = temp.root() + "/Quake4.exe";
  ASSERT_EQ(symlink("/bin/sleep", link.c_str()), 0);
  char arg0[] = "C:\\Games\\Quake 4\\Quake4.exe";
  char arg1[] = "30";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, link.c_str(), nullptr, nullptr, argv, environ), 0);
  // The parent may resume before the kernel has laid out the new command line.
  for (int i = 0; i < 500 && !IsProcessRunning("quake4.exe"); ++i) usleep(10000);
  EXPECT_TRUE(IsProcessRunning("quake4.exe"));
  EXPECT_TRUE(IsProcessRunning("Quake4.exe"));

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(IsProcessRunning("quake4.exe")) << "a dead child not yet reaped";
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(IsProcessRunning("quake4.exe"));
}

}  // namespace
}  // namespace kestrello
