#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FileError.h"

namespace kestrello {
namespace {

bool IsOwnPrivateFolder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

std::string Reason(int err) { return FileError::FromErrno(err).what(); }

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

SingleInstance::SingleInstance(const std::string& data_folder, const std::string& runtime_folder,
                               const std::string& name) {
  runtime_folder_ = runtime_folder.empty() ? DefaultLockFolder() : runtime_folder;
  if (runtime_folder_.empty()) {
    problem_ += "no private runtime folder ($XDG_RUNTIME_DIR or /tmp/kestrello-" +
                std::to_string(::geteuid()) + ")\n";
  } else {
    runtime_fd_ = Lock(WithSlash(runtime_folder_) + name, false);
  }
  if (!already_running_ && !data_folder.empty()) {
    data_fd_ = Lock(WithSlash(data_folder) + kDataLockName, true);
  }
  if (already_running_) {
    // Another copy runs: this one holds nothing.
    if (runtime_fd_ >= 0) ::close(runtime_fd_);
    runtime_fd_ = -1;
  }
  if (!problem_.empty() && problem_.back() == '\n') problem_.pop_back();
}

int SingleInstance::Lock(const std::string& path, bool read_only_fallback) {
  // A link planted in place of the lock file is not followed, and nothing blocks on a
  // FIFO of that name.
  constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  // A data folder the user may not write to still takes a lock on a file already there.
  if (fd < 0 && read_only_fallback && (errno == EACCES || errno == EROFS)) {
    fd = ::open(path.c_str(), O_RDONLY | kFlags);
  }
  if (fd < 0) {
    problem_ += path + ": " + Reason(errno) + "\n";
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem_ += path + ": not a regular file\n";
    ::close(fd);
    return -1;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  const int err = errno;
  ::close(fd);
  if (err == EWOULDBLOCK) {
    already_running_ = true;
  } else {
    problem_ += path + ": " + Reason(err) + "\n";
  }
  return -1;
}

SingleInstance::~SingleInstance() {
  if (runtime_fd_ >= 0) ::close(runtime_fd_);
  if (data_fd_ >= 0) ::close(data_fd_);
}

}  // namespace kestrello
