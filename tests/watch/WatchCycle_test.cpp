#include "watch/WatchCycle.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/GamesList.h"
#include "watch/FakeProcTree.h"

extern char** environ;

namespace kestrello {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A process list set by the test; like the real one it is read once between BeginTick calls.
class ScriptedProcesses : public ProcessQuery {
 public:
  std::set<std::string> running;
  int readings = 0;

  void BeginTick() override { fresh_ = false; }
  bool IsRunning(std::string_view exe_name) override {
    if (!fresh_) {
      seen_ = running;
      fresh_ = true;
      ++readings;
    }
    return seen_.count(std::string(exe_name)) > 0;
  }

 private:
  std::set<std::string> seen_;
  bool fresh_ = false;
};

// Records what the window would show, in order. Its pass runs the closing steps.
class RecordingHost : public WatchHost {
 public:
  explicit RecordingHost(GamesList& games) : games_(games) {}
  std::vector<std::string> events;
  std::function<void(int)> during_pass;  // runs inside the pass, before its closing steps

  void Log(const std::string& message) override { events.push_back(message); }
  void ShowConverting(ProfileId id) override { events.push_back("tray Converting " + Icon(id)); }
  void ShowIdle() override { events.push_back("tray Kestrello"); }
  void DisableButtons() override { events.push_back("buttons off"); }
  void ConvertProfile(ProfileId id) override {
    const int index = games_.IndexOf(id);
    const ProfileState state = games_.State(id);
    const std::string name = games_.At(index).GameName;
    events.push_back("pass " + std::to_string(index) + (state.converting ? " converting" : "") +
                     (state.running ? " running" : ""));
    if (during_pass) during_pass(index);
    if (games_.Contains(id)) games_.SetConverting(id, false);
    Log("Game " + name + ": converting ended.");
    events.push_back("buttons on");
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }

 protected:
  std::string Icon(ProfileId id) const { return "icon " + std::to_string(games_.IndexOf(id)); }
  GamesList& games_;
};

class WatchCycle : public ::testing::Test {
 protected:
  void AddGame(const std::string& name, const std::string& exe, bool auto_convert) {
    GameProfile p;
    p.GameName = name;
    p.ExeFile = exe;
    p.InputFolder = "/in";
    p.OutputFolder = "/out";
    p.AutoConvert = auto_convert;
    p.JpegQuality = 90;
    games.Add(p);
  }
  std::vector<std::string> Tick(std::set<std::string> running) {
    processes.running = std::move(running);
    WatchTick(games, processes, host);
    return host.Take();
  }
  bool Running(int index) { return games.State(games.IdAt(index)).running; }
  bool Converting(int index) { return games.State(games.IdAt(index)).converting; }

