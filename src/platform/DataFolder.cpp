/*
 * Finds the program's folders from the environment, the password database and /proc/self/exe,
 * creates them, and clears leftovers of killed saves. DataFolder prefers the executable's folder
 * when a data file already lies there; otherwise it uses the configuration folder, made through
 * CreateFolders. RemoveLeftoverSaves accepts only names that AtomicTemporaryTarget maps exactly to
 * a data file. It searches the data folder and, for a linked data file, the folder of its final
 * target.
 */
#include "platform/DataFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

std::string WithSlash(std::string path) {
  // An empty path becomes "/".
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool Exists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to an existing file counts and a dangling link does not.
  return ::stat(path.c_str(), &st) == 0;
}

// A killed save's temporary file of `name`, of the exact form AtomicFile makes:
// ".<name>.kestrello-XXXXXX". "<name>.XXXXXX" is not one: a user's "profiles.dat.backup"
// has that form.
bool IsLeftoverOf(std::string_view entry, std::string_view name) {
  // A name that is not a temporary file gives nullopt, which never equals a name.
  return AtomicTemporaryTarget(entry) == name;
}

// Only this user's regular files: another user's file of that name is none of ours.
int RemoveLeftoversIn(const std::string& folder, const std::string& name) {
  // The deleter closes the directory on every return.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  const uid_t user = ::geteuid();
  int removed = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    if (!IsLeftoverOf(e->d_name, name)) continue;
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW judges a link by itself, so a link named like a leftover is skipped as
    // not a regular file.
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != user) {
      continue;
    }
    // A failed removal is passed over, not counted.
    if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    // readlink does not add a terminator and cuts the path off at the buffer's size. A result that
    // fills the buffer may be cut short, so the buffer doubles (4096, then 8192) and the read is
    // retried.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) ThrowLastFileError();
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      // Keeps everything up to and including the last '/'.
      return path.substr(0, path.rfind('/') + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw FileError(kFileNotFound, "No home folder: $HOME is not set and the user has none");
}

std::string ConfigDataFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // Relative values are invalid by the base-directory rules and are ignored.
  std::string base = config != nullptr && config[0] == '/' ? config : HomeFolder() + "/.config";
  return WithSlash(base) + "kestrello/";
}

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state != nullptr && state[0] == '/' ? state : HomeFolder() + "/.local/state";
  return WithSlash(base) + "kestrello/";
}

std::string FolderPart(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void CreateFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return;
  const std::string failure = "Unable to create the folder " + folder + ": ";
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      throw FileError(kFileAccessDenied, failure + "a file of that name is in the way");
    }
    return;
  }
  auto slash = folder.rfind('/');
  // Parents are made first: for "/a/b/c" with none present, the recursion reaches "/a" and the
  // mkdirs run "/a", "/a/b", "/a/b/c". slash > 0 stops at the root.
  if (slash != std::string::npos && slash > 0) CreateFolders(folder.substr(0, slash));
  // EEXIST is not an error here, so a folder that appears between the stat and the mkdir is
  // accepted.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const FileError error = FileError::FromErrno(errno);
    throw FileError(error.Code(), failure + error.what());
  }
}

std::string DataFolder(const std::string& exe_folder) {
  std::string portable = WithSlash(exe_folder);
  // Either data file alone is enough to make the install portable.
  if (Exists(portable + "kestrello.ini") || Exists(portable + "profiles.dat")) return portable;
  std::string folder = ConfigDataFolder();
  CreateFolders(folder);
  return folder;
}

}  // namespace kestrello

namespace kestrello {

int RemoveLeftoverSaves(const std::string& data_folder) {
  int removed = 0;
  for (const std::string& name : {std::string("profiles.dat"), std::string("kestrello.ini")}) {
    const std::string path = WithSlash(data_folder) + name;
    removed += RemoveLeftoversIn(data_folder, name);
    // A linked file is saved beside its final target: its leftovers lie there.
    char* target = ::realpath(path.c_str(), nullptr);
    if (target == nullptr) continue;
    const std::string final_path(target);
    std::free(target);
    const auto slash = final_path.rfind('/');
    // A final target directly in the root has its slash at index 0, so its folder is "/".
    const std::string folder = slash == 0 ? "/" : final_path.substr(0, slash);
    const std::string final_name = final_path.substr(slash + 1);
    // Searched only when the resolved path differs, so the same folder is not scanned twice for an
    // unlinked file.
    if (final_path != path) removed += RemoveLeftoversIn(folder, final_name);
  }
  return removed;
}

}  // namespace kestrello
