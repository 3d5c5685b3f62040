/*
 * Tests the Steam finder, which walks each Steam install under the search places, its library
 * list, and the app manifests in every library. It reports games with their executables, Wine
 * prefixes and screenshot folders. Fixture helpers write manifests and library lists as key/value
 * text, so the key/value reader's parse errors show up here as per-file errors. SteamRoots is
 * tested on its own, as are the path checks for Steam's screenshot and remote folders and the
 * tool-name check.
 */
#include "games/SteamGames.h"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "games/LauncherFile.h"
#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using Paths = std::vector<std::string>;

// Returns a pointer into found.games, valid only while found lives unchanged, or null when no game
// has that name.
const FoundGame* Named(const InstalledGames& found, const std::string& name) {
  for (const FoundGame& game : found.games) {
    if (game.name == name) return &game;
  }
  return nullptr;
}

// Keeps the finder's order, which several tests compare exactly.
Paths Names(const InstalledGames& found) {
  Paths names;
  for (const FoundGame& game : found.games) names.push_back(game.name);
  return names;
}

class SteamGamesTest : public ::testing::Test {
 protected:
  InstalledGames Find() const {
    InstalledGames found;
    FindSteamGames(home_.Places(), found);
    return found;
  }
  std::string Root() const { return home_ / ".local/share/Steam"; }
  // A native game with one program in the root's library.
  void AddGame(const std::string& root_relative, const std::string& id, const std::string& name) {
    // The third field is the installdir, set to the name so that the game's folder is
    // steamapps/common/<name>, where the program is made. Without that folder the manifest is left
    // out, as ToolsAndGamesWithoutTheirFolderAreLeftOut shows.
    home_.Write(root_relative + "/steamapps/appmanifest_" + id + ".acf",
                SteamAppManifestText(id, name, name));
    home_.Program(root_relative + "/steamapps/common/" + name + "/run", 1000);
  }

  FixtureHome home_;
};

TEST_F(SteamGamesTest, TwoLibrariesNativeAndProton) {
  const FourGameHome fixture(home_);
  const InstalledGames found = Find();
  // The first entry is named for Steam user 31415926 rather than for a game. The fixture's broken
  // manifest adds no name.
  EXPECT_EQ(Names(found),
            (Paths{"All Steam games of 31415926", "Lantern Coast", "Hollow Meridian"}));

  const FoundGame* native = Named(found, "Lantern Coast");
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->launcher, Launcher::kSteam);
  EXPECT_EQ(native->id, "410");
  EXPECT_EQ(native->install_folder, Root() + "/steamapps/common/Lantern Coast");
  // The native game lists two executables, the fixture's own and a second one under bin.
  EXPECT_EQ(native->executables,
            (Paths{fixture.native_exe, Root() + "/steamapps/common/Lantern Coast/bin/vpk_linux"}));
  ASSERT_EQ(native->screenshot_folders.size(), 1u);
  EXPECT_EQ(native->screenshot_folders[0].path, fixture.screenshots);
  EXPECT_EQ(native->screenshot_folders[0].format, ScreenshotFormat::kJpeg);
  EXPECT_TRUE(native->screenshot_folders[0].steam_managed);
  EXPECT_EQ(native->wine_prefix, "");

  const FoundGame* proton = Named(found, "Hollow Meridian");
  ASSERT_NE(proton, nullptr);
  EXPECT_EQ(proton->id, "1245620");
  ASSERT_FALSE(proton->executables.empty());
  EXPECT_EQ(proton->executables[0], fixture.proton_exe);
  EXPECT_EQ(proton->wine_prefix, fixture.proton_prefix);
  EXPECT_TRUE(proton->screenshot_folders.empty());
  // No screenshot yet: the folder Steam makes for the user at the first.
  EXPECT_EQ(proton->future_screenshot_folder.path,
            Root() + "/userdata/31415926/760/remote/1245620/screenshots");
  EXPECT_EQ(proton->future_screenshot_folder.format, ScreenshotFormat::kJpeg);
  EXPECT_TRUE(proton->future_screenshot_folder.steam_managed);
  // The native game already has a screenshot folder, so it gets no future one.
  EXPECT_TRUE(native->future_screenshot_folder.path.empty());

  // The cut-short manifest costs its own game only, and is named.
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].launcher, Launcher::kSteam);
  EXPECT_EQ(found.errors[0].file, fixture.broken_manifest);
  // Only part of the reason is matched, since the full text is the key/value reader's message with
  // a line number.
  EXPECT_NE(found.errors[0].reason.find("a '}' is missing"), std::string::npos)
      << found.errors[0].reason;
}