  GamesList games;
  ScriptedProcesses processes;
  RecordingHost host{games};
};

using Events = std::vector<std::string>;

TEST_F(WatchCycle, GameRunningAtTheFirstTickIsLoggedAsStarted) {
  AddGame("Quake 4", "C:\\Games\\Quake 4\\Quake4.exe", true);
  EXPECT_EQ(Tick({"Quake4.exe"}), Events{"Game Quake 4: started."});
  EXPECT_TRUE(Running(0));
  EXPECT_EQ(Tick({"Quake4.exe"}), Events{});
}

TEST_F(WatchCycle, WithoutAutoConvertStartAndEndAreLoggedAndTheTrayIsLeftAlone) {
  AddGame("Doom", "/usr/games/doom/doom.x86_64", false);  // a POSIX path
  EXPECT_EQ(Tick({}), Events{});
  EXPECT_EQ(Tick({"doom.x86_64"}), Events{"Game Doom: started."});
  EXPECT_EQ(Tick({"doom.x86_64"}), Events{});
  EXPECT_EQ(Tick({}), Events{"Game Doom: ended ... automatic converting not enabled."});
  EXPECT_FALSE(Running(0));
  EXPECT_FALSE(Converting(0));
  EXPECT_EQ(Tick({}), Events{});
}

TEST_F(WatchCycle, GamesEndingInOneTickAreConvertedInIndexOrder) {
  AddGame("First", "C:\\A\\game.exe", true);
  AddGame("Second", "D:game.exe", true);
  EXPECT_EQ(Tick({"game.exe"}), (Events{"Game First: started.", "Game Second: started."}));
  EXPECT_EQ(Tick({}), (Events{
                          "Game First: ended ... automatic converting starts.",
                          "tray Converting icon 0",
                          "buttons off",
                          "pass 0 converting",
                          "Game First: converting ended.",
                          "buttons on",
                          "tray Kestrello",
                          "Game Second: ended ... automatic converting starts.",
                          "tray Converting icon 1",
                          "buttons off",
                          "pass 1 converting",
                          "Game Second: converting ended.",
                          "buttons on",
                          "tray Kestrello",
                      }));
  for (int i : {0, 1}) {
    EXPECT_FALSE(Running(i));
    EXPECT_FALSE(Converting(i));
  }
}

TEST_F(WatchCycle, AGameMissingForOneTickEndsAndStartsAgain) {
  AddGame("Quake 4", "C:\\Games\\Quake 4\\Quake4.exe", true);
  Tick({"Quake4.exe"});
  Events ended = Tick({});
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.front(), "Game Quake 4: ended ... automatic converting starts.");
  EXPECT_EQ(ended.back(), "tray Kestrello");
  EXPECT_EQ(Tick({"Quake4.exe"}), Events{"Game Quake 4: started."});
}

TEST_F(WatchCycle, TheProcessListIsReadOncePerTickAndAfreshAfterAPass) {
  EXPECT_EQ(Tick({}), Events{});
  EXPECT_EQ(processes.readings, 0);  // no profile, no reading

  AddGame("Ending", "end.exe", true);
  AddGame("Starting", "start.exe", false);
  AddGame("Other", "other.exe", false);
  Tick({"end.exe"});
  EXPECT_EQ(processes.readings, 1);

  // The second game starts while the first one's pass runs: seen in the same tick.
  host.during_pass = [&](int) { processes.running.insert("start.exe"); };
  Events events = Tick({});
  EXPECT_EQ(events.back(), "Game Starting: started.");
  EXPECT_EQ(processes.readings, 3);
}

TEST_F(WatchCycle, ACountThatShrinksDuringAPassEndsTheTickThere) {
  AddGame("First", "a.exe", true);
  AddGame("Second", "b.exe", true);
  Tick({"a.exe", "b.exe"});
  host.during_pass = [&](int) { games.Delete(games.IdAt(1)); };
  Events events = Tick({});
  EXPECT_EQ(events.back(), "tray Kestrello");
  EXPECT_EQ(games.Count(), 1);
}

TEST_F(WatchCycle, AFailedPassPutsTheTrayBackAndEndsTheTick) {
  AddGame("First", "a.exe", true);
  AddGame("Second", "b.exe", true);
  Tick({"a.exe", "b.exe"});

  // A pass that fails before its closing steps.
  class FailingHost : public RecordingHost {
   public:
    using RecordingHost::RecordingHost;
    void ConvertProfile(ProfileId id) override {
      events.push_back("pass " + std::to_string(games_.IndexOf(id)));
      throw std::runtime_error("Disk full");
    }
  } failing(games);
  processes.running = {};
  EXPECT_THROW(WatchTick(games, processes, failing), std::runtime_error);
  EXPECT_EQ(failing.events, (Events{"Game First: ended ... automatic converting starts.",
                                    "tray Converting icon 0", "buttons off", "pass 0",
                                    "tray Kestrello"}));
  EXPECT_FALSE(Converting(0));
  EXPECT_FALSE(Running(0));
  EXPECT_TRUE(Running(1));  // waits for the next tick

  Events next = Tick({});
  ASSERT_FALSE(next.empty());
  EXPECT_EQ(next.front(), "Game Second: ended ... automatic converting starts.");
}

