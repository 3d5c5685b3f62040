/*
 * Sends desktop notifications over the user's session bus with sd-bus and routes action clicks
 * back to the caller. Send connects once, posts an asynchronous Notify call and parks the notice's
 * context in unanswered_. OnReply moves that context into contexts_ under the id the service
 * returns; OnAction looks the id up on ActionInvoked, and OnClosed forgets it. The callbacks run
 * only inside sd_bus_process, which Dispatch drives and Send calls after each send.
 */
#include "platform/SessionNotifications.h"

#include <systemd/sd-bus.h>

namespace kestrello {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// A service that never says it closed its notifications must not make the list grow.
constexpr std::size_t kContextsKept = 32;
// Five seconds, in the microseconds sd-bus timeouts take.
constexpr std::uint64_t kReplyTimeoutUs = 5'000'000;

}  // namespace

struct NotificationCallbacks {
  static int OnReply(sd_bus_message* reply, void* waiting, sd_bus_error*);
  static int OnAction(sd_bus_message* signal, void* self, sd_bus_error*);
  static int OnClosed(sd_bus_message* signal, void* self, sd_bus_error*);
};

SessionNotifications::SessionNotifications(
    std::function<void(const std::string&, const std::string&)> on_action)
    : on_action_(std::move(on_action)) {}

SessionNotifications::~SessionNotifications() {
  for (sd_bus_slot* slot : slots_) sd_bus_slot_unref(slot);
  // The slots are released before the bus, and outgoing calls still queued are flushed before it
  // closes.
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool SessionNotifications::Connect() {
  if (bus_ != nullptr) return true;
  // Only one attempt is made: after a failed open, every later call returns false at once.
  if (std::exchange(tried_, true)) return false;
  if (sd_bus_open_user(&bus_) < 0) {
    bus_ = nullptr;
    return false;
  }
  sd_bus_slot* slot = nullptr;
  if (sd_bus_match_signal(bus_, &slot, nullptr, kPath, kInterface, "ActionInvoked",
                          &NotificationCallbacks::OnAction, this) >= 0) {
    slots_.push_back(slot);
  }
  // A failed match only leaves clicks or closes unheard; the connection is still used.
  if (sd_bus_match_signal(bus_, &slot, nullptr, kPath, kInterface, "NotificationClosed",
                          &NotificationCallbacks::OnClosed, this) >= 0) {
    slots_.push_back(slot);
  }
  return true;
}

void SessionNotifications::Send(const DesktopNotice& notice) {
  if (!Connect()) return;
  sd_bus_message* call = nullptr;
  if (sd_bus_message_new_method_call(bus_, &call, kService, kPath, kInterface, "Notify") < 0) {
    return;
  }
  // Notify takes the app name, replaces_id 0 for a new notification, the icon, summary and body,
  // an array of alternating action keys and labels, string hints, and an expiry of -1 for the
  // server's default. Once any step fails, the later steps are skipped.
  bool built =
      sd_bus_message_append(call, "susss", notice.app_name.c_str(), 0u, notice.icon.c_str(),
                            notice.summary.c_str(), notice.body.c_str()) >= 0 &&
      sd_bus_message_open_container(call, 'a', "s") >= 0;
  for (const auto& [key, label] : notice.actions) {
    built = built && sd_bus_message_append(call, "ss", key.c_str(), label.c_str()) >= 0;
  }
  built = built && sd_bus_message_close_container(call) >= 0 &&
          sd_bus_message_open_container(call, 'a', "{sv}") >= 0;
  for (const auto& [key, value] : notice.hints) {
    built = built && sd_bus_message_append(call, "{sv}", key.c_str(), "s", value.c_str()) >= 0;
  }
  built = built && sd_bus_message_close_container(call) >= 0 &&
          sd_bus_message_append(call, "i", -1) >= 0;
  if (built) {
    // A std::list keeps this element's address fixed while other entries come and go, because the
    // bus holds that address as the reply's userdata.
    Unanswered& waiting = unanswered_.emplace_back(Unanswered{this, notice.context});
    if (sd_bus_call_async(bus_, nullptr, call, &NotificationCallbacks::OnReply, &waiting,
                          kReplyTimeoutUs) < 0) {
      unanswered_.pop_back();
    }
  }
  sd_bus_message_unref(call);
  Dispatch();
}

void SessionNotifications::Dispatch() {
  if (bus_ == nullptr) return;
  // sd_bus_process returns a positive value while it handled something and 0 when nothing is
  // pending, so this drains the queue without waiting.
  while (sd_bus_process(bus_, nullptr) > 0) {}
}

int NotificationCallbacks::OnReply(sd_bus_message* reply, void* waiting, sd_bus_error*) {
  auto* call = static_cast<SessionNotifications::Unanswered*>(waiting);
  SessionNotifications& me = *call->self;
  std::string context = std::move(call->context);
  me.unanswered_.remove_if(
      [call](const SessionNotifications::Unanswered& u) { return &u == call; });
  std::uint32_t id = 0;
  // An error reply (a timeout arrives as one) or a notice without a context leaves nothing to
  // remember.
  if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &id) < 0 ||
      context.empty()) {
    return 0;
  }
  // At 32 entries, the entry with the smallest id is dropped before the new one is added.
  if (me.contexts_.size() >= kContextsKept) me.contexts_.erase(me.contexts_.begin());
  me.contexts_[id] = std::move(context);
  return 0;
}

int NotificationCallbacks::OnAction(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& me = *static_cast<SessionNotifications*>(self);
  std::uint32_t id = 0;
  const char* key = nullptr;
  if (sd_bus_message_read(signal, "us", &id, &key) < 0) return 0;
  const auto found = me.contexts_.find(id);
  if (found != me.contexts_.end() && me.on_action_) me.on_action_(found->second, key);
  return 0;
}

int NotificationCallbacks::OnClosed(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& me = *static_cast<SessionNotifications*>(self);
  std::uint32_t id = 0, reason = 0;
  if (sd_bus_message_read(signal, "uu", &id, &reason) >= 0) me.contexts_.erase(id);
  return 0;
}

}  // namespace kestrello
