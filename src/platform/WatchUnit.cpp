/*
 * Works out, the way systemd's user manager does, the folders it reads unit files from, and finds
 * a unit file in them. It turns `systemctl --user show` output into a UnitFileState and tells what
 * the watcher does from who holds its locks. HomeBased and FolderList turn XDG variables into
 * absolute folders, leaving out relative values. UserUnitFolders joins them in search order, and
 * FindUserUnit takes the first folder that has the file. ReadWatcherStatus asks LockHolder for
 * each lock's holder instead of taking the lock itself.
 */
#include "platform/WatchUnit.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/DataFolder.h"
#include "platform/FileError.h"
#include "platform/LockHolder.h"
#include "platform/SingleInstance.h"

namespace kestrello {
namespace {

// An XDG variable's folder when it holds an absolute path, else the home's `fallback`.
std::optional<std::string> HomeBased(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // A relative or empty value falls back to the home: XDG_CONFIG_HOME="cfg" gives HomeFolder() +
  // "/.config".
  if (value && value[0] == '/') return std::string(value);
  try {
    // HomeFolder throws FileError when there is no home; the catch turns that into nullopt, and
    // UserUnitFolders then skips the folder.
    return HomeFolder() + "/" + fallback;
  } catch (const FileError&) {
    return std::nullopt;  // no home: its folders are left out
  }
}

// The absolute folders of a colon-separated XDG list, else `fallback`'s.
std::vector<std::string> FolderList(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An unset or empty variable takes the whole fallback. A set one replaces it even when none of
  // its entries is absolute, which leaves the list empty.
  const std::string list = value && *value ? value : fallback;
  std::vector<std::string> folders;
  size_t start = 0;
  // `<=` also visits the segment after a last colon. For "/a::b:" the segments are "/a", "", "b"
  // and "", and only "/a" is kept.
  while (start <= list.size()) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    if (!folder.empty() && folder[0] == '/') folders.push_back(folder);
    start = end + 1;
  }
  return folders;
}

}  // namespace

std::vector<std::string> UserUnitFolders() {
  std::vector<std::string> folders;
  auto add = [&folders](const std::string& base) { folders.push_back(base + "/systemd/user"); };
  if (auto config = HomeBased("XDG_CONFIG_HOME", ".config")) add(*config);
  for (const std::string& dir : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) add(dir);
  add("/etc");
  // An unset or relative runtime folder is simply left out; there is no home-based fallback for
  // it.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') add(runtime);
  add("/run");
  if (auto data = HomeBased("XDG_DATA_HOME", ".local/share")) add(*data);
  for (const std::string& dir : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
    add(dir);
  add("/usr/local/lib");
  add("/usr/lib");
  return folders;
}

std::string FindUserUnit(const std::string& name, const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    const std::string path = folder + "/" + name;
    std::error_code error;
    // With the error_code overload, a path that cannot be checked counts as absent and the search
    // goes on instead of throwing.
    if (std::filesystem::exists(path, error)) return path;
  }
  return {};
}

UnitFileState ParseUnitShow(std::string_view printed) {
  std::string_view load, file;
  while (!printed.empty()) {
    // For a last line with no newline, find gives npos; min makes that the view's end, so the line
    // runs to the end.
    const size_t end = std::min(printed.find('\n'), printed.size());
    std::string_view line = printed.substr(0, end);
    // min keeps the prefix removal within the view when no newline followed the line.
    printed.remove_prefix(std::min(end + 1, printed.size()));
    // Drops the CR of CRLF line endings, so "LoadState=loaded\r" still compares equal to "loaded".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // 10 and 14 are the lengths of "LoadState=" and "UnitFileState="; a repeated key keeps its
    // last value.
    if (line.starts_with("LoadState=")) load = line.substr(10);
    if (line.starts_with("UnitFileState=")) file = line.substr(14);
  }
  // The order matters: not-found first, then masked from either property, then any load state but
  // loaded. So "LoadState=loaded" with "UnitFileState=static" falls through to kOther.
  if (load == "not-found") return UnitFileState::kNotFound;
  if (load == "masked" || file == "masked" || file == "masked-runtime")
    return UnitFileState::kMasked;
  if (load != "loaded") return UnitFileState::kOther;  // nothing said, or a broken unit
  if (file == "enabled" || file == "enabled-runtime") return UnitFileState::kEnabled;
  if (file == "disabled" || file == "linked" || file == "linked-runtime" || file == "indirect")
    return UnitFileState::kDisabled;
  return UnitFileState::kOther;
}

WatcherStatus ReadWatcherStatus(const std::string& data_folder, bool unit_installed,
                                const std::string& proc_root) {
  std::string folder = data_folder;
  // The slash lets the lock names be joined on; an empty folder stays empty, so the lock paths
  // become relative to the current folder.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  WatcherStatus status;
  const std::optional<pid_t> watcher =
      LockHolder(folder + SingleInstance::kWatchLockName, proc_root);
  // With no holder of the watch lock, `process` stays 0 and unit_installed alone picks the state.
  if (!watcher) {
    status.state =
        unit_installed ? WatcherStatus::State::kNotRunning : WatcherStatus::State::kNotInstalled;
    return status;
  }
  status.process = *watcher;
  // The watcher watches only while no window holds the data folder.
  status.state = LockHolder(folder + SingleInstance::kDataLockName, proc_root)
                     ? WatcherStatus::State::kWaiting
                     : WatcherStatus::State::kWatching;
  return status;
}

}  // namespace kestrello
