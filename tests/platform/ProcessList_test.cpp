#include "platform/ProcessList.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>
#include <vector>
#include <string>

#include <gtest/gtest.h>

#include "platform/FileDescriptor.h"
#include "platform/ProcessReads.h"
#include "support/TempDir.h"
#include "watch/FakeProcTree.h"

extern char** environ;

namespace kestrello {
namespace {

using namespace std::string_literals;

struct Seen {
  std::string exe, argv0, comm;
  std::string script{};     // only the interpreters have one
  std::string steam_app{};  // only Steam's reaper has one
};

// The processes one look at the list finds running, by PID.
class SeenProcesses : public ProcessListener {
 public:
  void Came(const ProcessNames& p) override {
    all[p.pid] = {std::string(p.exe), std::string(p.argv0), std::string(p.comm),
                  std::string(p.script), std::string(p.steam_app)};
  }
  void Left(const ProcessNames&) override {}
  std::map<int, Seen> all;
};

std::map<int, Seen> ReadAll(const std::string& root) {
  SeenProcesses seen;
  EXPECT_TRUE(ProcessList(root, seen).Look());
  return seen.all;
}

TEST(ProcessList, NamesOfEachKindOfProcess) {
  FakeProcTree proc;
  proc.Add(100, "/opt/quake4/Quake4.x86 (deleted)", "./quake4.x86\0+set\0fs_game\0"s, "quake4.x86");
  const char* hidden = FakeProcTree::kUnreadable;
  proc.Add(200, hidden, "C:\\Games\\Quake 4\\Quake4.exe\0-windowed\0"s, "Quake4.exe");
  proc.Add(300, "", "", "kworker/0:1-events");      // kernel thread
  proc.Add(400, "", "", "a) b (c");                 // comm holding the stat separators
  proc.Add(500, "", "", "defunct", 'Z', 1);         // zombie: ended, not reaped
  proc.Add(510, "", "", "leader", 'Z', 3);          // leader gone, threads running
  proc.Add(600, "", "");                            // vanished while being read
  proc.Add(700, "/usr/bin/sleep", "");              // command line blanked
  proc.Add(710, hidden, "", "blanked");             // another user's, command line blanked
  proc.Add(720, "", "/usr/bin/ghost\0"s, "ghost");  // no image, so no command line either
  proc.Add(800, "/usr/bin/python3.11", "\0script.py\0"s, "script.py");  // empty argv[0]
  std::string deep;
  for (int i = 0; i < 700; ++i) deep += "/folder";
  proc.Add(900, hidden, deep + "/Long Game.exe\0"s);                     // past the first 4 KiB
  proc.Add(901, hidden, std::string(300, 'x') + "\\Z:\\dir/Game.exe"s);  // no NUL at all
  // Steam runs each game under its reaper, the app id among reaper's own options.
  const std::string reaper = "/home/deck/.local/share/Steam/ubuntu12_32/reaper";
  proc.Add(1000, reaper, reaper + "\0SteamLaunch\0AppId=1091500\0--\0/g/Game\0"s);
  proc.Add(1001, reaper, reaper + "\0SteamLaunch\0--\0/g/Game\0AppId=7\0"s);  // the game's
  proc.Add(1002, "/g/Game", "/g/Game\0AppId=7\0"s);                           // not reaper
  proc.Add(1003, reaper, "reaper\0AppId=12x\0"s);                             // no app id
  proc.Add(1004, hidden, reaper + "\0AppId=3456789012\0"s);                   // a non-Steam game
  proc.AddFolder("self");
  proc.AddFolder("sys");
  proc.AddFolder("12ab");

  std::map<int, Seen> all = ReadAll(proc.root());
  std::map<int, Seen> expected = {
      {100, {"Quake4.x86", "quake4.x86", ""}},
      {200, {"", "Quake4.exe", ""}},
      {300, {"", "", "kworker/0:1-eve"}},
      {400, {"", "", "a) b (c"}},
      {510, {"", "", "leader"}},
      {700, {"sleep", "", ""}},
      {710, {"", "", "blanked"}},
      {720, {"", "", "ghost"}},
      {800, {"python3.11", "", "", "script.py"}},
      {900, {"", "Long Game.exe", ""}},
      {901, {"", "Game.exe", ""}},
      {1000, {"reaper", "reaper", "", "", "1091500"}},
      {1001, {"reaper", "reaper", ""}},
      {1002, {"Game", "Game", ""}},
      {1003, {"reaper", "reaper", ""}},
      {1004, {"", "reaper", "", "", "3456789012"}},
  };
  EXPECT_EQ(all.size(), expected.size());
  for (const auto& [pid, want] : expected) {
    ASSERT_TRUE(all.count(pid)) << pid;
    EXPECT_EQ(all[pid].exe, want.exe) << pid;
    EXPECT_EQ(all[pid].argv0, want.argv0) << pid;
    EXPECT_EQ(all[pid].comm, want.comm) << pid;
    EXPECT_EQ(all[pid].script, want.script) << pid;
    EXPECT_EQ(all[pid].steam_app, want.steam_app) << pid;
  }
}

TEST(ProcessList, KernelThreadsAndHelpersAreLeftOut) {
  for (bool is_kthreadd : {true, false}) {
    FakeProcTree proc;
    // In a PID namespace, PID 2 is an ordinary process.
    proc.Add(2, "", "", is_kthreadd ? "kthreadd" : "bash", 'S', 1, 0);
    proc.Add(3, "", "", "kworker/0:0", 'I', 1, 2);
    proc.Add(300, "/usr/sbin/modprobe", "/sbin/modprobe\0"s, "modprobe", 'S', 1, 2);
    proc.Add(400, "/usr/games/game", "game\0"s, "game");
    std::map<int, Seen> all = ReadAll(proc.root());
    EXPECT_EQ(all.size(), is_kthreadd ? 1u : 4u);
    EXPECT_EQ(all[400].exe, "game");
  }
}

TEST(ProcessList, MissingRootReadsNothing) {
  SeenProcesses seen;
  EXPECT_FALSE(ProcessList("/nonexistent/proc", seen).Look());
  EXPECT_TRUE(seen.all.empty());
}

TEST(ProcessList, FindsThisProcessInTheRealList) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::map<int, Seen> all = ReadAll("/proc");
  EXPECT_FALSE(all.count(2)) << "kthreadd";
  ASSERT_TRUE(all.count(getpid()));
  EXPECT_EQ(all[getpid()].exe, self);
  EXPECT_EQ(all[getpid()].argv0, self);
}

// Writes down what a list reports, one line per change: "+pid exe argv0 comm" for a
// process that came, "-pid ..." for one that left; and how many it reported running.
class Recorder : public ProcessListener {
 public:
  std::vector<std::string> Take() { return std::exchange(events_, {}); }
  void Came(const ProcessNames& p) override {
    Record('+', p);
    ++running_;
  }
  void Left(const ProcessNames& p) override {
    Record('-', p);
    --running_;
  }
  int Running() const { return running_; }

