#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kestrello {
namespace {

bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string SingleInstance::DefaultLockFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return runtime;
  }
  // /tmp is shared: the folder must be ours and closed to others, or someone could hold
  // the lock in our place.
  std::string folder = "/tmp/kestrello-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return "";
  return IsOwnPrivateFolder(folder) ? folder : "";
}

SingleInstance::SingleInstance(std::string name, std::string lock_folder) {
  if (lock_folder.empty()) lock_folder = DefaultLockFolder();
  if (lock_folder.empty()) return;
  if (lock_folder.back() != '/') lock_folder += '/';
  std::string path = lock_folder + name;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    return;
  }
  already_running_ = errno == EWOULDBLOCK;
  ::close(fd);
}

SingleInstance::~SingleInstance() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrello
