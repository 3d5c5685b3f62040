#include "watch/WatchCycle.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <set>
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
  std::vector<std::string> steam_apps;
  int readings = 0;
  int steam_readings = 0;

  void BeginTick() override { fresh_ = false; }
  bool IsRunning(std::string_view exe_name) override {
    if (!fresh_) {
      seen_ = running;
      fresh_ = true;
      ++readings;
    }
    return seen_.count(std::string(exe_name)) > 0;
  }
  std::vector<std::string> RunningSteamApps() override {
    ++steam_readings;
    return steam_apps;
  }

 private:
  std::set<std::string> seen_;
  bool fresh_ = false;
};

// Records what the watch tells the program, in order, with the profile's state when a pass
// is asked for. Like the program, it only takes note of the request: no pass runs here.
class RecordingHost : public WatchHost {
 public:
  explicit RecordingHost(GamesList& games) : games_(games) {}
  std::vector<std::string> events;
  std::function<void(int)> on_queue;  // runs when a pass is asked for

  void Log(const std::string& message) override { events.push_back(message); }
  void QueuePass(ProfileId id, const std::string& steam_app) override {
    const int index = games_.IndexOf(id);
    const ProfileState state = games_.State(id);
    events.push_back("queue " + std::to_string(index) + (steam_app.empty() ? "" : " " + steam_app) +
                     (state.converting ? " converting" : "") + (state.running ? " running" : ""));
    if (on_queue) on_queue(index);
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }

