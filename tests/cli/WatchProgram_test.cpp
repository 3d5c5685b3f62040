// kestrello-convert --watch run from outside, as the user service runs it: games that end
// are converted, the stored profiles are followed, and one watcher acts at a time, the
// window program first.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "convert/ConvertTest_support.h"
#include "convert/PassTest_support.h"
#include "profiles/GamesList.h"
#include "support/ProgramProcess.h"

#ifdef KESTRELLO_CONVERT_BINARY

extern char** environ;

namespace kestrello {
namespace {

using enum PictureFormat;
namespace fs = std::filesystem;

// The search restarts one character past each hit, so overlapping hits count: "aa" in "aaa" gives
// 2.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Every test gets a configuration folder with a settings file and one stored profile, a runtime
// folder, and a bin folder of copies of /bin/sleep named after each profile's game.
class WatchProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = temp_.Path() + "/config/kestrello/";
    fs::create_directories(data_);
    std::ofstream(data_ + "kestrello.ini") << "[Settings]\nProfile Version=1.0\n";
    fs::create_directories(temp_.Path() + "/run");
    fs::create_directories(temp_.Path() + "/bin");
    // owner_all is 0700, the mode the XDG base directory rules ask of XDG_RUNTIME_DIR.
    fs::permissions(temp_.Path() + "/run", fs::perms::owner_all);
    AddProfile("Doom", "doomgame");
  }

