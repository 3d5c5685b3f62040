/*
 * Turns Heroic's Legendary, GOG and side-loaded lists into FoundGame entries. FindHeroicGames
 * resolves each candidate Heroic folder, skips any already seen by canonical path, and runs the
 * three Add functions on it. Each Add function reads its files through ReadIfThere, so a missing
 * file adds nothing and a broken one is recorded in out.errors without stopping the rest. The Read
 * functions turn JSON text into HeroicInstall values; GOG installs then take titles from the
 * library files and executables from the game's .info play tasks. GameOf joins each install's
 * named executables with those a search of its folder finds, deduplicated by case-folded path.
 */
#include "games/HeroicGames.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "games/ExecutableSearch.h"
#include "games/LauncherFile.h"
#include "platform/AsciiCase.h"

namespace kestrello {
namespace {

using Json = nlohmann::json;

Json ParseJson(std::string_view text, const std::string& file) {
  // Parsing without exceptions gives a discarded value for bad text; it becomes a
  // LauncherFileError naming the file, so callers catch one error type.
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) throw LauncherFileError(file, "not valid JSON");
  return json;
}

// The text of `key` in `object`, or empty when it is missing or not a string.
std::string Text(const Json& object, const char* key) {
  // A list entry that is not an object, such as a number, gives empty text instead of a JSON type
  // error.
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Only a JSON boolean true counts; the string "true" or the number 1 gives false.
bool IsTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The array under `key` of a top-level object; throws when the file is laid out otherwise.
const Json& ArrayOf(const Json& root, const char* key, const std::string& file, const char* what) {
  // `what` names the expected file in the message, for example: no "games" list: not Heroic's GOG
  // library.
  if (!root.is_object()) throw LauncherFileError(file, std::string("not ") + what);
  const auto it = root.find(key);
  if (it == root.end() || !it->is_array()) {
    throw LauncherFileError(file, std::string("no \"") + key + "\" list: not " + what);
  }
  return *it;
}

// Windows paths use backslashes, so "bin\x64\Game.exe" becomes "bin/x64/Game.exe" before it is
// joined under the install folder.
std::string Slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

// Letter case is ignored, so "Windows" and "WIN32" search for Windows executables; any other
// value, empty included, searches for ELF ones.
ExecutableKind KindFor(const std::string& platform) {
  const std::string lower = FoldAsciiCase(platform);
  return lower == "windows" || lower == "win32" ? ExecutableKind::kWindows : ExecutableKind::kElf;
}

// Whether the install folder is searched for executables besides those the launcher names:
// always (a GOG game's tasks may all be launchers), or only when it names none (a
// side-loaded app's folder may be /usr/bin).
enum class Search { kAlways, kWhenNoneNamed };

// The executables the launcher names, then those a search of the install folder finds
// (each once, A-Z folded: Windows games do not care for letter case).
FoundGame GameOf(const HeroicInstall& install, Search search = Search::kWhenNoneNamed) {
  FoundGame game;
  game.launcher = Launcher::kHeroic;
  game.id = install.app_name;
  // A file without a title falls back to the app name, so the game is never nameless here.
  game.name = install.title.empty() ? install.app_name : install.title;
  game.install_folder = install.install_path;
  std::vector<std::string> found;
  // Without an install folder there is nothing to search, so only the named executables count.
  if (!install.install_path.empty() && (search == Search::kAlways || install.executables.empty()))
    found = FindExecutables(install.install_path, KindFor(install.platform));
  std::map<std::string, std::size_t> seen;  // folded path: its place in the list
  for (const std::string& exe : install.executables) {
    // A relative name is joined under install_path; an absolute one stays as given.
    std::string path = JoinedPath(install.install_path, Slashes(exe));
    // Among named executables the first spelling wins; a later one differing only in letter case
    // is dropped.
    if (seen.emplace(FoldAsciiCase(path), game.executables.size()).second)
      game.executables.push_back(std::move(path));
  }
  for (std::string& path : found) {
    // Example: the launcher names Game.EXE and the search finds game.exe; both fold to one key, so
    // the found spelling replaces the named one at its place and the launcher's order stays.
    const auto [it, added] = seen.emplace(FoldAsciiCase(path), game.executables.size());
    // A name the launcher spells in another case than the file: the file's spelling.
    if (added)
      game.executables.push_back(std::move(path));
    else
      game.executables[it->second] = std::move(path);
  }
  return game;
}

bool HoldsLauncher(const std::string& text) {
  return FoldAsciiCase(text).find("launcher") != std::string::npos;
}

bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A task's file name, its folders cut off whether they end in '/' or '\'.
std::string FileNameOf(const std::string& path) {
  // For "bin\x64\Game.exe" the last separator is the backslash before Game.exe, giving "Game.exe".
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool OpensDocument(const Json& task, const std::string& path) {
  // The category decides first; otherwise the file name's extension does, folded so ".PDF" counts
  // too.
  if (FoldAsciiCase(Text(task, "category")) == "document") return true;
  const std::string name = FoldAsciiCase(FileNameOf(path));
  for (const char* end : {".pdf", ".txt", ".htm", ".html", ".rtf", ".url"})
    if (EndsWith(name, end)) return true;
  return false;
}

bool IsLauncher(const Json& task, const std::string& path) {
  // Any one of the three signs is enough: the category, the task's name or the file name.
  return FoldAsciiCase(Text(task, "category")) == "launcher" || HoldsLauncher(Text(task, "name")) ||
         HoldsLauncher(FileNameOf(path));
}

// Runs `read` on the file's text when it exists; a failure is recorded and gives nullopt.
template <typename Read>
auto ReadIfThere(const std::string& file, InstalledGames& out, Read read)
    -> std::optional<decltype(read(std::string_view(), file))> {
  // Only LauncherFileError is caught, whether from reading the file or from `read`, and it is
  // recorded under Heroic with the path it carries.
  try {
    const std::optional<std::string> text = ReadLauncherFile(file);
    if (!text) return std::nullopt;
    return read(*text, file);
  } catch (const LauncherFileError& e) {
    out.errors.push_back({Launcher::kHeroic, e.File(), e.what()});
    return std::nullopt;
  }
}

void AddLegendaryGames(const std::string& heroic, InstalledGames& out) {
  const auto installs = ReadIfThere(heroic + "/legendaryConfig/legendary/installed.json", out,
                                    ReadLegendaryInstalled);
  if (!installs) return;
  // Legendary installs use the default search: the install folder is searched only when
  // installed.json names no executable.
  for (const HeroicInstall& install : *installs) out.games.push_back(GameOf(install));
}

void AddGogGames(const std::string& heroic, InstalledGames& out) {
  const auto installs = ReadIfThere(heroic + "/gog_store/installed.json", out, ReadGogInstalled);
  // Without installed GOG games the library files are not read, so their errors are not reported
  // either.
  if (!installs || installs->empty()) return;
  std::map<std::string, std::string> titles;
  // The library Heroic keeps now, then the one of earlier versions.
  for (const char* library : {"/store_cache/gog_library.json", "/gog_store/library.json"}) {
    // std::map::merge keeps keys already present, so the current library's title wins over the
    // earlier version's for the same app name.
    if (auto more = ReadIfThere(heroic + library, out, ReadGogTitles)) titles.merge(*more);
  }
  for (HeroicInstall install : *installs) {
    if (auto it = titles.find(install.app_name); it != titles.end()) install.title = it->second;
    // The app name becomes part of a file name, so it must be a plain name; a missing .info leaves
    // executables empty and the folder search still runs.
    if (IsPlainName(install.app_name) && !install.install_path.empty()) {
      const std::string info = install.install_path + "/goggame-" + install.app_name + ".info";
      if (auto tasks = ReadIfThere(info, out, ReadGogPlayTasks)) install.executables = *tasks;
    }
    // The play tasks may all be launchers, so the install folder is searched even when tasks were
    // found.
    out.games.push_back(GameOf(install, Search::kAlways));
  }
}

void AddSideloadedGames(const std::string& heroic, InstalledGames& out) {
  const auto installs =
      ReadIfThere(heroic + "/sideload_apps/library.json", out, ReadSideloadLibrary);
  if (!installs) return;
  for (const HeroicInstall& install : *installs) out.games.push_back(GameOf(install));
}

}  // namespace

// The top-level keys are app names; an entry's own app_name field takes precedence when present.
std::vector<HeroicInstall> ReadLegendaryInstalled(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  if (!root.is_object()) {
    throw LauncherFileError(file, "not an object of games: not Legendary's installed list");
  }
  std::vector<HeroicInstall> installs;
  for (const auto& [key, entry] : root.items()) {
    // Values that are not objects and DLC entries are skipped without an error.
    if (!entry.is_object() || IsTrue(entry, "is_dlc")) continue;
    HeroicInstall install;
    install.app_name = Text(entry, "app_name");
    if (install.app_name.empty()) install.app_name = key;
    install.title = Text(entry, "title");
    install.install_path = Text(entry, "install_path");
    if (std::string exe = Text(entry, "executable"); !exe.empty())
      install.executables.push_back(std::move(exe));
    install.platform = Text(entry, "platform");
    // An entry with neither a folder nor a title names no game and is dropped.
    if (install.install_path.empty() && install.title.empty()) continue;
    installs.push_back(std::move(install));
  }
  return installs;
}

std::vector<HeroicInstall> ReadGogInstalled(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  std::vector<HeroicInstall> installs;
  for (const Json& entry : ArrayOf(root, "installed", file, "Heroic's GOG installed list")) {
    if (!entry.is_object() || IsTrue(entry, "is_dlc")) continue;
    HeroicInstall install;
    install.app_name = Text(entry, "appName");
    install.install_path = Text(entry, "install_path");
    install.platform = Text(entry, "platform");
    // A GOG entry needs its app name, to find its title and .info file, and its install path;
    // without either it is dropped.
    if (install.app_name.empty() || install.install_path.empty()) continue;
    installs.push_back(std::move(install));
  }
  return installs;
}

std::map<std::string, std::string> ReadGogTitles(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  std::map<std::string, std::string> titles;
  for (const Json& entry : ArrayOf(root, "games", file, "Heroic's GOG library")) {
    std::string app_name = Text(entry, "app_name");
    std::string title = Text(entry, "title");
    // emplace keeps the first title when an app name repeats in the same file.
    if (!app_name.empty() && !title.empty()) titles.emplace(std::move(app_name), std::move(title));
  }
  return titles;
}

std::vector<std::string> ReadGogPlayTasks(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  if (!root.is_object()) throw LauncherFileError(file, "not a GOG game's information file");
  const auto tasks = root.find("playTasks");
  // A missing or non-array playTasks gives no executables rather than an error.
  if (tasks == root.end() || !tasks->is_array()) return {};
  struct Task {
    std::string path;
    bool launcher;
    bool primary;
  };
  std::vector<Task> found;
  for (const Json& task : *tasks) {
    std::string path = Text(task, "path");
    const std::string type = Text(task, "type");
    // A URLTask opens a page; older files may leave the type out.
    if (path.empty() || !(type.empty() || type == "FileTask") || OpensDocument(task, path))
      continue;
    const bool launcher = IsLauncher(task, path);
    found.push_back({std::move(path), launcher, IsTrue(task, "isPrimary")});
  }
  // stable_sort keeps the file's order among equal tasks; non-launchers go before launchers, and
  // within each group primary before non-primary. Example: [Launcher.exe primary, Game.exe,
  // Tool.exe] becomes [Game.exe, Tool.exe, Launcher.exe].
  std::stable_sort(found.begin(), found.end(), [](const Task& a, const Task& b) {
    if (a.launcher != b.launcher) return b.launcher;
    return a.primary && !b.primary;
  });
  std::vector<std::string> paths;
  for (Task& task : found) paths.push_back(std::move(task.path));
  return paths;
}

std::vector<HeroicInstall> ReadSideloadLibrary(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  std::vector<HeroicInstall> installs;
  for (const Json& entry : ArrayOf(root, "games", file, "Heroic's side-loaded apps")) {
    if (!entry.is_object()) continue;
    const auto installed = entry.find("is_installed");
    // Only an explicit false skips the app; a missing or non-boolean is_installed counts as
    // installed.
    if (installed != entry.end() && installed->is_boolean() && !installed->get<bool>()) continue;
    HeroicInstall install;
    install.app_name = Text(entry, "app_name");
    install.title = Text(entry, "title");
    std::string exe;
    // A missing install object leaves exe empty, so the entry is treated as a web app below.
    if (const auto it = entry.find("install"); it != entry.end()) {
      exe = Text(*it, "executable");
      install.platform = Text(*it, "platform");
    }
    if (exe.empty()) continue;  // a web app: a browser, no program
    install.install_path = Text(entry, "folder_name");
    // Without folder_name, an absolute executable's own folder stands in: "/opt/app/run" gives
    // "/opt/app". Since an executable is always named here, GameOf does not search that folder.
    if (install.install_path.empty() && exe.front() == '/') {
      install.install_path = exe.substr(0, exe.rfind('/'));
    }
    install.executables.push_back(std::move(exe));
    // An app with neither an app name nor a title is dropped even though it has an executable.
    if (install.app_name.empty() && install.title.empty()) continue;
    installs.push_back(std::move(install));
  }
  return installs;
}

void FindHeroicGames(const GameSearchPlaces& places, InstalledGames& out) {
  // The XDG config folder, the default one below home, and the Flatpak's; the first two are often
  // the same folder.
  const std::array<std::string, 3> candidates = {
      places.config_home + "/heroic", places.home + "/.config/heroic",
      places.home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic"};
  std::set<std::string> seen;
  for (const std::string& candidate : candidates) {
    const std::optional<std::string> heroic = CanonicalPath(candidate);
    // Canonical paths catch candidates that resolve to one folder, through symbolic links or an
    // XDG_CONFIG_HOME equal to home/.config, so no game is listed twice.
    if (!heroic || !IsFolder(*heroic) || !seen.insert(*heroic).second) continue;
    // Games are appended in this order: Legendary, then GOG, then side-loaded.
    AddLegendaryGames(*heroic, out);
    AddGogGames(*heroic, out);
    AddSideloadedGames(*heroic, out);
  }
}

}  // namespace kestrello