 private:
  void Record(char sign, const ProcessNames& p) {
    events_.push_back(sign + std::to_string(p.pid) + " " + std::string(p.exe) + " " +
                      std::string(p.argv0) + " " + std::string(p.comm));
  }
  std::vector<std::string> events_;
  int running_ = 0;
};

using Events = std::vector<std::string>;

// Looks until every process is past its young looks; what it changes is not looked at.
void Age(ProcessList& list, Recorder& recorder) {
  recorder.Take();
  for (int i = 0; i < ProcessList::kYoungLooks; ++i) list.Look();
  EXPECT_EQ(recorder.Take(), Events{});
}

TEST(ProcessList, LooksReportStartsEndsExecsAndRenames) {
  FakeProcTree proc;
  Recorder recorder;
  ProcessList list(proc.root(), recorder);
  proc.Add(10, "/usr/bin/sleep",
           "sleep\0"
           "600\0"s);
  proc.Add(20, "/usr/bin/wine64-preloader", "/usr/lib/wine/wine64\0C:\\Games\\Game.exe\0"s);
  proc.Add(30, "/usr/bin/dash", "sh\0./start.sh\0"s);
  proc.Add(40, "/usr/bin/sleep",
           "sleep\0"
           "600\0"s);
  proc.Add(50, "/usr/bin/wine64-preloader", "C:\\Games\\A.exe\0"s);
  ASSERT_TRUE(list.Look());
  EXPECT_EQ(recorder.Take(),
            (Events{"+10 sleep sleep ", "+20 wine64-preloader wine64 ", "+30 dash sh ",
                    "+40 sleep sleep ", "+50 wine64-preloader A.exe "}));
  EXPECT_EQ(recorder.Running(), 5);

  // Wine rewrites argv[0] shortly after the start.
  proc.AddFile("20/cmdline", "C:\\Games\\Game.exe\0"s);
  list.Look();
  EXPECT_EQ(recorder.Take(),
            (Events{"-20 wine64-preloader wine64 ", "+20 wine64-preloader Game.exe "}));
  Age(list, recorder);

  // A launcher script execs the game under its PID, long after it started.
  proc.Exec(30, "/opt/game/game.x86_64", "./game.x86_64\0-fullscreen\0"s);
  // Other processes take PIDs 10 and 50 between two looks, the one at 50 from the same
  // executable.
  proc.Replace(10, "/usr/bin/python3.11", "python3\0"s, 9000);
  proc.Replace(50, "/usr/bin/wine64-preloader", "C:\\Games\\B.exe\0"s, 9000);
  list.Look();
  EXPECT_EQ(recorder.Take(), (Events{"-10 sleep sleep ", "+10 python3.11 python3 ", "-30 dash sh ",
                                     "+30 game.x86_64 game.x86_64 ", "-50 wine64-preloader A.exe ",
                                     "+50 wine64-preloader B.exe "}));

  // PID 40 ends but is not reaped yet: its comm stays, its exe link goes.
  proc.MakeZombie(40, "sleep");
  Events ended;
  for (int i = 0; i < ProcessList::kExeLinkLooks && ended.empty(); ++i) {
    list.Look();
    ended = recorder.Take();
  }
  EXPECT_EQ(ended, Events{"-40 sleep sleep "});

  // Gone from the tree: gone at once, whatever it was.
  proc.Remove(20);
  proc.Remove(40);  // reaped
  list.Look();
  EXPECT_EQ(recorder.Take(), Events{"-20 wine64-preloader Game.exe "});
  EXPECT_EQ(recorder.Running(), 3);
}

TEST(ProcessList, LookAtSeesAnEndOrAnotherProcessAtOnce) {
  FakeProcTree proc;
  Recorder recorder;
  ProcessList list(proc.root(), recorder);
  proc.Add(10, "/opt/a/GameA.x86_64", "GameA.x86_64\0"s);
  proc.Add(20, "/opt/b/GameB.x86_64", "GameB.x86_64\0"s);
  proc.Add(30, "/opt/c/GameC.x86_64", "GameC.x86_64\0"s);
  list.Look();
  Age(list, recorder);
  recorder.Take();

  proc.MakeZombie(10, "GameA.x86_64");
  proc.Replace(20, "/opt/a/GameA.x86_64", "GameA.x86_64\0"s, 9000);  // the same name, anew
  proc.Remove(30);
  for (int pid : {10, 20, 30}) list.LookAt(pid);
  EXPECT_EQ(recorder.Take(),
            (Events{"-10 GameA.x86_64 GameA.x86_64 ", "-20 GameB.x86_64 GameB.x86_64 ",
                    "+20 GameA.x86_64 GameA.x86_64 ", "-30 GameC.x86_64 GameC.x86_64 "}));
}

// What the watch costs comes from here: names are read for new processes, and an old
// process costs one read of its comm per look, through a descriptor kept open, and a read
// of its exe link every kExeLinkLooks looks.
TEST(ProcessList, OldProcessesCostOneReadOfTheirCommPerLook) {
  FakeProcTree proc;
  Recorder recorder;
  ProcessList list(proc.root(), recorder);
  for (int pid = 100; pid < 150; ++pid)
    proc.Add(pid, "/usr/bin/sleep",
             "sleep\0"
             "600\0"s);
  proc.Add(200, FakeProcTree::kUnreadable, "/usr/sbin/cron\0-f\0"s);  // another user's
  list.Look();
  Age(list, recorder);

  ProcessReadCounts before = list.reads();
  for (int i = 0; i < ProcessList::kExeLinkLooks; ++i) list.Look();
  const ProcessReadCounts& after = list.reads();
  EXPECT_EQ(after.listings - before.listings, std::uint64_t{ProcessList::kExeLinkLooks});
  EXPECT_EQ(after.comms - before.comms, std::uint64_t{ProcessList::kExeLinkLooks} * 51);
  EXPECT_EQ(after.exes - before.exes, 51u);
  EXPECT_EQ(after.cmdlines - before.cmdlines, 1u);  // argv[0] of the one whose link is closed
  EXPECT_EQ(after.stats - before.stats, 0u);

  proc.Add(300, "/usr/bin/sleep",
           "sleep\0"
           "600\0"s);
  before = list.reads();
  list.Look();
  EXPECT_EQ(list.reads().stats - before.stats, 1u);        // start time of the new one
  EXPECT_GE(list.reads().cmdlines - before.cmdlines, 1u);  // and its command line
  EXPECT_EQ(recorder.Take(), Events{"+300 sleep sleep "});
}

// Between looks, a listing for the processes started since reads only those: a PID gone
// leaves, the known ones cost nothing, and their execs wait for the next look.
TEST(ProcessList, LookForNewReadsOnlyTheNewProcesses) {
  FakeProcTree proc;
  Recorder recorder;
  ProcessList list(proc.root(), recorder);
  for (int pid = 100; pid < 150; ++pid)
    proc.Add(pid, "/usr/bin/sleep",
             "sleep\0"
             "600\0"s);
  proc.SetLastPid(149);
  list.Look();
  Age(list, recorder);
  for (int i = 0; i < 2; ++i) list.LookForNew();  // the last PID stays: no listing
  EXPECT_EQ(list.reads().listings, 1u + ProcessList::kYoungLooks);

  proc.Exec(100, "/opt/game/Game.x86_64", "./Game.x86_64\0"s);
  proc.Remove(101);
  proc.Add(150, "/opt/game/Game.x86_64", "./Game.x86_64\0"s);
  proc.SetLastPid(150);
  const ProcessReadCounts before = list.reads();
  list.LookForNew();
  const ProcessReadCounts& after = list.reads();
  EXPECT_EQ(recorder.Take(), (Events{"-101 sleep sleep ", "+150 Game.x86_64 Game.x86_64 "}));
  EXPECT_EQ(after.listings - before.listings, 1u);
  EXPECT_EQ(after.stats - before.stats, 1u);
  EXPECT_EQ(after.exes - before.exes, 1u);
  EXPECT_EQ(after.comms - before.comms, 1u);  // the new one's, kept open
  list.Look();
  EXPECT_EQ(recorder.Take(), (Events{"-100 sleep sleep ", "+100 Game.x86_64 Game.x86_64 "}));
}

// The kernel's own /proc, listed from the PIDs handed out since on: a process started now
// is found, and none of the others is taken for gone.
TEST(ProcessList, LookForNewFindsAProcessJustStartedOnTheRealList) {
  FakeProcTree temp;  // a folder for the new process's name
  std::string name = temp.root() + "/KestrelloNewOne";
  ASSERT_EQ(symlink("/bin/sleep", name.c_str()), 0);
  Recorder recorder;
  ProcessList list("/proc", recorder);
  list.Look();
  list.LookForNew();
  recorder.Take();

  char arg1[] = "30";
  char* argv[] = {name.data(), arg1, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, name.c_str(), nullptr, nullptr, argv, environ), 0);
  // The parent may resume before the kernel has laid out the new command line.
  const std::string cmdline = "/proc/" + std::to_string(pid) + "/cmdline";
  auto execed = [&] {
    std::ifstream in(cmdline, std::ios::binary);
    std::string argv0;
    std::getline(in, argv0, '\0');
    return argv0 == name;
  };
  for (int i = 0; i < 400 && !execed(); ++i) usleep(5000);
  ASSERT_TRUE(execed());
  list.LookForNew();
  const Events events = recorder.Take();
  EXPECT_NE(std::find(events.begin(), events.end(),
                      "+" + std::to_string(pid) + " sleep KestrelloNewOne "),
            events.end());
  for (const std::string& event : events) {
    EXPECT_NE(event.rfind("-" + std::to_string(getpid()) + " ", 0), 0u) << event;
    EXPECT_NE(event.rfind("-1 ", 0), 0u) << event;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// On the real /proc most looks list only the PIDs handed out since: the exec and the end of
// a process listed before are seen all the same, at the next look.
TEST(ProcessList, RealListSeesAnExecAndAnEndAtTheNextLook) {
  Recorder recorder;
  ProcessList list("/proc", recorder);
  list.Look();
  char sh[] = "/bin/sh", c[] = "-c", script[] = "sleep 0.5; exec /bin/sleep 30";
  char* argv[] = {sh, c, script, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, sh, nullptr, nullptr, argv, environ), 0);
  const std::string me = std::to_string(pid);
  auto comm = [&] {
    std::ifstream in("/proc/" + me + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
  };
  auto saw = [&](const std::string& start) {
    const Events events = recorder.Take();
    return std::any_of(events.begin(), events.end(),
                       [&](const std::string& e) { return e.rfind(start, 0) == 0; });
  };
  for (int i = 0; i < 200 && comm() != "sh"; ++i) usleep(5000);
  for (int i = 0; i <= ProcessList::kYoungLooks; ++i) list.Look();  // past its youth
  recorder.Take();
  for (int i = 0; i < 400 && comm() != "sleep"; ++i) usleep(5000);
  ASSERT_EQ(comm(), "sleep");
  list.Look();
  EXPECT_TRUE(saw("+" + me + " sleep sleep")) << "the exec";
  for (int i = 0; i < ProcessList::kWholeListingLooks; ++i) list.Look();
  recorder.Take();
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  list.Look();
  EXPECT_TRUE(saw("-" + me + " sleep")) << "the end";
}

// argv[0] as a command line holds it: its file name is what follows the last '/' or '\'.
TEST(ProcessList, Argv0NameSplitsAtBothSeparators) {
  const TempDir dir;
  const FileDescriptor root(::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(root.get(), 0);
  const struct {
    const char* path;
    const char* name;
  } rows[] = {
      {"C:\\Games\\Quake 4\\Quake4.exe", "Quake4.exe"},
      {"Z:\\home/user\\Game.exe", "Game.exe"},
      {"/usr/games/quake4", "quake4"},
      {"quake4", "quake4"},
      {"C:\\Games\\", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    std::ofstream(dir / "cmdline", std::ios::binary) << row.path << '\0' << "-windowed" << '\0';
    EXPECT_EQ(ReadArgv0Name(root.get(), "cmdline"), row.name) << row.path;
  }
}

}  // namespace
}  // namespace kestrello
