// One profile for all of a Steam user's screenshots: its folder is the user's 760/remote,
// and each screenshot goes to a folder named after its game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ConvertTest_support.h"
#include "PassTest_support.h"
#include "convert/ConversionLedger.h"
#include "support/BinaryVdf.h"
#include "support/GameFixtures.h"

namespace kestrello {
namespace {

using enum PictureFormat;
namespace fs = std::filesystem;

const std::string kRoot = ".local/share/Steam";
const std::string kPlayer = "31415926";

// All the bytes of every file below `folder`, by path.
std::map<std::string, std::vector<std::uint8_t>> Tree(const std::string& folder) {
  // Keys are full paths and only regular files are kept, so a comparison between two calls sees
  // any added, removed or changed file.
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[e.path().string()] = ReadFileBytes(e.path().string());
  }
  return files;
}

// A Steam install with two libraries and three installed games, a non-Steam game in the
// player's shortcuts.vdf, the screenshots of a game since uninstalled, thumbnails, and a
// second user.
class SteamEveryGameTest : public ::testing::Test {
 protected:
  SteamEveryGameTest() {
    // Writes the install under home_, including the app manifests whose titles name the game
    // folders.
    root_ = WriteSteamInstallOfThreeGames(home_, kRoot);
    // The shortcut's signed id -1294967296 is 3000000000 read as unsigned 32 bits, so the
    // 3000000000 folder takes the name Emulated Tides.
    shortcuts_ =
        home_.Write(kRoot + "/userdata/" + kPlayer + "/config/shortcuts.vdf",
                    SteamShortcutsVdf({{-1294967296, "Emulated Tides", "/usr/bin/tides"}}));
    // Five game folders for the player: three installed games, the shortcut, and 999999, which
    // nothing names.
    for (const char* app : {"410", "220", "1245620", "3000000000", "999999"}) Shot(kPlayer, app);
    // A second user's screenshot lies outside remote_ and must never be converted.
    Shot("27182818", "410");
    remote_ = home_ / (kRoot + "/userdata/" + kPlayer + "/760/remote");
    out_ = home_ / "Pictures";
    profile_ = TestProfile("All Steam games", kJpg, kPng, remote_, out_);
    profile_.UseDirMask = true;
    // %game% puts each picture into a folder named after its game.
    profile_.DirMask = "%game%\\";
    // The ledger lives under home_, so later runs in the same test find earlier conversions up to
    // date.
    environment_.ledger_path = home_ / "state/conversions.db";
  }

