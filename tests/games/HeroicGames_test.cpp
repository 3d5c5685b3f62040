/*
 * Exercises the Heroic reader on hand-written Legendary, GOG and sideload files in a fixture home.
 * FindHeroicGames appends games and errors to the InstalledGames it is given. Each game's programs
 * come from the launcher's data, from GOG play tasks read by ReadGogPlayTasks, or from a search of
 * the install folder when the game has no info file. A damaged file costs only what it describes
 * and is reported once, with the launcher, its full path and a short reason.
 */
#include "games/HeroicGames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "games/LauncherFile.h"
#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using Paths = std::vector<std::string>;

class HeroicGamesTest : public ::testing::Test {
 protected:
  // Runs only the Heroic reader on a fresh result, so no other launcher's games or errors appear.
  InstalledGames Find() const {
    InstalledGames found;
    FindHeroicGames(home_.Places(), found);
    return found;
  }
  // Relative to the fixture home; Write joins it on.
  std::string Legendary() const {
    return ".config/heroic/legendaryConfig/legendary/installed.json";
  }

  FixtureHome home_;
};

TEST_F(HeroicGamesTest, LegendaryGames) {
  home_.Write(Legendary(), R"({
    "Falcon": {"app_name": "Falcon", "title": "Quartz Harbor", "install_path": "/games/QH",
               "executable": "Binaries\\Win64\\QH.exe", "platform": "Windows", "is_dlc": false},
    "FalconDlc": {"app_name": "FalconDlc", "title": "Quartz Harbor: Docks",
                  "install_path": "/games/QH", "executable": "", "is_dlc": true},
    "NoTitle": {"install_path": "/games/nt", "executable": "./nt"},
    "Broken": 42
  })");
  const InstalledGames found = Find();
  EXPECT_TRUE(found.errors.empty());
  // Of four entries, the DLC and the entry that is not an object are dropped without an error,
  // leaving two.
  ASSERT_EQ(found.games.size(), 2u);
  EXPECT_EQ(found.games[0].launcher, Launcher::kHeroic);
  EXPECT_EQ(found.games[0].id, "Falcon");
  EXPECT_EQ(found.games[0].name, "Quartz Harbor");
  EXPECT_EQ(found.games[0].install_folder, "/games/QH");
  // The executable is joined to install_path with its backslashes turned into slashes.
  EXPECT_EQ(found.games[0].executables, Paths{"/games/QH/Binaries/Win64/QH.exe"});
  // Without a title the entry's key becomes its name, and the leading ./ of its executable is
  // dropped when joined.
  EXPECT_EQ(found.games[1].name, "NoTitle");
  EXPECT_EQ(found.games[1].executables, Paths{"/games/nt/nt"});
}

TEST_F(HeroicGamesTest, GogGamesWithTitlesAndPlayTasks) {
  const std::string windows_game = home_.Folder("GOG/Ashen");
  const std::string linux_game = home_.Folder("GOG/Birch");
  // Only the first entry gets a goggame info file below; the third is DLC and is skipped.
  home_.Write(".config/heroic/gog_store/installed.json",
              R"({"installed": [
                  {"appName": "1111", "install_path": ")" +
                  windows_game +
                  R"(", "platform": "windows", "is_dlc": false},
                  {"appName": "2222", "install_path": ")" +
                  linux_game +
                  R"(", "platform": "linux"},
                  {"appName": "3333", "install_path": "/x", "is_dlc": true}]})");
  // The title cached here is the one used; the gog_store library's older title for the same app is
  // not.
  home_.Write(".config/heroic/store_cache/gog_library.json",
              R"({"games": [{"app_name": "1111", "title": "Ashen Road", "art_cover": "x"}]})");
  home_.Write(".config/heroic/gog_store/library.json",
              R"({"games": [{"app_name": "1111", "title": "Older Title"}]})");
  home_.Write("GOG/Ashen/goggame-1111.info",
              R"({"gameId": "1111", "name": "Ashen Road", "playTasks": [
                  {"type": "FileTask", "path": "Tools\\Editor.exe"},
                  {"isPrimary": true, "type": "FileTask", "path": "bin\\Ashen.exe"}]})");
  // The Linux game has no info file, so its program is found by searching its folder.
  const std::string birch = home_.Program("GOG/Birch/game/birch.x86_64", 3000);
  const InstalledGames found = Find();
  EXPECT_TRUE(found.errors.empty());
  ASSERT_EQ(found.games.size(), 2u);
  EXPECT_EQ(found.games[0].name, "Ashen Road");
  // The primary task comes first although it is listed second. Neither file exists, yet both are
  // reported as joined paths.
  EXPECT_EQ(found.games[0].executables,
            (Paths{windows_game + "/bin/Ashen.exe", windows_game + "/Tools/Editor.exe"}));
  EXPECT_EQ(found.games[1].name, "2222");  // no title known: the app name
  EXPECT_EQ(found.games[1].executables, Paths{birch});
}

