// The watcher's notifications on the desktop, as the window sends them: after an automatic
// pass that made or skipped something, with "Open folder" opening where the pictures went.
#pragma once

#include "cli/WatchCommand.h"
#include "platform/SessionNotifications.h"

namespace kestrello {

class DesktopWatchNotifier : public WatchNotifier {
 public:
  DesktopWatchNotifier();
  void AutomaticPassEnded(const GameProfile& profile, const ConversionResult& result) override;
  void Dispatch() override { notifications_.Dispatch(); }

 private:
  SessionNotifications notifications_;
};

}  // namespace kestrello
