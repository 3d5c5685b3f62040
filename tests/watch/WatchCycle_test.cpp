#include "watch/WatchCycle.h"

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "profiles/GamesList.h"

namespace kestrello {
namespace {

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
  explicit RecordingHost(TGamesList& games) : games_(games) {}
  std::vector<std::string> events;
  std::function<void(int)> during_pass;  // runs inside the pass, before its closing steps

  void Log(const std::string& message) override { events.push_back(message); }
  void ShowConverting(int index) override { events.push_back("tray Converting " + Icon(index)); }
  void ShowIdle() override { events.push_back("tray Kestrello"); }
  void DisableButtons() override { events.push_back("buttons off"); }
  void ConvertProfile(int index) override {
    TGameProfile p = games_.GetProfile(index);
    events.push_back("pass " + std::to_string(index) + (p.Converting ? " converting" : "") +
                     (p.GameRunning ? " running" : ""));
    if (during_pass) during_pass(index);
    games_.SetConverting(index, false);
    Log("Game " + p.GameName.str() + ": converting ended.");
    events.push_back("buttons on");
  }
  std::vector<std::string> Take() { return std::exchange(events, {}); }

 private:
  static std::string Icon(int index) { return "icon " + std::to_string(index); }
  TGamesList& games_;
};

class WatchCycle : public ::testing::Test {
 protected:
  void AddGame(const std::string& name, const std::string& exe, bool auto_convert) {
    games.AddProfile(name, exe, sfBmp, sfJpg, "/in", "/out", "", auto_convert, false, false,
                     false, 0, 0, 90);
  }
  std::vector<std::string> Tick(std::set<std::string> running) {
    processes.running = std::move(running);
    WatchTick(games, processes, host);
    return host.Take();
  }
  bool Running(int index) { return games.GetProfile(index).GameRunning != 0; }
  bool Converting(int index) { return games.GetProfile(index).Converting != 0; }

  TGamesList games;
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
  host.during_pass = [&](int) { games.DeleteProfile(1); };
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
    void ConvertProfile(int index) override {
      events.push_back("pass " + std::to_string(index));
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