  // A stored profile whose game `exe` converts BMP screenshots to PNG when it ends.
  void AddProfile(const std::string& name, const std::string& exe) {
    // The profile's game path and the copy in bin share only the file name (for example
    // doomgame.exe); the test relies on that name for the watcher to see the game start and end.
    const std::string in = temp_.Path() + "/" + name + "/in";
    fs::create_directories(in);
    GameProfile p = TestProfile(name, kBmp, kPng, in, temp_.Path() + "/" + name + "/out");
    p.ExeFile = "C:\\Games\\" + exe + ".exe";
    p.AutoConvert = true;
    profiles_.Add(p);
    // The whole list is written again on each call, so a second profile shows up in a running
    // watcher as "2 profiles".
    profiles_.SaveToFile(data_ + "profiles.dat");
    // A copy of sleep is a real process that ends after the given number of seconds;
    // overwrite_existing lets the same game name be added again.
    fs::copy_file("/bin/sleep", temp_.Path() + "/bin/" + exe + ".exe",
                  fs::copy_options::overwrite_existing);
  }
  void Screenshot(const std::string& game, const std::string& name) {
    const std::string path = temp_.Path() + "/" + game + "/in/" + name;
    WritePicture(kBmp, path, TestPicture(16, 8));
    // UTIME_OMIT leaves the access time as it is; only the modification time moves back a minute.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // Runs the game `exe` for `seconds`, and waits for it to end.
  void Play(const std::string& exe, const std::string& seconds) {
    const std::string folder = temp_.Path() + "/game-" + exe;
    fs::create_directories(folder);
    ProgramProcess game(temp_.Path() + "/bin/" + exe + ".exe", folder, {seconds}, {});
    EXPECT_EQ(game.Wait(), 0);
  }
  // Keeps the configuration, the state (log and ledger) and the runtime folder inside the test's
  // folder; QT_QPA_PLATFORM=offscreen lets a Qt program run without a display.
  std::vector<std::string> Environment() const {
    return {"XDG_CONFIG_HOME=" + temp_.Path() + "/config",
            "XDG_STATE_HOME=" + temp_.Path() + "/state",
            "XDG_RUNTIME_DIR=" + temp_.Path() + "/run",
            "HOME=" + temp_.Path(),
            "QT_QPA_PLATFORM=offscreen",
            "KESTRELLO_TEST_NO_MODAL=1",
            "LANG=C.UTF-8"};
  }
  // Each watcher gets its own working folder and keeps running until it is signalled.
  std::unique_ptr<ProgramProcess> Watcher(const std::string& name) {
    const std::string folder = temp_.Path() + "/" + name;
    fs::create_directories(folder);
    return std::make_unique<ProgramProcess>(KESTRELLO_CONVERT_BINARY, folder,
                                            std::vector<std::string>{"--watch"}, Environment());
  }
  // Reads the whole log on each call; while the file does not exist yet the text is empty and
  // Count gives 0.
  std::string History() const {
    std::ifstream in(temp_.Path() + "/state/kestrello/kestrello.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Waits until the history holds `text` `times` times; false after 30 seconds.
  bool WaitForHistory(const std::string& text, int times = 1) const {
    // The log is read again from the start on each poll, so earlier lines still count: a second
    // ending of the same game has to wait for `times` = 2.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Count(History(), text) < times) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  TempDir temp_;
  std::string data_;
  GamesList profiles_;
};

TEST_F(WatchProgramTest, ConvertsAGameThatEndsAndFollowsTheStoredProfiles) {
  auto watcher = Watcher("watcher");
  // The watcher must be watching before the screenshot is made and the game is played, or the game
  // could end unseen.
  ASSERT_TRUE(watcher->WaitForOutput("Watching the games of " + data_ + "profiles.dat."))
      << watcher->Err();
  Screenshot("Doom", "shot.bmp");
  Play("doomgame", "1");
  ASSERT_TRUE(WaitForHistory("Game Doom: converting ended.")) << History();
  EXPECT_TRUE(fs::exists(temp_.Path() + "/Doom/out/shot.png"));
  // After the conversion the screenshot itself is gone.
  EXPECT_FALSE(fs::exists(temp_.Path() + "/Doom/in/shot.bmp"));
  EXPECT_NE(watcher->Out().find("Game Doom: started."), std::string::npos);

  // A profile saved meanwhile is watched from then on, without a restart.
  AddProfile("Quake", "quakegame");
  // The new profile is picked up by reading the stored profiles again, as the count of 2 shows.
  ASSERT_TRUE(watcher->WaitForOutput("The profiles were read again: 2 profiles."));
  Screenshot("Quake", "q.bmp");
  Play("quakegame", "1");
  ASSERT_TRUE(WaitForHistory("Game Quake: converting ended.")) << History();
  EXPECT_TRUE(fs::exists(temp_.Path() + "/Quake/out/q.png"));

  // "Pause watching" ticked in the window's tray: a game that ends is left alone.
  std::ofstream(data_ + "kestrello.ini", std::ios::app) << "PauseWatching=1\n";
  ASSERT_TRUE(watcher->WaitForOutput("Watching paused"));
  Screenshot("Doom", "paused.bmp");
  Play("doomgame", "1");
  // SIGTERM ends the watcher with status 0.
  watcher->Signal(SIGTERM);
  EXPECT_EQ(watcher->Wait(), 0);
  EXPECT_TRUE(fs::exists(temp_.Path() + "/Doom/in/paused.bmp"));
  // Two starts, one per profile: the game that ended while paused added none, and its screenshot
  // is still there.
  EXPECT_EQ(Count(History(), "automatic converting starts"), 2);
}

// A second watcher sees the first, reports its process and stays idle; a SIGKILL gives the first
// no chance to clean up, yet the second takes over.
TEST_F(WatchProgramTest, OneWatcherActsAndASecondTakesOverWhenItIsKilled) {
  auto first = Watcher("first");
  ASSERT_TRUE(first->WaitForOutput("Watching the games"));
  auto second = Watcher("second");
  ASSERT_TRUE(second->WaitForOutput("Another watcher (process "));
  Screenshot("Doom", "one.bmp");
  Play("doomgame", "1");
  ASSERT_TRUE(WaitForHistory("Game Doom: converting ended."));
  // The idle watcher's output must not mention the game at all.
  EXPECT_EQ(second->Out().find("Game Doom"), std::string::npos) << second->Out();

  first->Signal(SIGKILL);
  first->Wait();
  ASSERT_TRUE(second->WaitForOutput("Watching the games"));
  Screenshot("Doom", "two.bmp");
  Play("doomgame", "1");
  ASSERT_TRUE(WaitForHistory("Game Doom: converting ended.", 2));
  EXPECT_TRUE(fs::exists(temp_.Path() + "/Doom/out/two.png"));
  // Two conversions in all, one by each watcher, so no game ending was handled twice.
  EXPECT_EQ(Count(History(), "automatic converting starts"), 2);
  second->Signal(SIGTERM);
  EXPECT_EQ(second->Wait(), 0);
}

TEST_F(WatchProgramTest, KilledMidPassItLosesNothingAndTheNextPassFinishes) {
  constexpr int kShots = 12;
  // Twelve screenshots of 640 x 480 keep the pass busy long enough for it to be killed partway.
  for (int i = 0; i < kShots; ++i) {
    const std::string path = temp_.Path() + "/Doom/in/shot" + std::to_string(i) + ".bmp";
    WritePicture(kBmp, path, TestPicture(640, 480));
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  auto watcher = Watcher("watcher");
  ASSERT_TRUE(watcher->WaitForOutput("Watching the games"));
  Play("doomgame", "1");
  const std::string out = temp_.Path() + "/Doom/out";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polled every millisecond, so the SIGKILL falls right after the first picture appears, while
  // the pass is still busy.
  while (!fs::exists(out) || fs::is_empty(out)) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  watcher->Signal(SIGKILL);
  watcher->Wait();

  // Each screenshot is there as it was, or gone with its whole picture beside.
  const auto visible = [](const std::string& folder) {
    std::set<std::string> names;
    for (const std::string& name : Names(folder)) {
      // Assumes no empty name, since it reads name[0].
      if (name[0] != '.') names.insert(name);  // a killed writer's hidden temporary file
    }
    return names;
  };
  for (const std::string& name : visible(out)) {
    // Every visible picture is whole (640 wide), and its screenshot is either gone or still whole.
    EXPECT_EQ(ReadPicture(kPng, out + "/" + name).Width(), 640) << name;
    // Four characters off the end drop ".png": "shot3.png" gives "shot3", and then "shot3.bmp".
    const std::string shot = name.substr(0, name.size() - 4) + ".bmp";
    EXPECT_FALSE(fs::exists(temp_.Path() + "/Doom/in/" + shot) &&
                 ReadPicture(kBmp, temp_.Path() + "/Doom/in/" + shot).Width() != 640);
  }
  fs::create_directories(temp_.Path() + "/finish");
  // A one-profile run in the foreground finishes the work: afterwards exactly twelve pictures,
  // none with a "(2)" twin, and an empty input folder.
  ProgramProcess finish(KESTRELLO_CONVERT_BINARY, temp_.Path() + "/finish", {"--profile", "Doom"},
                        Environment());
  EXPECT_EQ(finish.Wait(), 0) << finish.Err();
  EXPECT_EQ(visible(out).size(), std::size_t(kShots)) << "no picture twice, none missing";
  EXPECT_TRUE(visible(temp_.Path() + "/Doom/in").empty());
}

// Steam runs each game under its reaper, "AppId=<id>" among reaper's options: the profile of
// every Steam game converts the folder of the game that ended, and no other.
TEST_F(WatchProgramTest, ASteamGamesEndConvertsOnlyItsFolder) {
  const std::string steam = temp_.Path() + "/Steam";
  const std::string remote = steam + "/userdata/42/760/remote";
  fs::create_directories(steam + "/steamapps");
  // Only app 620 has a manifest, which gives the game its name; app 70 has none, so a picture of
  // it would go into an "Unknown game 70" folder.
  std::ofstream(steam + "/steamapps/appmanifest_620.acf")
      << "\"AppState\"\n{\n\t\"appid\"\t\"620\"\n\t\"name\"\t\"Portal 2\"\n"
         "\t\"installdir\"\t\"Portal 2\"\n}\n";
  for (const char* app : {"620", "70"}) {
    fs::create_directories(remote + "/" + app + "/screenshots");
    const std::string path = remote + "/" + app + "/screenshots/1.jpg";
    WritePicture(kJpg, path, TestPicture(16, 8));
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  const std::string reaper = steam + "/ubuntu12_32/reaper";
  fs::create_directories(steam + "/ubuntu12_32");
  // A copy of bash stands in for reaper: the words after the -c script become its positional
  // parameters, so "AppId=620" appears among its options as the watcher reads them.
  fs::copy_file("/bin/bash", reaper);
  GameProfile every =
      TestProfile("All Steam games of Deck", kJpg, kPng, remote, temp_.Path() + "/Pictures");
  every.ExeFile = reaper;
  every.AutoConvert = true;
  every.KeepOriginal = true;
  // "%game%\\" puts each picture in a folder named after the game, and KeepOriginal keeps Steam's
  // own file.
  every.UseDirMask = true;
  every.DirMask = "%game%\\";
  profiles_.Add(every);
  profiles_.SaveToFile(data_ + "profiles.dat");

  auto watcher = Watcher("watcher");
  ASSERT_TRUE(watcher->WaitForOutput("Watching the games")) << watcher->Err();
  {
    // Not the last command, so the shell does not become it.
    ProgramProcess game(reaper, temp_.Path(),
                        {"-c", "sleep 1; true", "SteamLaunch", "AppId=620", "--", "portal2"}, {});
    EXPECT_EQ(game.Wait(), 0);
  }
  ASSERT_TRUE(WaitForHistory("Game All Steam games of Deck: converting ended.")) << History();
  EXPECT_TRUE(fs::exists(temp_.Path() + "/Pictures/Portal 2/1.png"));
  // App 70 ran no game, so its screenshot is neither converted nor given a folder.
  EXPECT_FALSE(fs::exists(temp_.Path() + "/Pictures/Unknown game 70"));
  EXPECT_TRUE(fs::exists(remote + "/620/screenshots/1.jpg")) << "Steam's own stays";
  const std::string history = History();
  for (const char* line : {"Game All Steam games of Deck: Steam game 620 started.",
                           "Game All Steam games of Deck: Steam game 620 ended ... automatic "
                           "converting starts.",
                           "Game All Steam games of Deck: the screenshots of Portal 2 only."})
    EXPECT_NE(history.find(line), std::string::npos) << line << "\n" << history;
  watcher->Signal(SIGTERM);
  EXPECT_EQ(watcher->Wait(), 0);
}

#ifdef KESTRELLO_BINARY
// Built only together with the window program: while the window runs, the watcher leaves the games
// to it, and when the window ends mid-game, the watcher must convert that game exactly once.
TEST_F(WatchProgramTest, GameRunningAcrossTheWindowsEndIsConvertedOnce) {
  auto watcher = Watcher("watcher");
  ASSERT_TRUE(watcher->WaitForOutput("Watching the games"));
  fs::create_directories(temp_.Path() + "/window");
  auto window = std::make_unique<ProgramProcess>(KESTRELLO_BINARY, temp_.Path() + "/window",
                                                 std::vector<std::string>{}, Environment());
  ASSERT_TRUE(watcher->WaitForOutput("Kestrello's window (process ")) << watcher->Out();

  Screenshot("Doom", "across.bmp");
  const std::string folder = temp_.Path() + "/game-across";
  fs::create_directories(folder);
  // Long enough to outlast a slow shut-down of the window (a sanitizer build).
  ProgramProcess game(temp_.Path() + "/bin/doomgame.exe", folder, {"8"}, {});
  ASSERT_TRUE(WaitForHistory("Game Doom: started.")) << History();  // the window's
  window->Signal(SIGTERM);
  EXPECT_EQ(window->Wait(), 0) << window->Err();
  ASSERT_TRUE(watcher->WaitForOutput("Kestrello's window has ended: watching goes on."));
  EXPECT_EQ(game.Wait(), 0);
  ASSERT_TRUE(WaitForHistory("Game Doom: converting ended.")) << History();
  EXPECT_TRUE(fs::exists(temp_.Path() + "/Doom/out/across.png"));
  watcher->Signal(SIGTERM);
  EXPECT_EQ(watcher->Wait(), 0);
  // Exactly one start, so neither the window nor the watcher converted the game twice.
  EXPECT_EQ(Count(History(), "automatic converting starts"), 1) << History();
}
#endif

}  // namespace
}  // namespace kestrello

#endif  // KESTRELLO_CONVERT_BINARY
