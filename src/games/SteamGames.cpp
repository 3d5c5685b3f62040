/*
 * Finds Steam's installed games. SteamRoots resolves the candidate install folders, and
 * FindSteamGames works through each root in turn. For each root it first adds one "every game"
 * entry per user with screenshots, then maps each app id to its users' screenshot folders. It then
 * walks the libraries that SteamLibraries lists, turning each manifest from SteamManifestFiles and
 * ReadSteamAppManifestFile into a FoundGame. A set of canonical library paths shared across all
 * roots makes a library reached from two installs yield its games once. Unreadable files become
 * GameSourceError entries in out.errors and the search goes on past them.
 */
#include "games/SteamGames.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "games/ExecutableSearch.h"
#include "games/LauncherFile.h"
#include "games/SteamTitles.h"

namespace kestrello {
namespace {

bool AllDigits(std::string_view s) {
  // Empty is not all digits, so an empty folder name or key never passes as an id.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool StartsWith(std::string_view s, std::string_view start) {
  // substr clamps to the length of s, so a shorter s simply compares unequal.
  return s.substr(0, start.size()) == start;
}

// The app id of "appmanifest_<digits>.acf", or empty for any other name.
std::string_view ManifestAppId(std::string_view file_name) {
  constexpr std::string_view kStart = "appmanifest_", kEnd = ".acf";
  // The name must be longer than both affixes together, so "appmanifest_.acf" with no id is
  // refused before the middle is cut out.
  if (file_name.size() <= kStart.size() + kEnd.size() || !StartsWith(file_name, kStart) ||
      file_name.substr(file_name.size() - kEnd.size()) != kEnd) {
    return {};
  }
  // Example: "appmanifest_570.acf" has 19 characters; the id starts at 12 and runs 19 - 12 - 4 = 3
  // characters, giving "570".
  const std::string_view id =
      file_name.substr(kStart.size(), file_name.size() - kStart.size() - kEnd.size());
  // A middle that is not only digits, such as "570.tmp", gives empty.
  return AllDigits(id) ? id : std::string_view();
}

KeyValues ReadKeyValuesFile(const std::string& path, const std::string& text) {
  try {
    // A parse error is rethrown as LauncherFileError carrying the path, so a caller that catches
    // only LauncherFileError still reports which file failed.
    return ReadKeyValues(text);
  } catch (const KeyValuesError& e) {
    throw LauncherFileError(path, e.what());
  }
}

// Each user's screenshot folder of each app: userdata/<user>/760/remote/<appid>/screenshots,
// the folder last written to (the user who plays now) first.
std::map<std::string, std::vector<ScreenshotFolder>> ScreenshotFoldersByApp(
    const std::string& root) {
  // Each folder is kept with its modification time so each app's list can be ordered newest first
  // below.
  std::map<std::string, std::vector<std::pair<timespec, ScreenshotFolder>>> dated;
  const std::string userdata = root + "/userdata";
  for (const std::string& user : FolderEntries(userdata)) {
    // Only numeric user folders and numeric app folders count; any other entry is skipped.
    if (!AllDigits(user)) continue;
    const std::string remote = userdata + "/" + user + "/760/remote";
    for (const std::string& app : FolderEntries(remote)) {
      if (!AllDigits(app)) continue;
      const std::string folder = remote + "/" + app + "/screenshots";
      struct stat st {};
      // A failed stat (folder missing or unreadable) or a path that is not a folder skips that
      // user's folder for the app.
      if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // st_mtim keeps nanoseconds, which order folders written within the same second.
      dated[app].push_back({st.st_mtim, {folder, ScreenshotFormat::kJpeg, true}});
    }
  }
  std::map<std::string, std::vector<ScreenshotFolder>> folders;
  for (auto& [app, list] : dated) {
    // Sorts by seconds, then nanoseconds, newest first; equal times fall back to path order so the
    // result does not depend on the order entries are listed in.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
      if (a.first.tv_sec != b.first.tv_sec) return a.first.tv_sec > b.first.tv_sec;
      if (a.first.tv_nsec != b.first.tv_nsec) return a.first.tv_nsec > b.first.tv_nsec;
      return a.second.path < b.second.path;
    });
    for (auto& entry : list) folders[app].push_back(std::move(entry.second));
  }
  return folders;
}

