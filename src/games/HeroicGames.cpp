#include "games/HeroicGames.h"

#include <array>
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
  Json json = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) throw LauncherFileError(file, "not valid JSON");
  return json;
}

// The text of `key` in `object`, or empty when it is missing or not a string.
std::string Text(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

bool IsTrue(const Json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

// The array under `key` of a top-level object; throws when the file is laid out otherwise.
const Json& ArrayOf(const Json& root, const char* key, const std::string& file, const char* what) {
  if (!root.is_object()) throw LauncherFileError(file, std::string("not ") + what);
  const auto it = root.find(key);
  if (it == root.end() || !it->is_array()) {
    throw LauncherFileError(file, std::string("no \"") + key + "\" list: not " + what);
  }
  return *it;
}

std::string Slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

ExecutableKind KindFor(const std::string& platform) {
  const std::string lower = FoldAsciiCase(platform);
  return lower == "windows" || lower == "win32" ? ExecutableKind::kWindows : ExecutableKind::kElf;
}

FoundGame GameOf(const HeroicInstall& install) {
  FoundGame game;
  game.launcher = Launcher::kHeroic;
  game.id = install.app_name;
  game.name = install.title.empty() ? install.app_name : install.title;
  game.install_folder = install.install_path;
  if (!install.executable.empty()) {
    game.executables.push_back(JoinedPath(install.install_path, Slashes(install.executable)));
  } else if (!install.install_path.empty()) {
    game.executables = FindExecutables(install.install_path, KindFor(install.platform));
  }
  return game;
}

// Runs `read` on the file's text when it exists; a failure is recorded and gives nullopt.
template <typename Read>
auto ReadIfThere(const std::string& file, InstalledGames& out, Read read)
    -> std::optional<decltype(read(std::string_view(), file))> {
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
  for (const HeroicInstall& install : *installs) out.games.push_back(GameOf(install));
}

void AddGogGames(const std::string& heroic, InstalledGames& out) {
  const auto installs = ReadIfThere(heroic + "/gog_store/installed.json", out, ReadGogInstalled);
  if (!installs || installs->empty()) return;
  std::map<std::string, std::string> titles;
  // The library Heroic keeps now, then the one of earlier versions.
  for (const char* library : {"/store_cache/gog_library.json", "/gog_store/library.json"}) {
    if (auto more = ReadIfThere(heroic + library, out, ReadGogTitles)) titles.merge(*more);
  }
  for (HeroicInstall install : *installs) {
    if (auto it = titles.find(install.app_name); it != titles.end()) install.title = it->second;
    if (IsPlainName(install.app_name) && !install.install_path.empty()) {
      const std::string info = install.install_path + "/goggame-" + install.app_name + ".info";
      if (auto task = ReadIfThere(info, out, ReadGogPlayTask)) install.executable = *task;
    }
    out.games.push_back(GameOf(install));
  }
}

void AddSideloadedGames(const std::string& heroic, InstalledGames& out) {
  const auto installs =
      ReadIfThere(heroic + "/sideload_apps/library.json", out, ReadSideloadLibrary);
  if (!installs) return;
  for (const HeroicInstall& install : *installs) out.games.push_back(GameOf(install));
}

}  // namespace

std::vector<HeroicInstall> ReadLegendaryInstalled(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  if (!root.is_object()) {
    throw LauncherFileError(file, "not an object of games: not Legendary's installed list");
  }
  std::vector<HeroicInstall> installs;
  for (const auto& [key, entry] : root.items()) {
    if (!entry.is_object() || IsTrue(entry, "is_dlc")) continue;
    HeroicInstall install;
    install.app_name = Text(entry, "app_name");
    if (install.app_name.empty()) install.app_name = key;
    install.title = Text(entry, "title");
    install.install_path = Text(entry, "install_path");
    install.executable = Text(entry, "executable");
    install.platform = Text(entry, "platform");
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
    if (!app_name.empty() && !title.empty()) titles.emplace(std::move(app_name), std::move(title));
  }
  return titles;
}

std::string ReadGogPlayTask(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  if (!root.is_object()) throw LauncherFileError(file, "not a GOG game's information file");
  const auto tasks = root.find("playTasks");
  if (tasks == root.end() || !tasks->is_array()) return {};
  std::string first_file_task;
  for (const Json& task : *tasks) {
    const std::string path = Text(task, "path");
    if (path.empty()) continue;
    if (IsTrue(task, "isPrimary")) return path;
    if (first_file_task.empty() && Text(task, "type") == "FileTask") first_file_task = path;
  }
  return first_file_task;
}

std::vector<HeroicInstall> ReadSideloadLibrary(std::string_view text, const std::string& file) {
  const Json root = ParseJson(text, file);
  std::vector<HeroicInstall> installs;
  for (const Json& entry : ArrayOf(root, "games", file, "Heroic's side-loaded apps")) {
    if (!entry.is_object()) continue;
    const auto installed = entry.find("is_installed");
    if (installed != entry.end() && installed->is_boolean() && !installed->get<bool>()) continue;
    HeroicInstall install;
    install.app_name = Text(entry, "app_name");
    install.title = Text(entry, "title");
    if (const auto it = entry.find("install"); it != entry.end()) {
      install.executable = Text(*it, "executable");
      install.platform = Text(*it, "platform");
    }
    if (install.executable.empty()) continue;  // a web app: a browser, no program
    install.install_path = Text(entry, "folder_name");
    if (install.install_path.empty() && install.executable.front() == '/') {
      install.install_path = install.executable.substr(0, install.executable.rfind('/'));
    }
    if (install.app_name.empty() && install.title.empty()) continue;
    installs.push_back(std::move(install));
  }
  return installs;
}

void FindHeroicGames(const GameSearchPlaces& places, InstalledGames& out) {
  const std::array<std::string, 3> candidates = {
      places.config_home + "/heroic", places.home + "/.config/heroic",
      places.home + "/.var/app/com.heroicgameslauncher.hgl/config/heroic"};
  std::set<std::string> seen;
  for (const std::string& candidate : candidates) {
    const std::optional<std::string> heroic = CanonicalPath(candidate);
    if (!heroic || !IsFolder(*heroic) || !seen.insert(*heroic).second) continue;
    AddLegendaryGames(*heroic, out);
    AddGogGames(*heroic, out);
    AddSideloadedGames(*heroic, out);
  }
}

}  // namespace kestrello
