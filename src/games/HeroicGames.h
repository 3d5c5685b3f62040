// Heroic's installed games: Epic games through its Legendary (installed.json), GOG games
// (gog_store/installed.json, titles from the GOG library) and side-loaded apps, for the
// native install and the Flatpak.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "games/FoundGame.h"
#include "games/GameSearchPlaces.h"

namespace kestrello {

void FindHeroicGames(const GameSearchPlaces& places, InstalledGames& out);

// One installed game as one of Heroic's files gives it.
struct HeroicInstall {
  std::string app_name;
  std::string title;
  std::string install_path;
  // Relative to install_path unless absolute, best first; may be empty.
  std::vector<std::string> executables;
  std::string platform;  // "Windows", "linux", ... as written
};

// Each reader takes a file's text and its path for the error, skips DLC and entries that
// name no game, and throws LauncherFileError for text that is not JSON or not laid out as
// that file is.

// legendaryConfig/legendary/installed.json: an object of games by app name.
std::vector<HeroicInstall> ReadLegendaryInstalled(std::string_view text, const std::string& file);
// gog_store/installed.json: {"installed": [{appName, install_path, platform, ...}]}; the
// titles are in the library.
std::vector<HeroicInstall> ReadGogInstalled(std::string_view text, const std::string& file);
// store_cache/gog_library.json or gog_store/library.json: titles by app name.
std::map<std::string, std::string> ReadGogTitles(std::string_view text, const std::string& file);
// goggame-<app name>.info in the install folder: the paths of the play tasks that run a
// file ("playTasks" of type "FileTask"), as written (backslashes and all), the game's own
// first: the primary task unless it is a launcher, then the others in the file's order,
// launchers last (the primary one first among them). A launcher is a task of the category
// "launcher", or one whose name or file name holds "launcher" in any letter case (so
// REDprelauncher.exe too). Tasks that open a document (the category "document", a .pdf,
// .txt, .htm(l), .rtf or .url file) are left out. Empty when the file names none.
std::vector<std::string> ReadGogPlayTasks(std::string_view text, const std::string& file);
// sideload_apps/library.json: {"games": [{app_name, title, install: {executable}, ...}]};
// apps not installed and web apps are left out.
std::vector<HeroicInstall> ReadSideloadLibrary(std::string_view text, const std::string& file);

}  // namespace kestrello
