/*
 * Finds the process holding an flock() lock on a file by reading the kernel's locks list and
 * matching the file's device and inode. HeldLock takes such a lock without waiting and keeps the
 * descriptor open until it is destroyed.
 */
#include "platform/LockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/FileError.h"

namespace kestrello {

std::optional<pid_t> LockHolder(const std::string& path, const std::string& proc_root) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  std::ifstream locks(proc_root + "/locks");
  std::string line;
  // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; a process waiting for the lock is
  // listed as "1: -> FLOCK ...", which holds nothing.
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    if (!(fields >> number >> kind >> mode >> access >> pid >> file)) continue;
    // A waiting entry has "->" in this field and so is skipped here.
    if (kind != "FLOCK") continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    // The list names files by device and inode, so a lock taken through another name for the same
    // file still matches.
    if (makedev(major, minor) != st.st_dev || inode != st.st_ino) continue;
    try {
      return pid_t(std::stol(pid));
    } catch (const std::exception&) {
      continue;
    }
  }
  return std::nullopt;
}

HeldLock::HeldLock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    problem_ = path + ": " + FileErrorText(FileErrorCodeFromErrno(errno));
    return;
  }
  // A lock held by another process leaves problem_ empty, so Held() false with an empty Problem()
  // means the lock is taken elsewhere.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  fd_ = fd;
}

HeldLock::~HeldLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kestrello
