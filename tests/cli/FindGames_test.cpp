/*
 * Checks the game listing both through the in-process command runner and through the built
 * program. Each found game becomes one tab-separated line of launcher, name, first executable and
 * first screenshot folder, with any tab, line break, carriage return or DEL inside a field turned
 * into a space. A manifest that cannot be read still lets every other game be listed, but it ends
 * the run with a nonzero status and exactly one line on stderr; a home holding no games prints
 * nothing and succeeds.
 */
#include "cli/FindGamesCommand.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/GameFixtures.h"
#include "support/ProgramProcess.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

// std::getline drops each newline; a last line with no newline is still kept, and an empty text
// gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The name holds four control characters, each becoming a space, two of them left trailing; of two
// executables and two folders only the first of each is printed, and a game with none still prints
// its empty fields ("\t\t").
TEST(FindGamesTest, OneLinePerGameWhateverTheNamesHold) {
  FoundGame game;
  game.launcher = Launcher::kLutris;
  game.name = "Tab\there\nand a new line\r\x7F";
  game.executables = {"/games/a\tb/run", "/games/other"};
  game.screenshot_folders = {{"/shots/one", ScreenshotFormat::kUnknown, false},
                             {"/shots/two", ScreenshotFormat::kUnknown, false}};
  EXPECT_EQ(FoundGameLine(game), "lutris\tTab here and a new line  \t/games/a b/run\t/shots/one");
  FoundGame bare;
  bare.launcher = Launcher::kHeroic;
  bare.name = "Bare";
  EXPECT_EQ(FoundGameLine(bare), "heroic\tBare\t\t");
}

TEST(FindGamesTest, CommandLineListsAndNamesWhatCouldNotBeRead) {
  FixtureHome home;
  const FourGameHome fixture(home);
  std::ostringstream out, err;
  CliContext context(out, err);
  context.game_search_places = [&home] { return home.Places(); };
  // Five games are listed, yet the status is kExitConversionError because one manifest could not
  // be read; stderr names that file, the line and the reason.
  EXPECT_EQ(RunCommandLine({"--find-games"}, context), kExitConversionError);
  EXPECT_EQ(SplitLines(out.str()).size(), 5u);
  EXPECT_EQ(err.str(), "kestrello-convert: " + fixture.broken_manifest +
                           " could not be read: line 6: the file ends inside the block opened "
                           "on line 2 (a '}' is missing)\n");

  // A second context with an empty home: status kExitDone and nothing on either stream.
  std::ostringstream out2, err2;
  CliContext clean(out2, err2);
  FixtureHome empty;
  clean.game_search_places = [&empty] { return empty.Places(); };
  EXPECT_EQ(RunCommandLine({"--find-games"}, clean), kExitDone);
  EXPECT_EQ(out2.str(), "");
  EXPECT_EQ(err2.str(), "");
}

#ifdef KESTRELLO_CONVERT_BINARY
struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// Runs the built kestrello-convert with `args` and only the environment given.
ProgramRun RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  // The temporary folder is the child's working folder and is removed when RunProgram returns;
  // Wait comes first, so Out and Err hold everything the program printed.
  TempDir output;
  ProgramProcess program(KESTRELLO_CONVERT_BINARY, output.Path(), args, env);
  ProgramRun run;
  run.status = program.Wait();
  run.out = program.Out();
  run.err = program.Err();
  return run;
}

// From outside, as a user would: a home with Steam (two libraries, a native game with the
// user's screenshots, a Proton game, a cut-short manifest), a Lutris game and a Heroic game.
TEST(FindGamesProgramTest, ListsTheFourGamesOfAHome) {
  // The expected order is the Steam lines first, then the other two launchers; the per-user Steam
  // entry has reaper as its executable and the userdata remote folder as its screenshot folder.
  FixtureHome home;
  const FourGameHome fixture(home);
  const ProgramRun run = RunProgram(
      {"--find-games"}, {"HOME=" + home.Path(), "XDG_DATA_HOME=" + (home / ".local/share"),
                         "XDG_CONFIG_HOME=" + (home / ".config"), "PATH=/usr/bin:/bin"});
  EXPECT_EQ(SplitLines(run.out),
            (std::vector<std::string>{
                "steam\tAll Steam games of 31415926\t" + home.Path() +
                    "/.local/share/Steam/ubuntu12_32/reaper\t" + home.Path() +
                    "/.local/share/Steam/userdata/31415926/760/remote",
                "steam\tHollow Meridian\t" + fixture.proton_exe + "\t",
                "steam\tLantern Coast\t" + fixture.native_exe + "\t" + fixture.screenshots,
                "lutris\tEmber Vale\t" + fixture.lutris_exe + "\t",
                "heroic\tQuartz Harbor\t" + fixture.heroic_exe + "\t"}));
  // Status 1 comes only from the cut-short manifest, and stderr holds exactly one line for it.
  EXPECT_EQ(run.status, 1);  // the cut-short manifest
  EXPECT_EQ(SplitLines(run.err).size(), 1u);
  EXPECT_NE(run.err.find(fixture.broken_manifest + " could not be read"), std::string::npos)
      << run.err;

  // Without the XDG variables the same defaults are used; a home with nothing is no error.
  FixtureHome empty;
  // Only HOME is given, so the data and configuration folders must be derived from it.
  const ProgramRun nothing = RunProgram({"--find-games"}, {"HOME=" + empty.Path()});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.out, "");
  EXPECT_EQ(nothing.err, "");
}
#endif

}  // namespace
}  // namespace kestrello