// `user_remote`: userdata/<user>/760/remote of the user whose screenshots Steam files next,
// or empty when the install has no user yet.
void AddLibraryGames(const std::string& library,
                     const std::map<std::string, std::vector<ScreenshotFolder>>& screenshots,
                     const std::string& user_remote, InstalledGames& out) {
  const std::string steamapps = library + "/steamapps";
  for (const SteamManifestFile& manifest : SteamManifestFiles(library)) {
    std::optional<SteamAppManifest> app;
    try {
      // A manifest that vanished gives nullopt and is skipped silently; a malformed one is
      // reported by the catch below and only that manifest is lost.
      app = ReadSteamAppManifestFile(manifest.path);
      if (!app) continue;  // removed while the folder was read
    } catch (const LauncherFileError& e) {
      out.errors.push_back({Launcher::kSteam, e.File(), e.what()});
      continue;
    }
    // From here on the id from the file name is used for the tool check, the game id, the
    // compatdata prefix and the screenshot lookup.
    app->app_id = manifest.app_id;
    if (IsSteamTool(app->app_id, app->name)) continue;
    FoundGame game;
    game.launcher = Launcher::kSteam;
    game.id = app->app_id;
    // A manifest with no name is listed by its installdir, e.g. installdir "Foo" gives the name
    // "Foo".
    game.name = app->name.empty() ? app->install_dir : app->name;
    game.install_folder = steamapps + "/common/" + app->install_dir;
    // A manifest without its folder is a game being downloaded or one half removed.
    if (!IsFolder(game.install_folder)) continue;
    // A compatdata/<appid>/pfx folder marks a Wine prefix; whether it exists decides below whether
    // Windows programs or ELF binaries are searched for.
    const std::string prefix = steamapps + "/compatdata/" + app->app_id + "/pfx";
    if (IsFolder(prefix)) game.wine_prefix = prefix;
    game.executables =
        FindExecutables(game.install_folder,
                        game.wine_prefix.empty() ? ExecutableKind::kElf : ExecutableKind::kWindows);
    // Existing screenshot folders win. Only a game with none gets the folder to expect for the
    // current user, and it gets nothing when there is no user.
    if (auto it = screenshots.find(app->app_id); it != screenshots.end()) {
      game.screenshot_folders = it->second;
    } else if (!user_remote.empty()) {
      game.future_screenshot_folder = {user_remote + "/" + app->app_id + "/screenshots",
                                       ScreenshotFormat::kJpeg, true};
    }
    out.games.push_back(std::move(game));
  }
}

}  // namespace

std::vector<std::string> SteamRoots(const GameSearchPlaces& places) {
  const std::string& home = places.home;
  // The order of this array is the order of the result.
  const std::array<std::string, 7> candidates = {
      places.data_home + "/Steam",
      home + "/.local/share/Steam",
      home + "/.steam/steam",
      home + "/.steam/root",
      home + "/.var/app/com.valvesoftware.Steam/.local/share/Steam",
      home + "/.var/app/com.valvesoftware.Steam/data/Steam",
      home + "/snap/steam/common/.local/share/Steam"};
  std::vector<std::string> roots;
  for (const std::string& candidate : candidates) {
    // Canonical paths make two candidates that resolve to the same folder give one root.
    const std::optional<std::string> root = CanonicalPath(candidate);
    // A candidate that does not resolve, or has no steamapps/ folder, is not an install.
    if (!root || !IsFolder(*root + "/steamapps")) continue;
    if (std::find(roots.begin(), roots.end(), *root) == roots.end()) roots.push_back(*root);
  }
  return roots;
}

