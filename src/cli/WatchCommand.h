// kestrello-convert --watch: the window's game watch without a window, for a user service
// (a Steam Deck's Game Mode runs no autostart entry). One watcher per data folder, and the
// window first: while the window program runs, the watcher waits.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "cli/CliOptions.h"
#include "cli/CliRun.h"
#include "convert/ConvertPass.h"

namespace kestrello {

class ProcessQuery;

// What the watcher tells the desktop: the notification after an automatic pass, and the
// click on its "Open folder".
class WatchNotifier {
 public:
  virtual ~WatchNotifier() = default;
  virtual void AutomaticPassEnded(const GameProfile& profile, const ConversionResult& result) = 0;
  // Handles what the desktop answered meanwhile; runs at every tick.
  virtual void Dispatch() {}
};

// What a watcher reads of the system besides the data folder; tests give their own.
struct WatchEnvironment {
  std::string proc_root = "/proc";
  std::chrono::milliseconds tick{250};
  // The processes the games are looked for in; empty: /proc under proc_root.
  std::function<std::unique_ptr<ProcessQuery>()> processes;
};

// Watches until the interrupt flag is set, then lets a pass under way stop after its
// screenshot and returns kExitDone. Holds the data folder's watch lock while it runs (a
// second watcher waits for it, naming the process that holds it) and acts only while no
// window program holds the data folder's lock. Returns kExitConversionError when the
// profiles cannot be read at the start or the lock file cannot be made.
int RunWatch(const CliOptions& options, CliContext& context,
             const WatchEnvironment& environment = {});

}  // namespace kestrello
