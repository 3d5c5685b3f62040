#include "games/GameFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using Paths = std::vector<std::string>;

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
  EXPECT_EQ(Lines(found),
            (Paths{"steam Hollow Meridian", "steam Lantern Coast", "lutris Ember Vale",
                   "heroic aardvark run", "heroic Quartz Harbor"}));
  EXPECT_EQ(found.games[2].executables, Paths{fixture.lutris_exe});
  EXPECT_EQ(found.games[4].executables, Paths{fixture.heroic_exe});
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].file, fixture.broken_manifest);
}

// Every launcher's main file damaged at once: each is named, nothing else is lost.
TEST(GameFinderTest, EachDamagedLauncherFileIsNamed) {
  FixtureHome home;
  const FourGameHome fixture(home);
  const std::string vdf = home.Write(".local/share/Steam/steamapps/libraryfolders.vdf", "}");
  const std::string db = home.Write(".local/share/lutris/pga.db", "SQLite format 3");
  const std::string json =
      home.Write(".config/heroic/legendaryConfig/legendary/installed.json", "{");
  const InstalledGames found = FindInstalledGames(home.Places());
  EXPECT_EQ(Lines(found), Paths{"steam Lantern Coast"});  // the second library is unknown
  std::vector<std::string> files;
  for (const GameSourceError& error : found.errors) files.push_back(error.file);
  EXPECT_EQ(files, (Paths{vdf, fixture.broken_manifest, db, json}));
}

TEST(GameFinderTest, EmptyHomeFindsNothingAndNoError) {
  FixtureHome home;
  const InstalledGames found = FindInstalledGames(home.Places());
  EXPECT_TRUE(found.games.empty());
  EXPECT_TRUE(found.errors.empty());
}

TEST(GameSearchPlacesTest, XdgFoldersOnlyWhenAbsolute) {
  const GameSearchPlaces set = GameSearchPlacesFor("/home/u/", "/data/", "/cfg");
  EXPECT_EQ(set.home, "/home/u");
  EXPECT_EQ(set.data_home, "/data");
  EXPECT_EQ(set.config_home, "/cfg");
  const GameSearchPlaces relative = GameSearchPlacesFor("/home/u", "data", "");
  EXPECT_EQ(relative.data_home, "/home/u/.local/share");
  EXPECT_EQ(relative.config_home, "/home/u/.config");
}

}  // namespace
}  // namespace kestrello