std::vector<std::string> SteamLibraryPaths(const KeyValues& library_folders) {
  const KeyValues* block = library_folders.FindBlock("libraryfolders");
  if (block == nullptr) throw KeyValuesError("no \"libraryfolders\" block: not a library list");
  std::vector<std::string> paths;
  for (const KeyValues& entry : block->children) {
    // Libraries are keyed by digits; other keys of the block are settings.
    if (!AllDigits(entry.key)) continue;  // "contentstatsid", "TimeNextStatsReport", ...
    // Steam writes { "path" "..." ... } per library; before 2021, the path alone.
    const std::string* path = entry.is_block ? entry.FindValue("path") : &entry.value;
    // Only absolute paths are kept; an empty or relative path is dropped.
    if (path != nullptr && !path->empty() && path->front() == '/') paths.push_back(*path);
  }
  return paths;
}

std::vector<std::string> SteamLibraries(const std::string& root,
                                        std::vector<GameSourceError>& errors) {
  // The root is always the first library, even when no list can be read.
  std::vector<std::string> libraries{root};
  for (const char* name : {"/steamapps/libraryfolders.vdf", "/config/libraryfolders.vdf"}) {
    const std::string file = root + name;
    try {
      const std::optional<std::string> text = ReadLauncherFile(file);
      // A missing file moves on to the next name; any other outcome, read or failed, reaches the
      // break.
      if (!text) continue;
      for (std::string& path : SteamLibraryPaths(ReadKeyValuesFile(file, *text))) {
        libraries.push_back(std::move(path));
      }
    } catch (const KeyValuesError& e) {
      errors.push_back({Launcher::kSteam, file, e.what()});
    } catch (const LauncherFileError& e) {
      errors.push_back({Launcher::kSteam, e.File(), e.what()});
    }
    break;  // the second is Steam's newer copy of the first; only read when it is missing
  }
  return libraries;
}

std::vector<SteamManifestFile> SteamManifestFiles(const std::string& library) {
  const std::string steamapps = library + "/steamapps";
  std::vector<std::pair<unsigned long long, std::string>> numbered;
  for (std::string& name : FolderEntries(steamapps)) {
    const std::string_view id = ManifestAppId(name);
    // Nineteen digits always fit in unsigned long long, while more could overflow and make stoull
    // throw, so longer ids are skipped.
    if (id.empty() || id.size() > 19) continue;
    // Parsing drops leading zeros and makes the order numeric: "appmanifest_0570.acf" gives id
    // "570", and 99 sorts before 100.
    numbered.push_back({std::stoull(std::string(id)), std::move(name)});
  }
  // Pairs with the same number, such as 570 and 0570, are then ordered by file name, and both are
  // listed.
  std::sort(numbered.begin(), numbered.end());
  std::vector<SteamManifestFile> manifests;
  for (const auto& [number, file_name] : numbered) {
    manifests.push_back({std::to_string(number), steamapps + "/" + file_name});
  }
  return manifests;
}

SteamAppManifest ReadSteamAppManifest(const KeyValues& manifest) {
  const KeyValues* state = manifest.FindBlock("AppState");
  if (state == nullptr) throw KeyValuesError("no \"AppState\" block: not an app manifest");
  SteamAppManifest app;
  // appid and name are optional; a missing one stays empty.
  if (const std::string* id = state->FindValue("appid")) app.app_id = *id;
  if (const std::string* name = state->FindValue("name")) app.name = *name;
  const std::string* dir = state->FindValue("installdir");
  if (dir == nullptr) throw KeyValuesError("the app manifest has no \"installdir\"");
  // installdir is joined into steamapps/common/<installdir>, so it must pass IsPlainName first.
  if (!IsPlainName(*dir)) {
    throw KeyValuesError("the installdir \"" + *dir + "\" is not a folder name");
  }
  app.install_dir = *dir;
  return app;
}

std::optional<SteamAppManifest> ReadSteamAppManifestFile(const std::string& path) {
  const std::optional<std::string> text = ReadLauncherFile(path);
  // A file that is gone passes through as nullopt; nothing is thrown for it.
  if (!text) return std::nullopt;
  try {
    return ReadSteamAppManifest(ReadKeyValuesFile(path, *text));
  } catch (const KeyValuesError& e) {
    throw LauncherFileError(path, e.what());
  }
}

