// Who holds a lock file, told without touching the lock: the watcher looks each tick
// whether the window program holds the data folder's lock, and a trial lock of its own
// would make a window starting at that moment think another copy runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace kestrello {

// The process holding an flock() lock on the file `path`, as `proc_root`/locks lists the
// locks of every process; none when no process does, the file is missing or the list
// cannot be read.
std::optional<pid_t> LockHolder(const std::string& path, const std::string& proc_root = "/proc");

// Holds an exclusive flock() on `path` (made 0600 when missing) for as long as it lives.
class HeldLock {
 public:
  // Tries once without waiting; Held() says whether it got the lock.
  explicit HeldLock(const std::string& path);
  ~HeldLock();
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool Held() const noexcept { return fd_ >= 0; }
  // Why the file could not be opened ("" when it was, held or not).
  const std::string& Problem() const noexcept { return problem_; }

 private:
  int fd_ = -1;
  std::string problem_;
};

}  // namespace kestrello
