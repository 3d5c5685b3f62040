/*
 * Builds install folders in a throwaway home and checks which files FindExecutables reports and in
 * what order. Program writes a program file of the given size, executable unless told otherwise,
 * while Write makes plain files. The tests can therefore tell real programs from files that only
 * look like them by name, extension or mode. Results are full paths, with the preferred kind first
 * and the larger program first within a kind, and ExecutableSearchLimits bounds the search.
 */
#include "games/ExecutableSearch.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using Paths = std::vector<std::string>;

class ExecutableSearchTest : public ::testing::Test {
 protected:
  // Every search starts here; FixtureHome's / joins a relative path onto the home.
  std::string Game() const { return home_ / "game"; }
  FixtureHome home_;
};

TEST_F(ExecutableSearchTest, ProgramsLargestFirstWithoutHelpers) {
  const std::string big = home_.Program("game/bin/game.x86_64", 5000);
  const std::string small = home_.Program("game/tool", 3000);
  home_.Program("game/libengine.so", 90000);  // a library
  home_.Program("game/libsteam_api.so.1", 90000);
  home_.Program("game/bin/crashpad_handler", 80000);         // a crash reporter
  home_.Program("game/data.pak", 70000);                     // no program's extension
  home_.Program("game/notes", 60000, /*executable=*/false);  // an ELF without x bit
  home_.Write("game/start.sh", "#!/bin/sh\nexec ./tool\n");  // a script, not an ELF
  // Mode bits alone are not enough: a hundred x bytes with mode 0755 are not a program and must be
  // left out.
  home_.Write("game/fake_elf", std::string(100, 'x'));
  ::chmod((home_ / "game/fake_elf").c_str(), 0755);
  home_.Program("game/.hidden/secret", 99000);
  home_.Program("game/redist/helper", 99000);  // a redistributables folder
  // Of eleven candidates only two plain programs survive, 5000 bytes before 3000. The libraries,
  // crash reporter, wrong extension, missing execute bit, script, hidden folder and redist folder
  // are all passed over, though most are larger.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf), (Paths{big, small}));
}

TEST_F(ExecutableSearchTest, PreferredKindComesFirst) {
  const std::string elf = home_.Program("game/game_linux", 90000);
  const std::string exe = home_.Program("game/Game.exe", 1000);
  const std::string upper = home_.Program("game/Launcher.EXE", 500);
  // A .exe name over plain text is not a program.
  home_.Write("game/NotAProgram.exe", "plain text");
  // With kWindows both Windows programs, upper-case extension included, come before the 90000-byte
  // ELF, 1000 bytes before 500, so the preferred kind outranks size.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf), (Paths{elf, exe, upper}));
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kWindows), (Paths{exe, upper, elf}));
}

// A link to a program counts once; a link to a folder, a loop among them, is not entered.
TEST_F(ExecutableSearchTest, LinksNeitherLoopNorRepeat) {
  const std::string game = home_.Program("game/game_linux", 4000);
  home_.Folder("game/sub");
  // up points at its own parent and loop at the install folder itself, so entering either would
  // walk the same tree again without end.
  ASSERT_EQ(::symlink("..", (home_ / "game/sub/up").c_str()), 0);
  ASSERT_EQ(::symlink(Game().c_str(), (home_ / "game/loop").c_str()), 0);
  // A second path to game_linux that must not add a duplicate, followed by a dangling link that
  // must be skipped without error.
  ASSERT_EQ(::symlink("../game_linux", (home_ / "game/sub/linked").c_str()), 0);
  ASSERT_EQ(::symlink("missing", (home_ / "game/dangling").c_str()), 0);
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf), (Paths{game}));
}

TEST_F(ExecutableSearchTest, LinkedProgramIsFound) {
  const std::string elsewhere = home_.Program("elsewhere/real_game", 4000);
  ASSERT_EQ(::symlink(elsewhere.c_str(), (home_.Folder("game") + "/game").c_str()), 0);
  // The path reported is the link inside the install folder, not its target under elsewhere.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf), (Paths{Game() + "/game"}));
}