// What a game whose launcher runs it six times in a row leaves in the window: one start, and
// one pass once the last process has ended.
const std::vector<std::string> kOneSession = {
    "Game Relaunched: started.",
    "Game Relaunched: ended ... automatic converting starts.",
    "tray Converting icon 0",
    "buttons off",
    "pass 0 converting",
    "Game Relaunched: converting ended.",
    "buttons on",
    "tray Kestrello",
};

// Each new process comes the moment the last one ends; the runs last from two to seven
// ticks, so the ends fall on every phase of the looks at the whole list.
TEST_F(WatchCycle, AGameRelaunchedSixTimesIsConvertedOnceAfterTheLast) {
  FakeProcTree proc;
  auto clock = std::chrono::steady_clock::time_point();
  ProcProcessQuery query(proc.root(), [&] { return clock; });
  AddGame("Relaunched", "C:\\Games\\Relaunched\\Game.exe", true);
  Events all;
  auto tick = [&] {
    clock += 250ms;
    WatchTick(games, query, host);
    for (std::string& event : host.Take()) all.push_back(std::move(event));
  };
  proc.Add(1, "/usr/bin/bash", "bash\0launch.sh\0"s);
  for (int run = 0; run < 6; ++run) {
    const int pid = 100 + run;
    if (run > 0) proc.Remove(pid - 1);
    proc.Add(pid, "/usr/bin/wine64-preloader", "C:\\Games\\Relaunched\\Game.exe\0"s);
    proc.SetLastPid(pid);
    for (int i = 0; i < 2 + run; ++i) tick();
  }
  proc.Remove(105);
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(all, kOneSession);
}

std::size_t LinesOf(const std::string& path) {
  std::ifstream in(path);
  return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in),
                                              std::istreambuf_iterator<char>(), '\n'));
}

// The same with real processes: a shell runs the game six times, one after another, and
// notes each run that has ended.
TEST_F(WatchCycle, AGameRelaunchedSixTimesByAShellIsConvertedOnceAfterTheLast) {
  FakeProcTree temp;  // a folder for the game's name and the shell's notes
  const std::string game = temp.root() + "/Relaunched.x86_64";
  ASSERT_EQ(symlink("/bin/sleep", game.c_str()), 0);
  const std::string ended = temp.root() + "/ended";
  std::string script =
      "for run in 1 2 3 4 5 6; do '" + game + "' 0.2; echo >> '" + ended + "'; done";
  char arg0[] = "sh", arg1[] = "-c";
  char* argv[] = {arg0, arg1, script.data(), nullptr};
  pid_t shell = 0;
  ASSERT_EQ(posix_spawn(&shell, "/bin/sh", nullptr, nullptr, argv, environ), 0);

  AddGame("Relaunched", game, true);
  // The watch five times faster than the program's: a tick every 50 ms, the whole list
  // looked at every 140 ms.
  ProcProcessQuery query("/proc", &std::chrono::steady_clock::now, 140ms);
  std::size_t ended_at_pass = 0;
  int passes = 0;
  host.during_pass = [&](int) {
    ++passes;
    ended_at_pass = LinesOf(ended);
  };
  Events all;
  for (int tick = 0; tick < 600 && passes == 0; ++tick) {
    WatchTick(games, query, host);
    for (std::string& event : host.Take()) all.push_back(std::move(event));
    usleep(50000);
  }
  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_EQ(all, kOneSession);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(ended_at_pass, 6u) << "converted before the last run had ended";
}

TEST(ExeFileName, TextAfterTheLastSeparator) {
  const struct {
    const char* exe_file;
    const char* name;
  } rows[] = {
      {"C:\\Games\\Quake 4\\Quake4.exe", "Quake4.exe"},
      {"D:Game.exe", "Game.exe"},
      {"/usr/games/quake4/quake4.x86", "quake4.x86"},
      {"Z:\\home/user/Game.exe", "Game.exe"},
      {"Game.exe", "Game.exe"},
      {"C:\\Games\\", ""},
      {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ExeFileName(row.exe_file), row.name) << row.exe_file;
}

}  // namespace
}  // namespace kestrello
