#include "watch/ProcessCheck.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "watch/FakeProcTree.h"
#include "watch/WatchCycle.h"

extern char** environ;

namespace kestrello {
namespace {

using namespace std::string_literals;

// One fresh look at the process list, as the watch's first tick takes it.
bool IsRunning(const std::string& exe_name, const std::string& proc_root = "/proc") {
  return ProcProcessQuery(proc_root).IsRunning(exe_name);
}

TEST(ProcessCheck, NameMatching) {
  FakeProcTree proc;
  proc.Add(10, "/usr/games/quake4/Quake4.x86", "/usr/games/quake4/Quake4.x86\0"s, "Quake4.x86");
  proc.Add(11, FakeProcTree::kUnreadable, "C:\\Games\\Quake 4\\Quake4.exe\0-windowed\0"s,
           "Quake4.exe");
  proc.Add(12, "/opt/Spiele/\xC3\x84rger.exe", "", "\xC3\x84rger.exe");
  proc.Add(13, "", "", "VeryLongGameNam");  // comm of VeryLongGameName.exe
  proc.Add(14, "/usr/bin/python3.11", "python3\0/home/u/mygame.py\0"s, "mygame.py");
  proc.Add(15, "", "", "gone.exe", 'Z');
  // Launcher scripts: the interpreter's first argument not starting with '-' counts too.
  proc.Add(16, "/usr/bin/dash", "sh\0-e\0./start.sh\0--fullscreen\0"s);
  proc.Add(17, "/usr/bin/sleep",
           "sleep\0"
           "600\0"s);
  proc.Add(18, FakeProcTree::kUnreadable, "/bin/bash\0/opt/GOG Games/Game/launch.sh\0"s);
  proc.Add(19, "/usr/bin/perl5.36.0", "perl\0game.pl\0"s);
  proc.Add(20, "/usr/bin/bash", "-bash\0"s);  // a login shell, no script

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
      {"\xC3\x84RGER.EXE", true},   // A-Z fold, the accented letter stays
      {"\xC3\xA4rger.exe", false},  // lower-case accented letter is another byte
      {"", false},
      {"VeryLongGameName.exe", true},  // comm fallback: the first 15 characters
      {"verylonggamenam", true},
      {"VeryLongGameNa", false},
      {"python3", true},
      {"python3.11", true},
      {"mygame.py", true},  // the script of python3.11
      {"gone.exe", false},  // a zombie has ended
      {"start.sh", true},
      {"START.SH", true},
      {"--fullscreen", false},
      {"-e", false},
      {"600", false},       // sleep is no interpreter
      {"launch.sh", true},  // an interpreter known by its argv[0]
      {"game.pl", true},
      {"-bash", true},  // argv[0]
  };
  for (const auto& row : rows) EXPECT_EQ(IsRunning(row.name, proc.root()), row.running) << row.name;
}

// A game started through its launcher script, as `sh start.sh`, is seen by the script's
// name for as long as the shell runs.
TEST(ProcessCheck, FindsARealLauncherScriptByItsName) {
  FakeProcTree temp;
  std::string script = temp.root() + "/Start Game.sh";
  { std::ofstream(script) << "while :; do sleep 1; done\n"; }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);  // its sleeps end with it
  char arg0[] = "sh";
  char* argv[] = {arg0, script.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, environ), 0);
  posix_spawnattr_destroy(&attributes);
  for (int i = 0; i < 500 && !IsRunning("start game.sh"); ++i) usleep(10000);
  EXPECT_TRUE(IsRunning("Start Game.sh"));

  ASSERT_EQ(kill(-pid, SIGKILL), 0);
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(IsRunning("Start Game.sh"));
}

TEST(ProcessCheck, NoProcessListFindsNothing) {
  EXPECT_FALSE(IsRunning("init", "/nonexistent/proc"));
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
  EXPECT_TRUE(query.IsRunning("game.x86_64"));  // a game runs one tick longer than its process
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
  for (int i = 0; i < 500 && !IsRunning("quake4.exe"); ++i) usleep(10000);
  EXPECT_TRUE(IsRunning("quake4.exe"));
  EXPECT_TRUE(IsRunning("Quake4.exe"));

  ASSERT_EQ(kill(pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(IsRunning("quake4.exe")) << "a dead child not yet reaped";
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
  EXPECT_FALSE(IsRunning("quake4.exe"));
}

}  // namespace
}  // namespace kestrello
