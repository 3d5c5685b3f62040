/*
 * Turns the numbers of Steam's screenshot folders into titles and finds the users those folders
 * belong to. ReadSteamTitles fills one map, first from every library's app manifests through the
 * SteamGames readers, then from the user's shortcuts.vdf. Because insertion never overwrites, a
 * manifest title beats a shortcut with the same number. SteamScreenshotUsers and SteamCurrentUser
 * both list userdata/ through UserFolders and match each folder to config/loginusers.vdf by adding
 * kSteamId64Base to its account id.
 */
#include "games/SteamTitles.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>

#include "games/BinaryKeyValues.h"
#include "games/GameFolderName.h"
#include "games/LauncherFile.h"
#include "games/SteamGames.h"
#include "platform/AsciiCase.h"

namespace kestrello {
namespace {

// A user's SteamID64 is this plus the 32-bit account id of the user's folder.
constexpr std::uint64_t kSteamId64Base = 76561197960265728ull;

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The account id a userdata/ folder is named after.
std::optional<std::uint32_t> AccountId(std::string_view folder_name) {
  std::uint32_t id = 0;
  // AllDigits also refuses an empty name.
  if (!AllDigits(folder_name)) return std::nullopt;
  const char* end = folder_name.data() + folder_name.size();
  const auto [at, ec] = std::from_chars(folder_name.data(), end, id);
  // A value above 4294967295, e.g. "4294967296", fails with an out-of-range error and is no
  // account id.
  if (ec != std::errc() || at != end) return std::nullopt;
  return id;
}

// A shortcut's appid as the screenshot folder is named: Steam writes the same 32 bits as a
// signed or an unsigned int, and other tools as text.
std::optional<std::uint32_t> ShortcutAppId(std::string_view text) {
  // Parsed as long long so both readings of the same 32 bits are accepted. The cast then maps -1
  // and 4294967295 to the same 4294967295.
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || at != end || value < INT32_MIN || value > UINT32_MAX) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

bool EndsWithJpg(std::string_view name) {
  // The letter case is folded, so ".JPG" counts. A name that is only ".jpg" does not, since it
  // must be longer than four characters.
  return name.size() > 4 && EqualsFoldingAsciiCase(name.substr(name.size() - 4), ".jpg");
}

// Whether a user folder holds a screenshot of any app (thumbnails/ are Steam's copies).
bool HasScreenshots(const std::string& user_folder) {
  const std::string remote = user_folder + "/760/remote";
  for (const std::string& app : FolderEntries(remote)) {
    if (!AllDigits(app)) continue;
    const std::string folder = remote + "/" + app + "/screenshots";
    for (const std::string& name : FolderEntries(folder)) {
      // Only entries directly in screenshots/ are looked at, and a folder named "x.jpg" does not
      // count. Returns at the first match.
      if (EndsWithJpg(name) && IsRegularFile(folder + "/" + name)) return true;
    }
  }
  return false;
}

void AddManifestTitles(const std::string& root, SteamTitles& titles) {
  std::set<std::string> libraries_seen;
  for (const std::string& library : SteamLibraries(root, titles.errors)) {
    const std::optional<std::string> canonical = CanonicalPath(library);
    // Canonical paths make a library listed twice, or under two spellings, be read once.
    if (!canonical || !libraries_seen.insert(*canonical).second) continue;
    for (const SteamManifestFile& manifest : SteamManifestFiles(*canonical)) {
      // An id that already has a title is skipped before its file is read, so the first library
      // holding an app names it.
      if (titles.by_app_id.count(manifest.app_id) != 0) continue;
      try {
        const std::optional<SteamAppManifest> app = ReadSteamAppManifestFile(manifest.path);
        if (!app) continue;
        titles.by_app_id.emplace(manifest.app_id, app->name.empty() ? app->install_dir : app->name);
      } catch (const LauncherFileError& e) {
        titles.errors.push_back({Launcher::kSteam, e.File(), e.what()});
      }
    }
  }
}

void AddShortcutTitles(const std::string& root, std::string_view user_id, SteamTitles& titles) {
  // A user_id that is not an account id, including empty, adds no shortcuts and no error.
  if (!AccountId(user_id)) return;
  const std::string file = root + "/userdata/" + std::string(user_id) + "/config/shortcuts.vdf";
  std::vector<SteamShortcut> shortcuts;
  try {
    const std::optional<std::string> bytes = ReadLauncherFile(file);
    if (!bytes) return;
    // A parse failure or a tree without "shortcuts" throws KeyValuesError, which is reported with
    // this file's path; either way all of the user's shortcuts are lost.
    shortcuts = ReadSteamShortcuts(ReadBinaryKeyValues(*bytes));
  } catch (const KeyValuesError& e) {
    titles.errors.push_back({Launcher::kSteam, file, e.what()});
    return;
  } catch (const LauncherFileError& e) {
    titles.errors.push_back({Launcher::kSteam, e.File(), e.what()});
    return;
  }
  for (SteamShortcut& shortcut : shortcuts) {
    // emplace keeps an existing entry, so among shortcuts with the same number the first wins.
    titles.by_app_id.emplace(std::move(shortcut.app_id), std::move(shortcut.name));
  }
}

// The account ids of the user folders below userdata/, ascending.
std::vector<std::pair<std::uint32_t, std::string>> UserFolders(const std::string& root) {
  std::vector<std::pair<std::uint32_t, std::string>> ids;
  for (std::string& name : FolderEntries(root + "/userdata")) {
    if (const std::optional<std::uint32_t> id = AccountId(name))
      ids.push_back({*id, std::move(name)});
  }
  // Sorted by numeric id, with the folder name kept as written beside it.
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The "users" block of config/loginusers.vdf, or nullptr when there is none; throws
// KeyValuesError or LauncherFileError for a list that cannot be read.
const KeyValues* ReadLoginUsers(const std::string& root, KeyValues& file_content) {
  const std::string file = root + "/config/loginusers.vdf";
  const std::optional<std::string> text = ReadLauncherFile(file);
  if (!text) return nullptr;
  // ReadKeyValues throws KeyValuesError here without rewrapping it, so callers catch both kinds.
  file_content = ReadKeyValues(*text);
  const KeyValues* users = file_content.FindBlock("users");
  if (users == nullptr) throw KeyValuesError("no \"users\" block: not a list of logins");
  return users;
}

}  // namespace

std::vector<SteamShortcut> ReadSteamShortcuts(const KeyValues& shortcuts_vdf) {
  const KeyValues* list = shortcuts_vdf.FindBlock("shortcuts");
  if (list == nullptr) throw KeyValuesError("no \"shortcuts\" node: not a list of shortcuts");
  std::vector<SteamShortcut> shortcuts;
  for (const KeyValues& entry : list->children) {
    // Only blocks are shortcuts; plain values in the list are skipped.
    if (!entry.is_block) continue;
    const std::string* id = entry.FindValue("appid");
    const std::string* name = entry.FindValue("AppName");
    if (id == nullptr || name == nullptr || name->empty()) continue;
    // No appid is a file from before Steam stored it: Steam then works the number out of
    // the program and the name, a rule not relied on here.
    const std::optional<std::uint32_t> number = ShortcutAppId(*id);
    // Rewritten as unsigned decimal, so "-5" and "4294967291" both give "4294967291".
    if (number) shortcuts.push_back({std::to_string(*number), *name});
  }
  return shortcuts;
}

std::string UnknownSteamGameTitle(std::string_view app_id) {
  return "Unknown game " + std::string(app_id);
}

std::string SteamTitles::Title(std::string_view app_id) const {
  // by_app_id uses std::less<>, so a string_view is looked up without building a std::string.
  const auto it = by_app_id.find(app_id);
  return it != by_app_id.end() ? it->second : UnknownSteamGameTitle(app_id);
}

std::string SteamTitles::FolderName(std::string_view app_id) const {
  std::string name = GameFolderName(Title(app_id));
  // When GameFolderName leaves nothing of the title, the unknown-game name for the id is used
  // instead.
  return name.empty() ? GameFolderName(UnknownSteamGameTitle(app_id)) : name;
}

SteamTitles ReadSteamTitles(const std::string& root, std::string_view user_id) {
  SteamTitles titles;
  // Manifests go first so their titles take precedence over shortcuts; swapping these calls would
  // let shortcuts win.
  AddManifestTitles(root, titles);
  AddShortcutTitles(root, user_id, titles);
  return titles;
}

SteamUsers SteamScreenshotUsers(const std::string& root) {
  SteamUsers out;
  std::vector<std::pair<std::uint32_t, std::string>> ids = UserFolders(root);
  // Users without screenshots are dropped first, so with none left loginusers.vdf is never opened
  // and no error is reported.
  std::erase_if(ids,
                [&](const auto& id) { return !HasScreenshots(root + "/userdata/" + id.second); });
  if (ids.empty()) return out;

  const std::string file = root + "/config/loginusers.vdf";
  KeyValues login_users;
  const KeyValues* users = nullptr;
  try {
    // A failed read leaves users null, and every user is then named by its folder.
    users = ReadLoginUsers(root, login_users);
  } catch (const KeyValuesError& e) {
    out.errors.push_back({Launcher::kSteam, file, e.what()});
  } catch (const LauncherFileError& e) {
    out.errors.push_back({Launcher::kSteam, e.File(), e.what()});
  }
  for (auto& [id, folder] : ids) {
    SteamUser user{folder, folder};
    const KeyValues* login =
        users != nullptr ? users->FindBlock(std::to_string(kSteamId64Base + id)) : nullptr;
    const std::string* persona = login != nullptr ? login->FindValue("PersonaName") : nullptr;
    if (persona != nullptr && !persona->empty()) user.name = *persona;
    out.users.push_back(std::move(user));
  }
  return out;
}

std::string SteamCurrentUser(const std::string& root) {
  const std::vector<std::pair<std::uint32_t, std::string>> ids = UserFolders(root);
  if (ids.empty()) return {};
  KeyValues login_users;
  const KeyValues* users = nullptr;
  try {
    users = ReadLoginUsers(root, login_users);
  } catch (const KeyValuesError&) {
    // Marks nobody; the list of users with screenshots reports the file.
  } catch (const LauncherFileError&) {}
  // An empty vector stands in for a missing list, so the loop then runs zero times.
  const std::vector<KeyValues> none;
  for (const KeyValues& login : users != nullptr ? users->children : none) {
    const std::string* recent = login.is_block ? login.FindValue("MostRecent") : nullptr;
    // Only the exact value "1" marks a login as most recent.
    if (recent == nullptr || *recent != "1") continue;
    std::uint64_t id64 = 0;
    const char* end = login.key.data() + login.key.size();
    const auto [at, ec] = std::from_chars(login.key.data(), end, id64);
    // Keys that are not a whole number, or are below the base, are skipped so the subtraction
    // below cannot wrap.
    if (ec != std::errc() || at != end || id64 < kSteamId64Base) continue;
    for (const auto& [id, folder] : ids) {
      // A difference that does not fit in 32 bits never equals any folder's id.
      if (id64 - kSteamId64Base == id) return folder;
    }
  }
  // With no matching most-recent login, the folder with the lowest id is used.
  return ids.front().second;
}

}  // namespace kestrello