// The game's own program first, its launcher after it, then what the folder holds besides;
// a task spelled in another case than its file is the file.
TEST_F(HeroicGamesTest, GogLauncherTaskAfterTheGame) {
  const std::string game = home_.Folder("GOG/Witcher");
  home_.Write(".config/heroic/gog_store/installed.json",
              R"({"installed": [{"appName": "1207664663", "install_path": ")" + game +
                  R"(", "platform": "windows"}]})");
  home_.Write("GOG/Witcher/goggame-1207664663.info", R"({"playTasks": [
      {"category": "launcher", "isPrimary": true, "name": "The Witcher 3: Wild Hunt",
       "path": "REDprelauncher.exe", "type": "FileTask"},
      {"category": "game", "name": "The Witcher 3: Wild Hunt", "path": "bin\\x64\\Witcher3.exe",
       "type": "FileTask"},
      {"category": "document", "name": "Manual", "path": "manual.pdf", "type": "FileTask"},
      {"link": "https://example.org/support", "name": "Support", "type": "URLTask"}]})");
  // Stored in lower case while the task says Witcher3.exe; the spelling on disk is what gets
  // reported.
  const std::string witcher = home_.Program("GOG/Witcher/bin/x64/witcher3.exe", 90000);
  // Also on disk, yet it appears only once, from its task, and not again from the folder search.
  home_.Program("GOG/Witcher/REDprelauncher.exe", 30000);
  // Named by no task, so it comes from the folder search, after the tasks.
  const std::string tool = home_.Program("GOG/Witcher/tools/modkit.exe", 20000);
  const InstalledGames found = Find();
  EXPECT_TRUE(found.errors.empty());
  ASSERT_EQ(found.games.size(), 1u);
  // The primary task is in the launcher category, so it moves behind the game task; the manual and
  // the URL task yield nothing.
  EXPECT_EQ(found.games[0].executables, (Paths{witcher, game + "/REDprelauncher.exe", tool}));
}