 private:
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

TEST_F(WatchCycle, WithoutAutoConvertStartAndEndAreLoggedAndNoPassIsAskedFor) {
  AddGame("Doom", "/usr/games/doom/doom.x86_64", false);  // a POSIX path
  EXPECT_EQ(Tick({}), Events{});
  EXPECT_EQ(Tick({"doom.x86_64"}), Events{"Game Doom: started."});
  EXPECT_EQ(Tick({"doom.x86_64"}), Events{});
  EXPECT_EQ(Tick({}), Events{"Game Doom: ended ... automatic converting not enabled."});
  EXPECT_FALSE(Running(0));
  EXPECT_FALSE(Converting(0));
  EXPECT_EQ(Tick({}), Events{});
}

// The tick asks for the passes and goes on: they have not run when it returns, and the
// processes are read once.
TEST_F(WatchCycle, GamesEndingInOneTickAreQueuedInIndexOrder) {
  AddGame("First", "C:\\A\\game.exe", true);
  AddGame("Manual", "C:\\B\\game.exe", false);
  AddGame("Second", "D:game.exe", true);
  EXPECT_EQ(Tick({"game.exe"}),
            (Events{"Game First: started.", "Game Manual: started.", "Game Second: started."}));
  EXPECT_EQ(Tick({}), (Events{
                          "Game First: ended ... automatic converting starts.",
                          "queue 0",
                          "Game Manual: ended ... automatic converting not enabled.",
                          "Game Second: ended ... automatic converting starts.",
                          "queue 2",
                      }));
  EXPECT_EQ(processes.readings, 2);
  for (int i : {0, 1, 2}) EXPECT_FALSE(Running(i));
  EXPECT_EQ(Tick({}), Events{});
}

TEST_F(WatchCycle, AGameMissingForOneTickEndsAndStartsAgain) {
  AddGame("Quake 4", "C:\\Games\\Quake 4\\Quake4.exe", true);
  Tick({"Quake4.exe"});
  EXPECT_EQ(Tick({}), (Events{"Game Quake 4: ended ... automatic converting starts.", "queue 0"}));
  EXPECT_EQ(Tick({"Quake4.exe"}), Events{"Game Quake 4: started."});
}

// The watch asks again for a game that ends again while its pass still waits; whether a
// second pass is worth running is the queue's to decide.
TEST_F(WatchCycle, AGameEndingAgainBeforeItsPassHasRunIsQueuedAgain) {
  AddGame("Quake 4", "Quake4.exe", true);
  Tick({"Quake4.exe"});
  Tick({});
  EXPECT_EQ(Tick({"Quake4.exe"}), Events{"Game Quake 4: started."});
  EXPECT_EQ(Tick({}), (Events{"Game Quake 4: ended ... automatic converting starts.", "queue 0"}));
}

TEST_F(WatchCycle, TheProcessListIsReadOncePerTick) {
  EXPECT_EQ(Tick({}), Events{});
  EXPECT_EQ(processes.readings, 0);  // no profile, no reading

  AddGame("Ending", "end.exe", true);
  AddGame("Starting", "start.exe", false);
  Tick({"end.exe"});
  EXPECT_EQ(processes.readings, 1);
  // The second game starts the moment the first one's pass is asked for: the tick goes on
  // with the reading it began with and sees the start on the next.
  host.on_queue = [&](int) { processes.running.insert("start.exe"); };
  EXPECT_EQ(Tick({}), (Events{"Game Ending: ended ... automatic converting starts.", "queue 0"}));
  EXPECT_EQ(processes.readings, 2);
  EXPECT_EQ(Tick({"start.exe"}), Events{"Game Starting: started."});
  EXPECT_EQ(processes.readings, 3);
}

// What a game whose launcher runs it six times in a row leaves in the window: one start, and
// one pass asked for once the last process has ended.
const std::vector<std::string> kOneSession = {
    "Game Relaunched: started.",
    "Game Relaunched: ended ... automatic converting starts.",
    "queue 0",
};

// Each new process comes the moment the last one ends; the runs last from two to seven
// ticks, so the ends fall on every phase of the looks at the whole list.
TEST_F(WatchCycle, AGameRelaunchedSixTimesIsQueuedOnceAfterTheLast) {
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
  return static_cast<std::size_t>(
      std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

// The same with real processes: a shell runs the game six times, one after another, and
// notes each run that has ended.
TEST_F(WatchCycle, AGameRelaunchedSixTimesByAShellIsQueuedOnceAfterTheLast) {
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
  std::size_t ended_when_queued = 0;
  int queued = 0;
  host.on_queue = [&](int) {
    ++queued;
    ended_when_queued = LinesOf(ended);
  };
  Events all;
  for (int tick = 0; tick < 600 && queued == 0; ++tick) {
    WatchTick(games, query, host);
    for (std::string& event : host.Take()) all.push_back(std::move(event));
    usleep(50000);
  }
  int status = 0;
  ASSERT_EQ(waitpid(shell, &status, 0), shell);
  EXPECT_EQ(all, kOneSession);
  EXPECT_EQ(queued, 1);
  EXPECT_EQ(ended_when_queued, 6u) << "queued before the last run had ended";
}

// While paused nothing is logged or converted; what started or ended meanwhile is not
// acted on afterwards, and a game running across the pause ends as usual.
TEST_F(WatchCycle, APausedWatchActsOnNothingThatHappenedMeanwhile) {
  AddGame("Ended", "ended.exe", true);
  AddGame("Started", "started.exe", true);
  AddGame("Across", "across.exe", true);
  Tick({"ended.exe", "across.exe"});
  auto paused = [&](std::set<std::string> running) {
    processes.running = std::move(running);
    WatchTickPaused(games, processes);
    return host.Take();
  };
  EXPECT_EQ(paused({"across.exe"}), Events{});
  EXPECT_EQ(paused({"started.exe", "across.exe"}), Events{});
  EXPECT_FALSE(Running(0));
  EXPECT_FALSE(Converting(0));
  EXPECT_TRUE(Running(1));
  EXPECT_EQ(Tick({"started.exe", "across.exe"}), Events{});
  const Events ended = Tick({"started.exe"});
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.front(), "Game Across: ended ... automatic converting starts.");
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

// The profile of all of a Steam user's screenshots follows each game Steam starts on its
// own: the end of one asks for a pass over that game's folder while another plays on; an
// ordinary profile of the same folder watches its program as ever.
TEST_F(WatchCycle, TheProfileOfEverySteamGameConvertsEachGameAsItEnds) {
  const std::string remote = "/home/deck/.local/share/Steam/userdata/42/760/remote";
  GameProfile all;
  all.GameName = "All Steam games of Deck";
  all.ExeFile = "/home/deck/.local/share/Steam/ubuntu12_32/reaper";
  all.InputFolder = remote + "/";
  all.AutoConvert = true;
  games.Add(all);
  GameProfile one = all;
  one.GameName = "Portal 2";
  one.ExeFile = "/g/portal2_linux";
  games.Add(one);
  ASSERT_TRUE(FollowsSteamGames(all));
  ASSERT_FALSE(FollowsSteamGames(one));
  auto tick = [&](std::vector<std::string> apps, std::set<std::string> running = {}) {
    processes.steam_apps = std::move(apps);
    return Tick(std::move(running));
  };
  const std::string game = "Game All Steam games of Deck: Steam game ";
  EXPECT_EQ(tick({"620"}, {"portal2_linux"}),
            (Events{game + "620 started.", "Game Portal 2: started."}));
  EXPECT_TRUE(Running(0));
  EXPECT_EQ(tick({"3456789012", "620"}, {"portal2_linux"}), Events{game + "3456789012 started."});
  EXPECT_EQ(tick({"3456789012"}),
            (Events{game + "620 ended ... automatic converting starts.", "queue 0 620 running",
                    "Game Portal 2: ended ... automatic converting starts.", "queue 1"}));
  EXPECT_EQ(tick({}), (Events{game + "3456789012 ended ... automatic converting starts.",
                              "queue 0 3456789012 running"}));
  EXPECT_FALSE(Running(0));
  EXPECT_EQ(processes.steam_readings, 4);  // once a tick

  // A game that runs through a pause is converted when it ends afterwards.
  processes.steam_apps = {"70"};
  WatchTickPaused(games, processes);
  EXPECT_EQ(host.Take(), Events{});
  EXPECT_EQ(tick({}),
            (Events{game + "70 ended ... automatic converting starts.", "queue 0 70 running"}));

  GameProfile manual = all;
  manual.AutoConvert = false;
  games.Update(games.IdAt(0), manual);
  EXPECT_EQ(tick({"70"}), Events{game + "70 started."});
  EXPECT_EQ(tick({}), Events{game + "70 ended ... automatic converting not enabled."});
}

}  // namespace
}  // namespace kestrello
