// The watch without the window as a service of the user's session: whether it starts with
// the session, and turning that on (started at once) or off (stopped at once). Answers come
// later, on the GUI thread, never from within the call; SystemctlWatchService asks systemd.
#pragma once

#include <functional>

#include <QString>

namespace kestrello {

struct WatchServiceStatus {
  enum class State { kEnabled, kDisabled, kUnavailable };
  State state = State::kUnavailable;
  QString why;  // when unavailable: the reason, for the user
};

struct WatchServiceChange {
  bool done = false;
  QString problem;  // when not done: what went wrong, systemctl's own words where it said any
};

class WatchService {
 public:
  using StatusAnswer = std::function<void(const WatchServiceStatus&)>;
  using ChangeAnswer = std::function<void(const WatchServiceChange&)>;

  virtual ~WatchService() = default;
  virtual void Query(StatusAnswer answer) = 0;
  // Enables and starts the service, or disables and stops it.
  virtual void SetEnabled(bool enabled, ChangeAnswer answer) = 0;
};

}  // namespace kestrello