// Launchers are recognised by their category, or by launcher in the file name or task name in any
// case. They go after the other tasks, with the primary one first among them. A task lacking a
// type is kept. Document-category tasks, .PDF, .txt and .url paths and URL tasks are all dropped.
TEST(GogPlayTasksTest, TheGamesOwnFirstLaunchersLastNoDocuments) {
  const struct {
    const char* name;
    const char* tasks;  // the "playTasks" list
    // Raw task paths, backslashes kept, in the expected order.
    Paths paths;
  } rows[] = {
      {"the primary game first",
       R"([{"type": "FileTask", "path": "Tools\\Editor.exe"},
           {"isPrimary": true, "type": "FileTask", "path": "bin\\Ashen.exe"}])",
       {"bin\\Ashen.exe", "Tools\\Editor.exe"}},
      {"a launcher by its category",
       R"([{"isPrimary": true, "category": "launcher", "name": "Game", "path": "start.exe",
            "type": "FileTask"},
           {"category": "game", "path": "bin\\game.exe", "type": "FileTask"}])",
       {"bin\\game.exe", "start.exe"}},
      {"a launcher by its file name",
       R"([{"isPrimary": true, "path": "bin\\GameLauncher.exe", "type": "FileTask"},
           {"path": "Game.exe", "type": "FileTask"}])",
       {"Game.exe", "bin\\GameLauncher.exe"}},
      {"a launcher by its task's name",
       R"([{"isPrimary": true, "name": "Paradox LAUNCHER", "path": "dowser.exe",
            "type": "FileTask"},
           {"name": "Game", "path": "game.exe", "type": "FileTask"}])",
       {"game.exe", "dowser.exe"}},
      {"the primary launcher first among launchers",
       R"([{"path": "a_launcher.exe", "type": "FileTask"}, {"path": "game.exe"},
           {"isPrimary": true, "path": "b_launcher.exe", "type": "FileTask"}])",
       {"game.exe", "b_launcher.exe", "a_launcher.exe"}},
      {"documents and pages left out",
       R"([{"category": "document", "path": "guide.exe", "type": "FileTask"},
           {"path": "Manual.PDF", "type": "FileTask"}, {"path": "readme.txt", "type": "FileTask"},
           {"path": "site.url", "type": "FileTask"}, {"link": "https://x", "type": "URLTask"},
           {"path": "page.html", "type": "URLTask"}, {"isPrimary": true, "path": "game.exe"}])",
       {"game.exe"}},
      {"no tasks", "[]", {}},
      {"tasks that are not a list", "{}", {}},
  };
  for (const auto& row : rows) {
    // Each list is wrapped as the playTasks value of a minimal info object.
    const std::string info = std::string(R"({"gameId": "1", "playTasks": )") + row.tasks + "}";
    EXPECT_EQ(ReadGogPlayTasks(info, "goggame-1.info"), row.paths) << row.name;
  }
  // A missing playTasks gives an empty list rather than an error, as a value that is not a list
  // does.
  EXPECT_TRUE(ReadGogPlayTasks(R"({"gameId": "1"})", "goggame-1.info").empty());
}

TEST_F(HeroicGamesTest, SideloadedApps) {
  home_.Write(".config/heroic/sideload_apps/library.json", R"({"games": [
      {"runner": "sideload", "app_name": "abc", "title": "Side Game",
       "install": {"executable": "/opt/side/side.x86_64", "platform": "linux"},
       "folder_name": "/opt/side", "is_installed": true},
      {"app_name": "web", "title": "A Web App", "install": {"platform": "Browser"},
       "browserUrl": "https://example.org"},
      {"app_name": "gone", "title": "Removed", "install": {"executable": "/x"},
       "is_installed": false},
      {"app_name": "nofolder", "title": "No Folder",
       "install": {"executable": "/opt/nf/nf.exe"}}]})");
  const InstalledGames found = Find();
  EXPECT_TRUE(found.errors.empty());
  // The browser app has no executable and the removed app is marked not installed, so both are
  // dropped.
  ASSERT_EQ(found.games.size(), 2u);
  EXPECT_EQ(found.games[0].name, "Side Game");
  EXPECT_EQ(found.games[0].executables, Paths{"/opt/side/side.x86_64"});
  EXPECT_EQ(found.games[0].install_folder, "/opt/side");
  // Without folder_name, the install folder is the executable's parent folder.
  EXPECT_EQ(found.games[1].install_folder, "/opt/nf");
}

TEST_F(HeroicGamesTest, FlatpakAndXdgConfigHome) {
  home_.Write(
      ".var/app/com.heroicgameslauncher.hgl/config/heroic/legendaryConfig/legendary/"
      "installed.json",
      R"({"A": {"title": "In Flatpak", "install_path": "/a", "executable": "a.exe"}})");
  home_.Write("cfg/heroic/legendaryConfig/legendary/installed.json",
              R"({"B": {"title": "In XDG", "install_path": "/b", "executable": "b.exe"}})");
  InstalledGames found;
  // The data home is null and the config home is home/cfg; the Flatpak copy under .var is read
  // too, and the XDG copy's game comes first.
  FindHeroicGames(GameSearchPlacesFor(home_.Path(), nullptr, (home_ / "cfg").c_str()), found);
  ASSERT_EQ(found.games.size(), 2u);
  EXPECT_EQ(found.games[0].name, "In XDG");
  EXPECT_EQ(found.games[1].name, "In Flatpak");
}

