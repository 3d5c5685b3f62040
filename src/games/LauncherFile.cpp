/*
 * Wraps POSIX file calls for the launcher finders. ReadLauncherFile turns the platform's file
 * errors into LauncherFileError, or into nullopt for a missing file; the other functions resolve,
 * test and list paths, giving nullopt, false or empty on failure instead of throwing.
 */
#include "games/LauncherFile.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "platform/FileError.h"
#include "platform/RegularFile.h"

namespace kestrello {

std::optional<std::string> ReadLauncherFile(const std::string& path, std::size_t max_bytes) {
  try {
    return ReadRegularFile(path, max_bytes);
  } catch (const FileTooLarge&) {
    throw LauncherFileError(
        path, "larger than " + std::to_string(max_bytes >> 20) + " MB, not a launcher's file");
  } catch (const FileError& e) {
    // A file on the way where a folder should be: a launcher that never wrote it.
    if (e.Code() == kFileNotFound) return std::nullopt;
    // "<path> is a folder, not a regular file": the path is told apart.
    std::string reason = e.what();
    // Example: from "/a/x.json is a folder, not a regular file" the path and " is " (four bytes)
    // are cut, leaving "a folder, not a regular file".
    if (reason.rfind(path + " is ", 0) == 0) reason.erase(0, path.size() + 4);
    throw LauncherFileError(path, reason);
  }
}

std::optional<std::string> CanonicalPath(const std::string& path) {
  // realpath with a null buffer allocates its result, which std::free releases.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

bool IsFolder(const std::string& path) {
  // stat follows symbolic links, so a link to a folder counts as a folder.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), &::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // Leaving out "." and ".." keeps callers from walking into the folder itself or its parent.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::string JoinedPath(const std::string& folder, std::string_view relative) {
  if (relative.empty() || relative.front() == '/' || folder.empty()) return std::string(relative);
  while (relative.substr(0, 2) == "./") relative.remove_prefix(2);
  std::string path = folder;
  if (path.back() != '/') path += '/';
  return path.append(relative);
}

}  // namespace kestrello
