// Makes sure that one copy of the program runs per user and per data folder: exclusive
// locks on a file in the user's runtime folder and on one in the data folder, held until
// the process ends. The kernel drops them when a copy dies, so a crashed copy never
// blocks the next start. The data folder's lock holds whatever the runtime folder is
// (ssh and cron sessions often have none), so two copies never save over each other.
#pragma once

#include <string>

namespace kestrello {

class SingleInstance {
 public:
  // The lock file inside the data folder.
  static constexpr const char* kDataLockName = ".kestrello.lock";
  // Beside it, the lock that the one watcher without a window (kestrello-convert --watch)
  // holds for the data folder while it runs, watching or waiting for the window to end.
  static constexpr const char* kWatchLockName = ".kestrello-watch.lock";

  // Takes the lock on `name` in `runtime_folder` (empty: DefaultLockFolder()) and on
  // kDataLockName in `data_folder` (empty: no data-folder lock).
  explicit SingleInstance(const std::string& data_folder, const std::string& runtime_folder = "",
                          const std::string& name = "KESTRELLOBETA");
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Another process holds one of the two locks: this copy must not start.
  bool AlreadyRunning() const noexcept { return already_running_; }
  // Neither lock could be taken, for a reason other than another copy (see Problem()):
  // this copy cannot tell whether it is alone, so it must not start either.
  bool NoLock() const noexcept { return !already_running_ && !Holding(); }
  bool Holding() const noexcept { return runtime_fd_ >= 0 || data_fd_ >= 0; }
  bool HoldingDataFolder() const noexcept { return data_fd_ >= 0; }

  // Why each lock that is not held could not be taken, one line each; empty when both are.
  const std::string& Problem() const noexcept { return problem_; }
  // The runtime folder used ("" when there is no safe one), e.g. for a socket beside the lock.
  const std::string& RuntimeFolder() const noexcept { return runtime_folder_; }

  // $XDG_RUNTIME_DIR, or else /tmp/kestrello-<uid> (made 0700, refused when it belongs to
  // someone else or is not a plain folder): "" when no safe one can be had.
  static std::string DefaultLockFolder();

 private:
  // The descriptor holding the lock on `path`, or -1 (already_running_ or problem_ set).
  int Lock(const std::string& path, bool create_read_only_fallback);

  int runtime_fd_ = -1;
  int data_fd_ = -1;
  bool already_running_ = false;
  std::string problem_;
  std::string runtime_folder_;
};

}  // namespace kestrello
