/*
 * Runs the whole search over fixture homes holding Steam, Lutris and Heroic data and checks the
 * combined list and its errors. Games are reported launcher by launcher, with Steam's per-user
 * entries first. A damaged launcher file becomes an error naming that file, while the other
 * launchers still contribute their games. GameSearchPlacesFor is checked on its own for how it
 * turns the home and XDG values into search folders.
 */
#include "games/GameFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using Paths = std::vector<std::string>;

// Reduces each game to its launcher's name and its title, which is all the ordering checks need.
std::vector<std::string> Lines(const InstalledGames& found) {
  std::vector<std::string> lines;
  for (const FoundGame& game : found.games) {
    lines.push_back(std::string(LauncherName(game.launcher)) + " " + game.name);
  }
  return lines;
}

TEST(GameFinderTest, EveryLauncherInOrderEachByName) {
  FixtureHome home;
  const FourGameHome fixture(home);
  home.Write(".config/heroic/sideload_apps/library.json",
             R"({"games": [{"app_name": "z", "title": "aardvark run",)"
             R"( "install": {"executable": "/z"}}]})");
  const InstalledGames found = FindInstalledGames(home.Places());
  // aardvark run, added above as a sideloaded Heroic app, comes before Quartz Harbor even though Q
  // sorts before a by byte value, so titles are not compared byte by byte.
  EXPECT_EQ(Lines(found), (Paths{"steam All Steam games of 31415926", "steam Hollow Meridian",
                                 "steam Lantern Coast", "lutris Ember Vale", "heroic aardvark run",
                                 "heroic Quartz Harbor"}));
  // Indexes 3 and 5 are the Lutris game and Quartz Harbor in the list above.
  EXPECT_EQ(found.games[3].executables, Paths{fixture.lutris_exe});
  EXPECT_EQ(found.games[5].executables, Paths{fixture.heroic_exe});
  // The fixture's damaged Steam manifest is the only error, and it hides none of the other games.
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].file, fixture.broken_manifest);
}

// Every launcher's main file damaged at once: each is named, nothing else is lost.
TEST(GameFinderTest, EachDamagedLauncherFileIsNamed) {
  FixtureHome home;
  const FourGameHome fixture(home);
  // Each launcher's main file is replaced: a lone brace, then only the SQLite header text, then an
  // unfinished JSON object.
  const std::string vdf = home.Write(".local/share/Steam/steamapps/libraryfolders.vdf", "}");
  const std::string db = home.Write(".local/share/lutris/pga.db", "SQLite format 3");
  const std::string json =
      home.Write(".config/heroic/legendaryConfig/legendary/installed.json", "{");
  const InstalledGames found = FindInstalledGames(home.Places());
  // The second library is unknown.
  EXPECT_EQ(Lines(found), (Paths{"steam All Steam games of 31415926", "steam Lantern Coast"}));
  std::vector<std::string> files;
  for (const GameSourceError& error : found.errors) files.push_back(error.file);
  // Errors follow launcher order: Steam's two first, then Lutris, then Heroic.
  EXPECT_EQ(files, (Paths{vdf, fixture.broken_manifest, db, json}));
}

// Before any game, once for each Steam user with screenshots: all of that user's games in
// one profile, named after the persona.
TEST(GameFinderTest, AllGamesOfEachSteamUserWithScreenshotsFirst) {
  FixtureHome home;
  const std::string root = WriteSteamInstallOfThreeGames(home, ".steam/steam");
  for (const char* user : {"31415926", "27182818"})
    home.Write(".steam/steam/userdata/" + std::string(user) + "/760/remote/410/screenshots/1.jpg",
               "\xFF\xD8\xFF");
  // An empty screenshots folder gives this user no entry.
  home.Folder(".steam/steam/userdata/11111111/760/remote/410/screenshots");  // none yet
  home.Write(".steam/steam/config/loginusers.vdf",
             "\"users\"\n{\n\t\"76561197991681654\"\n\t{\n\t\t\"PersonaName\"\t\"Deck\"\n\t}\n}\n");
  const InstalledGames found = FindInstalledGames(home.Places());
  // The three games have no folders here: only the users' entries are found.
  ASSERT_EQ(found.games.size(), 2u);
  // 27182818 has no persona, so its number serves as its name, and its entry comes first.
  EXPECT_EQ(Lines(found)[0], "steam All Steam games of 27182818");
  EXPECT_EQ(Lines(found)[1], "steam All Steam games of Deck");
  const FoundGame& deck = found.games[1];
  EXPECT_TRUE(deck.every_steam_game);
  EXPECT_EQ(deck.id, "31415926");
  // The entry's program is reaper inside the Steam install, not any game's program.
  EXPECT_EQ(deck.executables, Paths{root + "/ubuntu12_32/reaper"});
  ASSERT_EQ(deck.screenshot_folders.size(), 1u);
  // The screenshot folder is the user's 760/remote folder, above each game's own screenshots.
  EXPECT_EQ(deck.screenshot_folders[0].path, root + "/userdata/31415926/760/remote");
  EXPECT_TRUE(deck.screenshot_folders[0].steam_managed);
  EXPECT_EQ(deck.screenshot_folders[0].format, ScreenshotFormat::kJpeg);
  EXPECT_TRUE(found.errors.empty());
}

TEST(GameFinderTest, EmptyHomeFindsNothingAndNoError) {
  FixtureHome home;
  const InstalledGames found = FindInstalledGames(home.Places());
  EXPECT_TRUE(found.games.empty());
  EXPECT_TRUE(found.errors.empty());
}

TEST(GameSearchPlacesTest, XdgFoldersOnlyWhenAbsolute) {
  // Trailing slashes are dropped from each absolute path.
  const GameSearchPlaces set = GameSearchPlacesFor("/home/u/", "/data/", "/cfg");
  EXPECT_EQ(set.home, "/home/u");
  EXPECT_EQ(set.data_home, "/data");
  EXPECT_EQ(set.config_home, "/cfg");
  const GameSearchPlaces relative = GameSearchPlacesFor("/home/u", "data", "");
  // A relative or empty XDG value is ignored and the home's usual folder is used instead.
  EXPECT_EQ(relative.data_home, "/home/u/.local/share");
  EXPECT_EQ(relative.config_home, "/home/u/.config");
}

}  // namespace
}  // namespace kestrello
