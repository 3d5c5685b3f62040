// Desktop notifications (org.freedesktop.Notifications on the user's session bus) without a
// toolkit, for the watcher that runs as a service: sent without waiting for an answer, and
// the click on an action heard when Dispatch() runs. Where no session bus or no service
// is, nothing is shown and nothing is said.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct sd_bus;
struct sd_bus_slot;

namespace kestrello {

struct DesktopNotice {
  std::string app_name;
  std::string icon;
  std::string summary;
  std::string body;
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  std::vector<std::pair<std::string, std::string>> hints;    // string hints only
  // Told to the handler when the user clicks one of the actions.
  std::string context;
};

class SessionNotifications {
 public:
  // `on_action(context, action key)` runs within Dispatch().
  explicit SessionNotifications(
      std::function<void(const std::string&, const std::string&)> on_action = nullptr);
  ~SessionNotifications();
  SessionNotifications(const SessionNotifications&) = delete;
  SessionNotifications& operator=(const SessionNotifications&) = delete;

  void Send(const DesktopNotice& notice);
  // Handles what the bus has sent meanwhile (answers, clicks); never waits.
  void Dispatch();

 private:
  friend struct NotificationCallbacks;  // the bus's handlers
  bool Connect();

  std::function<void(const std::string&, const std::string&)> on_action_;
  sd_bus* bus_ = nullptr;
  bool tried_ = false;
  std::vector<sd_bus_slot*> slots_;
  // A notification whose answer (its id) has not come yet.
  struct Unanswered {
    SessionNotifications* self;
    std::string context;
  };
  std::list<Unanswered> unanswered_;
  // The context of each notification shown, by the id the service gave it.
  std::map<std::uint32_t, std::string> contexts_;
};

}  // namespace kestrello
