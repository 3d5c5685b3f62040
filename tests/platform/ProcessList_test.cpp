#include "platform/ProcessList.h"

#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "watch/FakeProcTree.h"

namespace kestrello {
namespace {

using namespace std::string_literals;

struct Seen {
  std::string exe, argv0, comm;
};

std::map<int, Seen> ReadAll(const std::string& root) {
  std::map<int, Seen> all;
  EXPECT_TRUE(ForEachProcess(root, [&](const ProcessNames& p) {
    all[p.pid] = {std::string(p.exe), std::string(p.argv0), std::string(p.comm)};
  }));
  return all;
}

TEST(ProcessList, NamesOfEachKindOfProcess) {
  FakeProcTree proc;
  proc.Add(100, "/opt/quake4/Quake4.x86 (deleted)", "./quake4.x86\0+set\0fs_game\0"s, "quake4.x86");
  const char* hidden = FakeProcTree::kUnreadable;
  proc.Add(200, hidden, "C:\\Games\\Quake 4\\Quake4.exe\0-windowed\0"s, "Quake4.exe");
  proc.Add(300, "", "", "kworker/0:1-events");  // kernel thread
  proc.Add(400, "", "", "a) b (c");             // comm holding the stat separators
  proc.Add(500, "", "", "defunct", 'Z', 1);     // zombie: ended, not reaped
  proc.Add(510, "", "", "leader", 'Z', 3);      // leader gone, threads running
  proc.Add(600, "", "");                        // vanished while being read
  proc.Add(700, "/usr/bin/sleep", "");          // command line blanked
  proc.Add(710, hidden, "", "blanked");         // another user's, command line blanked
  proc.Add(720, "", "/usr/bin/ghost\0"s, "ghost");  // no image, so no command line either
  proc.Add(800, "/usr/bin/python3.11", "\0script.py\0"s, "script.py");  // empty argv[0]
  std::string deep;
  for (int i = 0; i < 700; ++i) deep += "/folder";
  proc.Add(900, hidden, deep + "/Long Game.exe\0"s);  // past the first 4 KiB
  proc.Add(901, hidden, std::string(300, 'x') + "\\Z:\\dir/Game.exe"s);  // no NUL at all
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
      {800, {"python3.11", "", ""}},
      {900, {"", "Long Game.exe", ""}},
      {901, {"", "Game.exe", ""}},
  };
  EXPECT_EQ(all.size(), expected.size());
  for (const auto& [pid, want] : expected) {
    ASSERT_TRUE(all.count(pid)) << pid;
    EXPECT_EQ(all[pid].exe, want.exe) << pid;
    EXPECT_EQ(all[pid].argv0, want.argv0) << pid;
    EXPECT_EQ(all[pid].comm, want.comm) << pid;
  }
}

TEST(ProcessList, KernelThreadsAndHelpersAreLeftOut) {
  for (bool is_kthreadd : {true, false}) {
    FakeProcTree proc;
    // In a PID namespace, PID 2 is an ordinary process.
    proc.Add(2, "", "", is_kthreadd ? "kthreadd" : "bash");
    proc.AddFile("2/task/2/children", "3 300 ");
    proc.Add(3, "", "", "kworker/0:0");
    proc.Add(300, "/usr/sbin/modprobe", "/sbin/modprobe\0"s, "modprobe");
    proc.Add(400, "/usr/games/game", "game\0"s, "game");
    std::map<int, Seen> all = ReadAll(proc.root());
    EXPECT_EQ(all.size(), is_kthreadd ? 1u : 4u);
    EXPECT_EQ(all[400].exe, "game");
  }
}

TEST(ProcessList, MissingRootReadsNothing) {
  int visits = 0;
  EXPECT_FALSE(ForEachProcess("/nonexistent/proc", [&](const ProcessNames&) { ++visits; }));
  EXPECT_EQ(visits, 0);
}

TEST(ProcessList, FindsThisProcessInTheRealList) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::map<int, Seen> all = ReadAll("/proc");
  EXPECT_FALSE(all.count(2)) << "kthreadd";
  ASSERT_TRUE(all.count(getpid()));
  EXPECT_EQ(all[getpid()].exe, self);
  EXPECT_EQ(all[getpid()].argv0, self);
}

TEST(ProcessList, ArgvFileNameSplitsAtBothSeparators) {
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
  for (const auto& row : rows) EXPECT_EQ(ArgvFileName(row.path), row.name) << row.path;
}

}  // namespace
}  // namespace kestrello