namespace {

// The last `count` names of `path`, last first; false when it has fewer.
bool LastNames(std::string_view path, std::string_view* names, int count) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // After trailing slashes are dropped (a lone "/" is kept), each step takes the name after the
  // last slash and cuts it off. For example, "/a/b/c/" with count 2 gives "c" then "b". A relative
  // "a/b" with count 2 fails because "a" has no slash before it.
  for (int i = 0; i < count; ++i) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return false;
    names[i] = path.substr(slash + 1);
    path = path.substr(0, slash);
  }
  return true;
}

}  // namespace

bool IsSteamScreenshotFolder(std::string_view path) {
  // screenshots, <appid>, remote, 760, <user>, userdata.
  std::string_view names[6];
  // names[0] is the last name, so the checks read the path backwards, from screenshots up to
  // userdata.
  return LastNames(path, names, 6) && names[0] == "screenshots" && AllDigits(names[1]) &&
         names[2] == "remote" && names[3] == "760" && AllDigits(names[4]) && names[5] == "userdata";
}

bool IsSteamRemoteFolder(std::string_view path) {
  // remote, 760, <user>, userdata.
  std::string_view names[4];
  return LastNames(path, names, 4) && names[0] == "remote" && names[1] == "760" &&
         AllDigits(names[2]) && names[3] == "userdata";
}

bool IsSteamTool(std::string_view app_id, std::string_view name) {
  if (app_id == "228980" || app_id == "1007") return true;  // the shared redistributables
  if (StartsWith(name, "Steam Linux Runtime") || StartsWith(name, "Steamworks ")) return true;
  if (!StartsWith(name, "Proton ")) return false;
  // substr(7) skips "Proton " (seven characters). "Proton 8.0" counts as a tool because it starts
  // with a digit, while "Proton Quest" does not.
  const std::string_view rest = name.substr(7);
  return (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') || rest == "Experimental" ||
         rest == "Hotfix" || rest == "Next" || rest == "BattlEye Runtime" ||
         rest == "EasyAntiCheat Runtime";
}

namespace {

// "All Steam games of <persona name>" for each user of the install with screenshots.
void AddEveryGameOfEachUser(const std::string& root, InstalledGames& out) {
  // Reading loginusers.vdf can fail, and its errors go to out.errors. The users are still added,
  // named by their id.
  SteamUsers users = SteamScreenshotUsers(root);
  for (GameSourceError& error : users.errors) out.errors.push_back(std::move(error));
  for (const SteamUser& user : users.users) {
    FoundGame every;
    every.launcher = Launcher::kSteam;
    every.id = user.id;
    every.name = "All Steam games of " + user.name;
    every.executables = {root + "/ubuntu12_32/reaper"};
    // The whole remote/ folder is this entry's screenshot folder, so every app's screenshots of
    // that user fall under it.
    every.screenshot_folders = {
        {root + "/userdata/" + user.id + "/760/remote", ScreenshotFormat::kJpeg, true}};
    every.install_folder = root;
    every.every_steam_game = true;
    out.games.push_back(std::move(every));
  }
}

}  // namespace

void FindSteamGames(const GameSearchPlaces& places, InstalledGames& out) {
  std::set<std::string> libraries_seen;  // a library two installs share is read once
  for (const std::string& root : SteamRoots(places)) {
    AddEveryGameOfEachUser(root, out);
    // Screenshot folders and the current user are read once per root and shared by all of its
    // libraries.
    const auto screenshots = ScreenshotFoldersByApp(root);
    const std::string user = SteamCurrentUser(root);
    const std::string user_remote =
        user.empty() ? user : root + "/userdata/" + user + "/760/remote";
    for (const std::string& library : SteamLibraries(root, out.errors)) {
      const std::optional<std::string> canonical = CanonicalPath(library);
      // A library on a drive that is not mounted is left out, as Steam does.
      if (!canonical || !libraries_seen.insert(*canonical).second) continue;
      // The canonical path is passed on, so install folders and prefixes are built from resolved
      // paths.
      AddLibraryGames(*canonical, screenshots, user_remote, out);
    }
  }
}

}  // namespace kestrello