// The install folder itself may be a link, as when a game was moved to another drive.
TEST_F(ExecutableSearchTest, InstallFolderMayBeALink) {
  home_.Program("drive/game/run", 4000);
  ASSERT_EQ(::symlink((home_ / "drive/game").c_str(), (home_ / "game").c_str()), 0);
  // The result keeps the linked install path rather than the drive path it resolves to.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf), (Paths{Game() + "/run"}));
}

TEST_F(ExecutableSearchTest, DepthEntriesAndResultsAreBounded) {
  const std::string shallow = home_.Program("game/a/b/shallow", 1000);
  home_.Program("game/a/b/c/d/e/f/g/deep", 9000);
  ExecutableSearchLimits limits;
  limits.max_depth = 5;
  // deep lies eight levels below the install folder and shallow three, so a depth of 5 reaches
  // only shallow.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf, limits), (Paths{shallow}));

  for (int i = 0; i < 30; ++i) home_.Write("game/z/file" + std::to_string(i) + ".dat", "");
  limits.max_depth = 10;
  limits.max_entries = 3;  // "a", "z" and one below: breadth first, the programs not reached
  // With only three entries examined, the search stops before any program and gives an empty list
  // rather than an error.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf, limits), Paths{});

  for (int i = 0; i < 5; ++i) home_.Program("game/p" + std::to_string(i), 100 + i);
  limits = ExecutableSearchLimits{};
  limits.max_results = 2;
  // Limits are back to their defaults with five more programs at the top, and the cap of two
  // bounds the list.
  EXPECT_EQ(FindExecutables(Game(), ExecutableKind::kElf, limits).size(), 2u);
}

TEST_F(ExecutableSearchTest, MissingFolderGivesNothing) {
  // A folder that does not exist yields an empty list, not a failure.
  EXPECT_EQ(FindExecutables(home_ / "nowhere", ExecutableKind::kElf), Paths{});
}

// Helpers are passed over by name in any letter case, however big; games whose names only
// look like a helper's are kept.
TEST_F(ExecutableSearchTest, HelpersArePassedOverByName) {
  for (const char* helper : {"UnityCrashHandler64.exe",
                             "CrashReportClient.exe",
                             "crashpad_handler",
                             "steamerrorreporter",
                             "vc_redist.x64.exe",
                             "vcredist_x86.exe",
                             "DXSETUP.exe",
                             "dotNetFx40_Full_setup.exe",
                             "unins000.exe",
                             "Uninstall.exe",
                             "UE4PrereqSetup_x64.exe",
                             "EasyAntiCheat_Setup.exe",
                             "start_protected_game.exe",
                             "BEService_x64.exe",
                             "UnrealCEFSubProcess.exe",
                             "QtWebEngineProcess",
                             "libfoo.so",
                             "libfoo.so.6",
                             "oalinst.exe",
                             "PhysX_9.exe"}) {
    // Each helper is 90000 bytes, far larger than any game here, so size cannot keep any of them
    // in.
    home_.Program(std::string("game/") + helper, 90000);
  }
  std::set<std::string> games;
  // These names resemble helpers (Crash, Launcher) or carry no extension, yet all must count as
  // games.
  for (const char* game : {"hl2_linux", "Game-Win64-Shipping.exe", "CrashBandicoot.exe", "Celeste",
                           "Terraria.bin.x86_64", "dontstarve_steam", "Launcher.exe"}) {
    games.insert(home_.Program(std::string("game/") + game, 5000));
  }
  ExecutableSearchLimits limits;
  // Raised so the result cap cannot hide any of the seven games.
  limits.max_results = 64;
  const Paths found = FindExecutables(Game(), ExecutableKind::kElf, limits);
  // Compared as sets, because the order of equal-sized games across the two kinds is not what this
  // test checks.
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), games);
}

}  // namespace
}  // namespace kestrello