// ~/.steam/steam and ~/.steam/root are links to the real install: one install, read once.
TEST_F(SteamGamesTest, OneInstallReachedByLinksIsReadOnce) {
  AddGame(".local/share/Steam", "10", "Only Once");
  home_.Folder(".steam");
  // Both links point at the real root, and SteamRoots folds them so that it returns that one root.
  ASSERT_EQ(::symlink(Root().c_str(), (home_ / ".steam/steam").c_str()), 0);
  ASSERT_EQ(::symlink(Root().c_str(), (home_ / ".steam/root").c_str()), 0);
  EXPECT_EQ(SteamRoots(home_.Places()), Paths{Root()});
  EXPECT_EQ(Names(Find()), Paths{"Only Once"});
}

// The Flatpak's install and the native one are two installs; a library both list is read
// once.
TEST_F(SteamGamesTest, FlatpakInstallAndSharedLibrary) {
  const std::string flatpak = ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  AddGame(".local/share/Steam", "10", "Native Side");
  AddGame(flatpak, "20", "Flatpak Side");
  AddGame("Games/Shared", "30", "On Both");
  home_.Write(".local/share/Steam/steamapps/libraryfolders.vdf",
              SteamLibraryFoldersText({Root(), home_ / "Games/Shared"}));
  home_.Write(flatpak + "/steamapps/libraryfolders.vdf",
              SteamLibraryFoldersText({home_ / flatpak, home_ / "Games/Shared"}));
  // The native install's own library comes first, then the shared library, then the Flatpak's own.
  // The shared library is listed by both installs but is read only once.
  EXPECT_EQ(Names(Find()), (Paths{"Native Side", "On Both", "Flatpak Side"}));
}

TEST_F(SteamGamesTest, OlderLibraryListAndMissingLibrary) {
  AddGame(".local/share/Steam", "10", "Root Game");
  AddGame("Games/Old", "20", "Old Library Game");
  // In the older list shape, libraries are numbered plain values beside keys that are not
  // libraries. The missing path and the relative entry are skipped without error.
  home_.Write(".local/share/Steam/steamapps/libraryfolders.vdf",
              "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1700000000\"\n"
              "\t\"ContentStatsID\"\t\t\"-42\"\n\t\"1\"\t\t\"" +
                  home_ / "Games/Old" +
                  "\"\n\t\"2\"\t\t\"/media/unplugged/SteamLibrary\"\n\t\"3\"\t\t\"relative\"\n}\n");
  const InstalledGames found = Find();
  EXPECT_EQ(Names(found), (Paths{"Root Game", "Old Library Game"}));
  EXPECT_TRUE(found.errors.empty());
}

