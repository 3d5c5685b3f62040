// The watch's view of /proc over time: when a start, an end, an exec or a rename is seen.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "watch/FakeProcTree.h"
#include "watch/WatchCycle.h"

extern char** environ;

namespace kestrello {
namespace {

using namespace std::string_literals;
using namespace std::chrono_literals;

class ProcProcessQueryTest : public ::testing::Test {
 protected:
  // One tick of the watch timer, 250 ms after the last, asking about `name`.
  bool Tick(const std::string& name) {
    now += 250ms;
    query.BeginTick();
    return query.IsRunning(name);
  }
  // Ticks until every process is past its young looks.
  void Age() {
    for (int i = 0; i < 3 * ProcessList::kYoungLooks + 3; ++i) Tick("none");
  }

  FakeProcTree proc;
  std::chrono::steady_clock::time_point now;
  ProcProcessQuery query{proc.root(), [this] { return now; }};
};

// Between looks at the whole list, a tick on which a PID was handed out lists /proc for
// the processes that are new.
TEST_F(ProcProcessQueryTest, AGameIsSeenToStartOnTheNextTick) {
  proc.SetLastPid(9);
  EXPECT_FALSE(Tick("game.x86_64"));  // a look
  EXPECT_FALSE(Tick("game.x86_64"));
  proc.Add(10, "/opt/game/Game.x86_64", "./Game.x86_64\0"s);
  proc.SetLastPid(10);
  EXPECT_TRUE(Tick("game.x86_64"));  // 500 ms after the look, none due
}

// A fork takes its PID a moment before its process shows in /proc: the tick after the one
// that saw the PID handed out lists /proc again.
TEST_F(ProcProcessQueryTest, AProcessShowingAfterItsPidIsSeenOnTheTickAfter) {
  proc.SetLastPid(9);
  EXPECT_FALSE(Tick("game.x86_64"));  // a look
  proc.SetLastPid(10);
  EXPECT_FALSE(Tick("game.x86_64"));
  proc.Add(10, "/opt/game/Game.x86_64", "./Game.x86_64\0"s);
  EXPECT_TRUE(Tick("game.x86_64"));  // 500 ms after the look, none due
}

TEST_F(ProcProcessQueryTest, AWindowsNameGivenAfterTheStartIsSeen) {
  EXPECT_FALSE(Tick("game.exe"));
  proc.Add(20, "/usr/bin/wine64-preloader", "/usr/lib/wine/wine64\0C:\\Games\\Game.exe\0"s);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(Tick("game.exe"));  // two looks: not yet renamed
  proc.RenameAsWine(20, "C:\\Games\\Game.exe");
  EXPECT_TRUE(Tick("game.exe") || Tick("game.exe") || Tick("game.exe"));
}

// Wine names the process after the game with its comm too, which is read on every look.
TEST_F(ProcProcessQueryTest, AWindowsNameGivenLateIsSeenByTheComm) {
  proc.Add(20, "/usr/bin/wine64-preloader", "/usr/lib/wine/wine64\0C:\\Games\\Game.exe\0"s);
  Age();
  proc.RenameAsWine(20, "C:\\Games\\Game.exe");
  EXPECT_TRUE(Tick("game.exe") || Tick("game.exe") || Tick("game.exe"));
}

TEST_F(ProcProcessQueryTest, ALauncherThatExecsTheGameIsSeenWithinThreeTicks) {
  proc.Add(30, "/usr/bin/dash", "sh\0./start.sh\0"s);
  Age();
  proc.Exec(30, "/opt/game/Game.x86_64", "./Game.x86_64\0"s);
  EXPECT_TRUE(Tick("game.x86_64") || Tick("game.x86_64") || Tick("game.x86_64"));
}

// Between two looks at the whole list, the process a game was seen in is looked at again
// on every tick: an end, whatever its form, shows on the first tick after, and the game
// has ended when the tick after that shows no other process of its name.
TEST_F(ProcProcessQueryTest, AGameIsSeenToEndOnTheSecondTick) {
  enum class End { kGone, kZombie, kPidTakenByAnother, kExecdAnother };
  for (End end : {End::kGone, End::kZombie, End::kPidTakenByAnother, End::kExecdAnother}) {
    SCOPED_TRACE(static_cast<int>(end));
    FakeProcTree tree;
    auto clock = std::chrono::steady_clock::time_point();
    ProcProcessQuery watch(tree.root(), [&] { return clock; });
    auto tick = [&] {
      clock += 250ms;
      watch.BeginTick();
      return watch.IsRunning("Game.exe");
    };
    tree.Add(40, "/usr/bin/wine64-preloader", "C:\\Games\\Game.exe\0"s);
    ASSERT_TRUE(tick());  // a look
    switch (end) {
      case End::kGone: tree.Remove(40); break;
      case End::kZombie: tree.MakeZombie(40, "Game.exe"); break;
      case End::kPidTakenByAnother:
        tree.Replace(40, "/usr/bin/wine64-preloader", "C:\\Games\\Setup.exe\0"s, 9000);
        break;
      case End::kExecdAnother: tree.Exec(40, "/usr/bin/crashreporter", "crashreporter\0"s); break;
    }
    EXPECT_TRUE(tick());   // no look due: the process itself was looked at, then the list
    EXPECT_FALSE(tick());  // and once more
  }
}

// A game is one session while its processes follow each other: a launcher that starts it
// anew, a game that restarts itself. Whenever the old process ends, relative to the looks
// at the whole list, the game runs on; once the last one has ended, it ends.
TEST_F(ProcProcessQueryTest, AGameWhoseProcessIsReplacedRunsOn) {
  enum class Relaunch { kNewBeforeOldEnds, kBetweenTwoTicks, kForkedThenExeced, kExecsItself };
  for (Relaunch relaunch : {Relaunch::kNewBeforeOldEnds, Relaunch::kBetweenTwoTicks,
                            Relaunch::kForkedThenExeced, Relaunch::kExecsItself}) {
    for (int phase = 0; phase < 3; ++phase) {
      SCOPED_TRACE(testing::Message()
                   << "relaunch " << static_cast<int>(relaunch) << ", phase " << phase);
      FakeProcTree tree;
      auto clock = std::chrono::steady_clock::time_point();
      ProcProcessQuery watch(tree.root(), [&] { return clock; });
      auto tick = [&] {
        clock += 250ms;
        watch.BeginTick();
        return watch.IsRunning("Game.x86_64");
      };
      const std::string game = "/opt/game/Game.x86_64", cmdline = "./Game.x86_64\0"s;
      tree.Add(1, "/usr/bin/bash", "bash\0launch.sh\0"s);
      tree.Add(40, game, cmdline);
      tree.SetLastPid(40);
      ASSERT_TRUE(tick());  // a look
      for (int i = 0; i < phase; ++i) ASSERT_TRUE(tick());
      int last = 40;
      for (int run = 41; run <= 43; last = run++) {
        switch (relaunch) {
          case Relaunch::kNewBeforeOldEnds:
            tree.Add(run, game, cmdline);
            tree.SetLastPid(run);
            EXPECT_TRUE(tick());
            tree.Remove(last);
            break;
          case Relaunch::kBetweenTwoTicks:
            tree.Remove(last);
            tree.Add(run, game, cmdline);
            tree.SetLastPid(run);
            break;
          case Relaunch::kForkedThenExeced:
            tree.Remove(last);
            tree.Add(run, "/usr/bin/bash", "bash\0launch.sh\0"s);  // the launcher's child
            tree.SetLastPid(run);
            EXPECT_TRUE(tick());
            tree.Exec(run, game, cmdline);
            break;
          case Relaunch::kExecsItself:  // under the PID it had
            tree.Exec(40, game, "./Game.x86_64\0--restarted\0"s);
            break;
        }
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(tick());
      }
      tree.Remove(relaunch == Relaunch::kExecsItself ? 40 : last);
      EXPECT_TRUE(tick());
      EXPECT_FALSE(tick());
    }
  }
}

TEST_F(ProcProcessQueryTest, ALongPassIsFollowedByAFreshLook) {
  EXPECT_FALSE(Tick("game.x86_64"));
  proc.Add(10, "/opt/game/Game.x86_64", "./Game.x86_64\0"s);
  now += 30s;  // a pass
  query.BeginTick();
  EXPECT_TRUE(query.IsRunning("game.x86_64"));
}

TEST_F(ProcProcessQueryTest, TicksBetweenLooksReadNothingWhileNoGameRuns) {
  for (int pid = 100; pid < 120; ++pid)
    proc.Add(pid, "/usr/bin/sleep",
             "sleep\0"
             "60\0"s);
  proc.SetLastPid(119);
  Age();
  ProcessReadCounts before = query.reads();
  for (int i = 0; i < 12 * ProcessList::kExeLinkLooks; ++i) Tick("game.exe");
  const ProcessReadCounts& after = query.reads();
  EXPECT_EQ(after.last_pids - before.last_pids, 12u * ProcessList::kExeLinkLooks);
  EXPECT_EQ(after.listings - before.listings, 4u * ProcessList::kExeLinkLooks);
  EXPECT_EQ(after.comms - before.comms, 20u * 4 * ProcessList::kExeLinkLooks);
  EXPECT_EQ(after.exes - before.exes, 20u * 4);
  EXPECT_EQ(after.cmdlines - before.cmdlines, 0u);
  EXPECT_EQ(after.stats - before.stats, 0u);
}

// The kernel's own /proc: a shell that, long after it started, execs the game under its
// PID, as a launcher does once the player has clicked "Play".
TEST(ProcProcessQueryOnProc, ALauncherExecingTheGameLateIsSeen) {
  FakeProcTree temp;  // a folder for the game's name
  std::string game = temp.root() + "/KestrelloTestGame";
  ASSERT_EQ(symlink("/bin/sleep", game.c_str()), 0);
  int play[2];
  ASSERT_EQ(pipe(play), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, play[0], 0);
  posix_spawn_file_actions_addclose(&actions, play[1]);
  std::string script = "read click; exec '" + game + "' 30";
  char arg0[] = "sh", arg1[] = "-c";
  char* argv[] = {arg0, arg1, script.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(play[0]);

  auto now = std::chrono::steady_clock::now();
  ProcProcessQuery query("/proc", [&] { return now; });
  auto seen = [&] {
    now += 250ms;
    query.BeginTick();
    return query.IsRunning("kestrellotestgame");
  };
  for (int i = 0; i < 3 * ProcessList::kYoungLooks + 6; ++i) EXPECT_FALSE(seen());
  ASSERT_EQ(write(play[1], "\n", 1), 1);
  // The kernel swaps the exe link before it lays out the new command line, so wait for
  // the command line: only then has the exec finished.
  const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  auto execed = [&] {
    std::ifstream in(cmdline, std::ios::binary);
    std::string argv0;
    std::getline(in, argv0, '\0');
    return argv0 == game;
  };
  for (int i = 0; i < 400 && !execed(); ++i) usleep(5000);
  ASSERT_TRUE(execed()) << "the shell never ran the game";
  EXPECT_TRUE(seen() || seen() || seen()) << "at the next look";

  close(play[1]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  seen();
  EXPECT_FALSE(seen()) << "gone on the second tick";
}

// A Steam game runs as long as its reaper does; its end shows on the next tick, not at the
// next look at the whole list.
TEST_F(ProcProcessQueryTest, SteamGamesRunWhileTheirReaperRuns) {
  const std::string reaper = "/opt/Steam/ubuntu12_32/reaper";
  auto apps = [this] {
    now += 250ms;
    query.BeginTick();
    return query.RunningSteamApps();
  };
  using Apps = std::vector<std::string>;
  proc.SetLastPid(9);
  EXPECT_EQ(apps(), Apps{});  // a look
  proc.Add(10, reaper, reaper + "\0SteamLaunch\0AppId=620\0--\0/g/portal2.sh\0"s);
  proc.Add(11, reaper, reaper + "\0SteamLaunch\0AppId=3456789012\0--\0/g/a.exe\0"s);
  proc.Add(12, "/g/portal2_linux", "/g/portal2_linux\0"s);
  proc.SetLastPid(12);
  EXPECT_EQ(apps(), (Apps{"3456789012", "620"}));
  EXPECT_EQ(apps(), (Apps{"3456789012", "620"}));  // a look
  EXPECT_EQ(apps(), (Apps{"3456789012", "620"}));
  proc.Remove(10);
  EXPECT_EQ(apps(), Apps{"3456789012"});  // between looks
  proc.Remove(11);
  EXPECT_EQ(apps(), Apps{});
}

}  // namespace
}  // namespace kestrello
