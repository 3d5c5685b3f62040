// Tells whether another copy of the program already runs for this user: an exclusive
// lock on a file in the user's runtime folder, held until the process ends. The kernel
// drops it when a copy dies, so a crashed copy never blocks the next start.
#pragma once

#include <string>

namespace kestrello {

class SingleInstance {
 public:
  // Takes the lock on the file `name` in `lock_folder`; an empty folder means
  // $XDG_RUNTIME_DIR, or else /tmp/kestrello-<uid> (made 0700, refused when it belongs
  // to someone else or is not a plain folder).
  explicit SingleInstance(std::string name = "KESTRELLOBETA", std::string lock_folder = "");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // True only when another process holds the lock. A lock that could not be set up
  // does not stop the start: that gives false.
  bool AlreadyRunning() const noexcept { return already_running_; }
  // Whether this object holds the lock.
  bool Holding() const noexcept { return fd_ >= 0; }

  // The folder used when none is given: "" when no safe one can be had.
  static std::string DefaultLockFolder();

 private:
  int fd_ = -1;
  bool already_running_ = false;
};

}  // namespace kestrello
