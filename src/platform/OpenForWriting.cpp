#include "platform/OpenForWriting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>

#include "platform/FileDescriptor.h"
#include "platform/ReadFully.h"

namespace kestrello {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool IsNumber(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9') return false;
  }
  return true;
}

// The folder `path` below `parent`, opened for listing; null when it cannot be.
Dir OpenFolder(int parent, const char* path) {
  const int fd = ::openat(parent, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  Dir dir(::fdopendir(fd));
  if (!dir) ::close(fd);
  return dir;
}

// True when the descriptor whose fdinfo file is `path` (below `root`) was opened for
// writing; false too when the file cannot be read (the descriptor or process is gone).
bool OpenedForWriting(int root, const std::string& path) {
  const FileDescriptor info(::openat(root, path.c_str(), O_RDONLY | O_CLOEXEC));
  if (info.get() < 0) return false;
  char text[256];
  const ssize_t n = ReadFully(info.get(), text, sizeof text - 1);
  if (n <= 0) return false;
  const std::string_view all(text, std::size_t(n));
  // "pos:\t0\nflags:\t0100001\n...", the flags in octal.
  const std::size_t at = all.find("flags:");
  if (at == std::string_view::npos) return false;
  const char* p = text + at + 6;
  const char* end = text + n;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  unsigned flags = 0;
  if (std::from_chars(p, end, flags, 8).ec != std::errc()) return false;
  const unsigned access = flags & O_ACCMODE;
  return access == O_WRONLY || access == O_RDWR;
}

}  // namespace

std::vector<FileKey> FilesOpenForWriting(const std::string& proc_root,
                                         const std::vector<FileKey>& files) {
  std::vector<FileKey> wanted(files);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::vector<FileKey> found;
  if (wanted.empty()) return found;
  const FileDescriptor root(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return found;
  Dir processes = OpenFolder(root.get(), ".");
  if (!processes) return found;
  std::string path;
  while (const dirent* process = ::readdir(processes.get())) {
    if (!IsNumber(process->d_name)) continue;
    const std::string pid = process->d_name;
    Dir descriptors = OpenFolder(root.get(), (pid + "/fd").c_str());
    if (!descriptors) continue;  // another user's, or gone
    while (const dirent* fd = ::readdir(descriptors.get())) {
      if (!IsNumber(fd->d_name)) continue;
      struct stat st {};
      // Follows the descriptor's link to the open file itself.
      if (::fstatat(::dirfd(descriptors.get()), fd->d_name, &st, 0) != 0) continue;
      const FileKey key{st.st_dev, st.st_ino};
      const auto hit = std::lower_bound(wanted.begin(), wanted.end(), key);
      if (hit == wanted.end() || *hit != key) continue;
      path.assign(pid).append("/fdinfo/").append(fd->d_name);
      if (!OpenedForWriting(root.get(), path)) continue;
      found.push_back(key);
      wanted.erase(hit);
      if (wanted.empty()) break;
    }
    if (wanted.empty()) break;
  }
  // In the order the files were given.
  std::vector<FileKey> ordered;
  for (const FileKey& key : files) {
    if (std::find(found.begin(), found.end(), key) != found.end() &&
        std::find(ordered.begin(), ordered.end(), key) == ordered.end()) {
      ordered.push_back(key);
    }
  }
  return ordered;
}

}  // namespace kestrello
