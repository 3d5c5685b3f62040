// The watch without the window (kestrello-convert --watch) as a user unit of systemd: where
// the unit file is looked for, what the user's systemd says of it, and what the watcher does
// for a data folder, told by its lock.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrello {

inline constexpr const char* kWatchUnitName = "kestrello-watch.service";

// The folders the user's systemd reads unit files from, in its order: the configuration
// ones ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, /etc), the runtime ones, the data ones
// ($XDG_DATA_HOME, $XDG_DATA_DIRS) and the packages' (/usr/local/lib, /usr/lib), each with
// "/systemd/user". Relative XDG values are ignored, as systemd ignores them.
std::vector<std::string> UserUnitFolders();

// The path of the first file called `name` in `folders`; "" when none has one.
std::string FindUserUnit(const std::string& name,
                         const std::vector<std::string>& folders = UserUnitFolders());

// A unit file's state, as the user's systemd tells it.
enum class UnitFileState {
  kEnabled,   // "enabled", "enabled-runtime": started with the session
  kDisabled,  // "disabled", "linked", "indirect": there, and may be enabled
  kMasked,    // masked: refused until unmasked
  kNotFound,  // no unit file
  kOther,     // anything else: it cannot be turned on and off here
};

// What `systemctl --user show --property=LoadState,UnitFileState <unit>` prints, one
// "Key=value" a line. Only a running user systemd answers that question (is-enabled reads
// the files without one, and enable would then half work), so an answer also says that
// there is one to enable the unit in.
UnitFileState ParseUnitShow(std::string_view printed);

// What the watcher without the window does for a data folder.
struct WatcherStatus {
  enum class State {
    kNotInstalled,  // no process holds its lock, and its unit is not installed
    kNotRunning,    // no process holds its lock
    kWaiting,       // it runs and waits: the window holds the data folder
    kWatching,      // it runs and watches
  };
  State state = State::kNotInstalled;
  pid_t process = 0;  // the watcher's, while it runs
};

// Read from the locks in `data_folder` (SingleInstance's watch and data locks, as
// `proc_root`/locks lists them), without touching them. `unit_installed` tells the two
// states of a watcher that does not run apart.
WatcherStatus ReadWatcherStatus(const std::string& data_folder, bool unit_installed,
                                const std::string& proc_root = "/proc");

}  // namespace kestrello