TEST_F(SteamGamesTest, DamagedLibraryListCostsTheOtherLibrariesOnly) {
  AddGame(".local/share/Steam", "10", "Root Game");
  // The list ends inside a path entry, yet the root's own library is still read, since it does not
  // depend on the list.
  const std::string list = home_.Write(".local/share/Steam/steamapps/libraryfolders.vdf",
                                       "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"");
  const InstalledGames found = Find();
  EXPECT_EQ(Names(found), Paths{"Root Game"});
  ASSERT_EQ(found.errors.size(), 1u);
  EXPECT_EQ(found.errors[0].file, list);
  EXPECT_EQ(found.errors[0].reason, "line 5: the key \"path\" has no value");

  // A list that parses but has no libraryfolders block is refused by its root key.
  home_.Write(".local/share/Steam/steamapps/libraryfolders.vdf", "\"config\" { }");
  EXPECT_EQ(Find().errors.at(0).reason, "no \"libraryfolders\" block: not a library list");
}

TEST_F(SteamGamesTest, ManifestsThatCannotBeUsed) {
  AddGame(".local/share/Steam", "10", "Good Game");
  const std::string apps = ".local/share/Steam/steamapps/";
  // Five manifests each fail differently. Their errors come in the order of the file numbers 20 to
  // 24, and only the good game is found.
  const std::string escape =
      home_.Write(apps + "appmanifest_20.acf", SteamAppManifestText("20", "Escape", ".."));
  const std::string slash =
      home_.Write(apps + "appmanifest_21.acf", SteamAppManifestText("21", "Slash", "../../etc"));
  const std::string no_dir =
      home_.Write(apps + "appmanifest_22.acf", "\"AppState\" { \"appid\" \"22\" \"name\" \"X\" }");
  const std::string other = home_.Write(apps + "appmanifest_23.acf", "\"Something\" { }");
  // A folder carrying a manifest's name is reported, not skipped.
  const std::string folder = home_.Folder(apps + "appmanifest_24.acf");
  const InstalledGames found = Find();
  EXPECT_EQ(Names(found), Paths{"Good Game"});
  ASSERT_EQ(found.errors.size(), 5u);
  EXPECT_EQ(found.errors[0].file, escape);
  EXPECT_EQ(found.errors[0].reason, "the installdir \"..\" is not a folder name");
  EXPECT_EQ(found.errors[1].file, slash);
  EXPECT_EQ(found.errors[2].file, no_dir);
  EXPECT_EQ(found.errors[2].reason, "the app manifest has no \"installdir\"");
  EXPECT_EQ(found.errors[3].file, other);
  EXPECT_EQ(found.errors[3].reason, "no \"AppState\" block: not an app manifest");
  EXPECT_EQ(found.errors[4].file, folder);
  EXPECT_EQ(found.errors[4].reason, "a folder, not a regular file");
}

// Steam's tools are installed like games; a game being downloaded has no folder yet.
TEST_F(SteamGamesTest, ToolsAndGamesWithoutTheirFolderAreLeftOut) {
  // The entries named as Steam tools are dropped. The manifest for 30 has no folder under common,
  // so it is left out too.
  AddGame(".local/share/Steam", "10", "A Game");
  AddGame(".local/share/Steam", "2348590", "Proton 8.0");
  AddGame(".local/share/Steam", "1628350", "Steam Linux Runtime 3.0 (sniper)");
  AddGame(".local/share/Steam", "228980", "Steamworks Common Redistributables");
  home_.Write(".local/share/Steam/steamapps/appmanifest_30.acf",
              SteamAppManifestText("30", "Downloading", "Downloading"));
  EXPECT_EQ(Names(Find()), Paths{"A Game"});
}

TEST_F(SteamGamesTest, EveryUsersScreenshotFolderLatestFirst) {
  AddGame(".local/share/Steam", "10", "Shared Game");
  const std::string userdata = ".local/share/Steam/userdata/";
  // Two users have this game's screenshots folder, and utimes dates them so that the newer one
  // must come first. User 333 lacks the folder and anonymous is not a numeric user, so neither is
  // listed.
  const std::string older = home_.Folder(userdata + "111/760/remote/10/screenshots");
  const std::string newer = home_.Folder(userdata + "222/760/remote/10/screenshots");
  home_.Folder(".local/share/Steam/userdata/333/760/remote/10");  // no screenshots folder
  home_.Folder(".local/share/Steam/userdata/anonymous/760/remote/10/screenshots");
  const timeval old_times[2] = {{1600000000, 0}, {1600000000, 0}};
  const timeval new_times[2] = {{1700000000, 0}, {1700000000, 0}};
  ASSERT_EQ(::utimes(older.c_str(), old_times), 0);
  ASSERT_EQ(::utimes(newer.c_str(), new_times), 0);
  const InstalledGames found = Find();
  ASSERT_EQ(found.games.size(), 1u);
  ASSERT_EQ(found.games[0].screenshot_folders.size(), 2u);
  EXPECT_EQ(found.games[0].screenshot_folders[0].path, newer);
  EXPECT_EQ(found.games[0].screenshot_folders[1].path, older);
}

// The manifest's file name is what Steam goes by, and a name Steam left out is the folder's.
TEST_F(SteamGamesTest, IdFromFileNameAndNameFromFolder) {
  // The file says appid 99 but the file name says 55, and the id comes from the file name. With no
  // name key, the folder name is used. appmanifest_x.acf gives no error, since its id part is not
  // a number.
  home_.Write(".local/share/Steam/steamapps/appmanifest_55.acf",
              "\"AppState\" { \"appid\" \"99\" \"installdir\" \"Folder Name\" }");
  home_.Program(".local/share/Steam/steamapps/common/Folder Name/run", 100);
  home_.Write(".local/share/Steam/steamapps/appmanifest_x.acf", "not looked at");
  const InstalledGames found = Find();
  ASSERT_EQ(found.games.size(), 1u);
  EXPECT_EQ(found.games[0].id, "55");
  EXPECT_EQ(found.games[0].name, "Folder Name");
  EXPECT_TRUE(found.errors.empty());
}

TEST_F(SteamGamesTest, XdgDataHomeAndSnapInstalls) {
  AddGame("data/Steam", "10", "From XDG");
  AddGame("snap/steam/common/.local/share/Steam", "20", "From Snap");
  InstalledGames found;
  // Steam under the given data folder and Steam under the home's snap folder are both installs,
  // and the data folder's comes first.
  FindSteamGames(GameSearchPlacesFor(home_.Path(), (home_ / "data").c_str(), nullptr), found);
  EXPECT_EQ(Names(found), (Paths{"From XDG", "From Snap"}));
}

TEST_F(SteamGamesTest, NoSteamIsNoError) {
  home_.Folder(".local/share/Steam");  // no steamapps: not an install
  const InstalledGames found = Find();
  EXPECT_TRUE(found.games.empty());
  EXPECT_TRUE(found.errors.empty());
}

// A match needs an absolute path ending in userdata/<numeric user>/760/remote/<numeric
// app>/screenshots, with one trailing slash allowed. Anonymous, other numbers, empty parts, or
// anything below screenshots all fail.
TEST(SteamScreenshotFolderTest, OnlySteamsOwnFolderOfAGame) {
  const struct {
    const char* path;
    bool steams;
  } cases[] = {
      {"/home/u/.local/share/Steam/userdata/1234/760/remote/220/screenshots", true},
      {"/home/u/.steam/steam/userdata/1234/760/remote/220/screenshots/", true},
      {"/userdata/1/760/remote/2/screenshots", true},
      {"userdata/1/760/remote/2/screenshots", false},  // not the whole path
      {"/s/userdata/1234/760/remote/220/screenshots/thumbnails", false},
      {"/s/userdata/1234/760/remote/220", false},
      {"/s/userdata/1234/760/remote/hl2/screenshots", false},
      {"/s/userdata/anonymous/760/remote/220/screenshots", false},
      {"/s/userdata/1234/761/remote/220/screenshots", false},
      {"/s/data/1234/760/remote/220/screenshots", false},
      {"/s/userdata/1234/760/remote//screenshots", false},
      {"/games/hl2/screenshots", false},
      {"", false},
      {"/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSteamScreenshotFolder(c.path), c.steams) << c.path;
}

// Uses the same shape but ending at remote: one user's folder that holds every game's screenshots.
TEST(SteamRemoteFolderTest, EveryGamesScreenshotsOfOneUser) {
  const struct {
    const char* path;
    bool remote;
  } cases[] = {
      {"/home/u/.local/share/Steam/userdata/1234/760/remote", true},
      {"/s/userdata/1234/760/remote/", true},
      {"/s/userdata/1234/760/remote/220", false},
      {"/s/userdata/1234/760/remote/220/screenshots", false},
      {"/s/userdata/anonymous/760/remote", false},
      {"/s/userdata/1234/761/remote", false},
      {"userdata/1234/760/remote", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSteamRemoteFolder(c.path), c.remote) << c.path;
}

TEST_F(SteamGamesTest, NoUserNoFutureScreenshotFolder) {
  // With only the anonymous user there is no user folder to build a future screenshot path in.
  AddGame(".local/share/Steam", "220", "Half-Life 2");
  home_.Folder(".local/share/Steam/userdata/anonymous");
  const InstalledGames found = Find();
  ASSERT_EQ(found.games.size(), 1u);
  EXPECT_TRUE(found.games[0].screenshot_folders.empty());
  EXPECT_TRUE(found.games[0].future_screenshot_folder.path.empty());
}

// Ties the finder to the path check: every folder it reports here passes IsSteamScreenshotFolder.
TEST_F(SteamGamesTest, ScreenshotFoldersFoundAreSteamsOwn) {
  AddGame(".local/share/Steam", "220", "Half-Life 2");
  home_.Folder(".local/share/Steam/userdata/1234/760/remote/220/screenshots");
  const InstalledGames found = Find();
  ASSERT_EQ(found.games.size(), 1u);
  ASSERT_EQ(found.games[0].screenshot_folders.size(), 1u);
  EXPECT_TRUE(IsSteamScreenshotFolder(found.games[0].screenshot_folders[0].path));
}

// A tool name counts with any id, and 228980 counts with no name at all. Game titles that merely
// begin with Proton or Steam are not tools.
TEST(SteamToolTest, Names) {
  EXPECT_TRUE(IsSteamTool("1493710", "Proton Experimental"));
  EXPECT_TRUE(IsSteamTool("2180100", "Proton Hotfix"));
  EXPECT_TRUE(IsSteamTool("1826330", "Proton EasyAntiCheat Runtime"));
  EXPECT_TRUE(IsSteamTool("1", "Proton 9.0 (Beta)"));
  EXPECT_TRUE(IsSteamTool("1391110", "Steam Linux Runtime - Soldier"));
  EXPECT_TRUE(IsSteamTool("228980", ""));
  EXPECT_FALSE(IsSteamTool("2", "Proton Pack Adventures"));
  EXPECT_FALSE(IsSteamTool("3", "Protonaut"));
  EXPECT_FALSE(IsSteamTool("4", "Steam Marines"));
}

}  // namespace
}  // namespace kestrello
