// What the game finder reports: one plain value per installed game, and the launcher files
// that could not be read. Filled by the core, shown by the window and by kestrello-convert.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrello {

enum class Launcher { kSteam, kLutris, kHeroic };

// "steam", "lutris", "heroic": the names kestrello-convert --find-games prints.
std::string_view LauncherName(Launcher launcher);

// The picture format of a screenshot folder, where the launcher decides it.
enum class ScreenshotFormat { kUnknown, kJpeg };

struct ScreenshotFolder {
  std::string path;
  ScreenshotFormat format = ScreenshotFormat::kUnknown;
  // Steam's own folder (userdata/<user>/760/remote/<appid>/screenshots): Steam indexes
  // these files, so deleting them breaks its screenshot manager.
  bool steam_managed = false;
};

struct FoundGame {
  Launcher launcher = Launcher::kSteam;
  std::string id;                        // Steam's app id, Lutris's slug, Heroic's app name
  std::string name;                      // as the launcher shows it
  std::vector<std::string> executables;  // likely ones, best first; may be empty
  std::vector<ScreenshotFolder> screenshot_folders;  // best first; may be empty
  // For a game without a screenshot folder yet, the one the launcher makes at the first
  // screenshot (Steam's userdata/<user>/760/remote/<appid>/screenshots of the user who
  // logged in last); its path is empty otherwise.
  ScreenshotFolder future_screenshot_folder;
  std::string install_folder;  // empty when the launcher names none
  std::string wine_prefix;     // the Proton or Wine prefix, where one is known
  // Not one game but every game of a Steam user: `id` is the user's, the screenshot folder
  // that user's folder of every game's screenshots (userdata/<user>/760/remote), the
  // executable Steam's reaper, which runs each game Steam starts.
  bool every_steam_game = false;
};

// A launcher file that exists but could not be read: damaged, cut short, of an unknown
// version, unreadable. It costs its own games only.
struct GameSourceError {
  Launcher launcher = Launcher::kSteam;
  std::string file;
  std::string reason;
};

struct InstalledGames {
  std::vector<FoundGame> games;
  std::vector<GameSourceError> errors;
};

}  // namespace kestrello