struct DamagedFile {
  const char* name;
  const char* file;  // below ~/.config/heroic
  const char* content;
  const char* reason;
};

class HeroicDamagedTest : public ::testing::TestWithParam<DamagedFile> {};

// Each damaged file is named; the games of the other files are still listed.
TEST_P(HeroicDamagedTest, CostsItsOwnGamesOnly) {
  FixtureHome home;
  // Survivor lives in the sideload library, which the parameter overwrites only in
  // SideloadDamaged, the one case the check below excuses.
  home.Write(".config/heroic/sideload_apps/library.json",
             R"({"games": [{"app_name": "s", "title": "Survivor",)"
             R"( "install": {"executable": "/s"}}]})");
  // A GOG entry whose folder is missing, which alone adds no error; the parameter may overwrite
  // this file as well.
  home.Write(".config/heroic/gog_store/installed.json",
             R"({"installed": [{"appName": "1", "install_path": "/nowhere",)"
             R"( "platform": "linux"}]})");
  const std::string file =
      home.Write(std::string(".config/heroic/") + GetParam().file, GetParam().content);
  InstalledGames found;
  FindHeroicGames(home.Places(), found);
  bool survivor = false;
  for (const FoundGame& game : found.games) survivor = survivor || game.name == "Survivor";
  EXPECT_TRUE(survivor || std::string(GetParam().file) == "sideload_apps/library.json");
  // Exactly one error: the damaged file's, with nothing added for the missing /nowhere folder.
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].launcher, Launcher::kHeroic);
  EXPECT_EQ(found.errors[0].file, file);
  EXPECT_EQ(found.errors[0].reason, GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Heroic, HeroicDamagedTest,
    ::testing::Values(
        DamagedFile{"LegendaryCutShort", "legendaryConfig/legendary/installed.json",
                    R"({"Falcon": {"title": "Qu)", "not valid JSON"},
        DamagedFile{"LegendaryList", "legendaryConfig/legendary/installed.json", "[1, 2]",
                    "not an object of games: not Legendary's installed list"},
        DamagedFile{"GogInstalledOtherVersion", "gog_store/installed.json", R"({"games": []})",
                    "no \"installed\" list: not Heroic's GOG installed list"},
        DamagedFile{"GogLibraryDamaged", "store_cache/gog_library.json", "{\"games\": [",
                    "not valid JSON"},
        DamagedFile{"GogLibraryNotObject", "gog_store/library.json", "\"text\"",
                    "not Heroic's GOG library"},
        DamagedFile{"SideloadDamaged", "sideload_apps/library.json", "\x01\x02", "not valid JSON"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(HeroicGamesTest, DamagedGogInfoCostsTheExeOnly) {
  const std::string game = home_.Folder("GOG/Ashen");
  home_.Write(".config/heroic/gog_store/installed.json",
              R"({"installed": [{"appName": "1111", "install_path": ")" + game +
                  R"(", "platform": "windows"}]})");
  // An unfinished JSON list.
  const std::string info = home_.Write("GOG/Ashen/goggame-1111.info", "{\"playTasks\": [");
  const InstalledGames found = Find();
  ASSERT_EQ(found.games.size(), 1u);
  // The game stays listed, only without programs, rather than being dropped.
  EXPECT_TRUE(found.games[0].executables.empty());
  ASSERT_EQ(found.errors.size(), 1u);
  // The error names the info file, not Heroic's installed list.
  EXPECT_EQ(found.errors[0].file, info);
}

TEST_F(HeroicGamesTest, NoHeroicIsNoError) {
  // A Heroic folder without any of its files yields neither games nor errors.
  home_.Folder(".config/heroic");  // started once, nothing installed
  const InstalledGames found = Find();
  EXPECT_TRUE(found.games.empty());
  EXPECT_TRUE(found.errors.empty());
}

}  // namespace
}  // namespace kestrello