  // A screenshot as Steam files it, an hour old, with its thumbnail beside it.
  void Shot(const std::string& user, const std::string& app, const std::string& name = "1.jpg") {
    const std::string folder =
        home_ / (kRoot + "/userdata/" + user + "/760/remote/" + app + "/screenshots");
    fs::create_directories(folder + "/thumbnails");
    // Each thumbnail is a JPEG too; the counts of five below show that the pass leaves thumbnails
    // alone.
    for (const std::string& path : {folder + "/" + name, folder + "/thumbnails/" + name}) {
      WritePicture(kJpg, path, TestPicture(16, 8));
      // UTIME_OMIT leaves the access time as it is; only the modification time is set.
      const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  ConversionResult Run(const std::string& steam_app = {}) {
    // Cleared so that checks of the log see only this run's lines.
    host_.lines.clear();
    // An empty steam_app asks for a whole pass over every game folder.
    return ConvertProfile(profile_, host_, TestRegional(), 2, environment_, steam_app);
  }
  std::set<std::string> Pictures() const {
    std::set<std::string> pictures;
    for (const auto& e : fs::recursive_directory_iterator(out_)) {
      if (e.is_regular_file()) pictures.insert(fs::relative(e.path(), out_).string());
    }
    return pictures;
  }

  FixtureHome home_;
  std::string root_, shortcuts_, remote_, out_;
  GameProfile profile_;
  RecordingHost host_;
  JumpingClock clock_;
  PassEnvironment environment_ = clock_.Environment();
};

TEST_F(SteamEveryGameTest, EachGamesScreenshotsGoToAFolderNamedAfterItAndSteamsFilesStay) {
  const auto steam_before = Tree(home_ / (kRoot + "/userdata"));
  // One picture per game folder of the player; thumbnails and the second user's screenshot are not
  // counted.
  EXPECT_EQ(Run().converted, 5);
  EXPECT_EQ(Pictures(), (std::set<std::string>{
                            "Lantern Coast/1.png",
                            "AC_DC: Thunder Road/1.png",
                            "Hollow Meridian/1.png",
                            "Emulated Tides/1.png",
                            "Unknown game 999999/1.png",
                        }));
  // The pass writes only under out_, never into Steam's folders.
  EXPECT_EQ(Tree(home_ / (kRoot + "/userdata")), steam_before) << "Steam's files, byte for byte";

  const ConversionResult again = Run();
  EXPECT_EQ(again.converted, 0);
  // The second run finds all five in the ledger.
  EXPECT_EQ(again.up_to_date, 5);
}

// A game's end converts its folder alone; the others wait for the next whole pass, and
// their ledger rows stay.
TEST_F(SteamEveryGameTest, AGamesEndConvertsOnlyItsFolder) {
  Run();
  for (const char* app : {"410", "1245620"}) Shot(kPlayer, app, "2.jpg");
  // Only folder 410 is looked at: its new 2.jpg is converted and its 1.jpg is up to date.
  const ConversionResult ended = Run("410");
  EXPECT_EQ(ended.converted, 1);
  EXPECT_EQ(ended.up_to_date, 1);
  EXPECT_TRUE(Pictures().count("Lantern Coast/2.png"));
  EXPECT_FALSE(Pictures().count("Hollow Meridian/2.png"));
  EXPECT_NE(std::find(host_.lines.begin(), host_.lines.end(),
                      "Game All Steam games: the screenshots of Lantern Coast only."),
            host_.lines.end());
  // Folder 999999 alone holds one picture, already converted.
  EXPECT_EQ(Run("999999").up_to_date, 1) << "a game nothing names";
  // A value that is not an app id falls back to every folder, which converts the 2.jpg still
  // waiting in 1245620.
  EXPECT_EQ(Run("../410").converted, 1) << "no app id: every folder";
  const ConversionResult whole = Run();
  EXPECT_EQ(whole.converted, 0);
  // Seven pictures: the five first screenshots plus the two new ones.
  EXPECT_EQ(whole.up_to_date, 7);
}

TEST_F(SteamEveryGameTest, UninstalledGameKeepsTheTitleLastSeen) {
  Run();
  // With the manifest gone, the installed games no longer name 410.
  fs::remove(home_ / (kRoot + "/steamapps/appmanifest_410.acf"));
  Shot(kPlayer, "410", "2.jpg");
  EXPECT_EQ(Run().converted, 1);
  // The title from the earlier pass still names the folder.
  EXPECT_TRUE(Pictures().count("Lantern Coast/2.png")) << "still named";
}

TEST_F(SteamEveryGameTest, DamagedShortcutsCostOnlyTheirNamesAndAreNamed) {
  std::string cut = SteamShortcutsVdf({{-1294967296, "Emulated Tides", "/usr/bin/tides"}});
  // Halving the file leaves the shortcuts unreadable.
  cut.resize(cut.size() / 2);
  home_.Write(kRoot + "/userdata/" + kPlayer + "/config/shortcuts.vdf", cut);
  EXPECT_EQ(Run().converted, 5);
  // Only the shortcut loses its name; the installed games keep theirs.
  EXPECT_TRUE(Pictures().count("Unknown game 3000000000/1.png"));
  EXPECT_TRUE(Pictures().count("Lantern Coast/1.png"));
  int named = 0;
  // Counts the log lines that name the shortcuts file; there must be exactly one.
  for (const std::string& line : host_.lines) named += line.find(shortcuts_ + ": ") != line.npos;
  EXPECT_EQ(named, 1);
}

TEST_F(SteamEveryGameTest, ProfileNamesTheGameOfAnOrdinaryFolder) {
  const std::string in = home_ / "shots";
  fs::create_directories(in);
  WritePicture(kBmp, in + "/a.bmp", TestPicture(16, 8));
  GameProfile doom = TestProfile("Doom/Eternal", kBmp, kPng, in, out_);
  doom.UseDirMask = true;
  // Here the game comes from the profile's name. %game% gives "Doom_Eternal", while %profile%
  // keeps the slash, which makes a "Doom" subfolder with an "Eternal-" prefix.
  doom.DirMask = "%game%\\%profile%-";
  ConvertProfile(doom, host_, TestRegional(), 1, environment_);
  EXPECT_TRUE(fs::exists(out_ + "/Doom_Eternal/Doom/Eternal-a.png"));
}

}  // namespace
}  // namespace kestrello
