// The values kept between runs in kestrello.ini, and the start-up check that sets aside a
// profile file written by another version of the record layout.
#pragma once

#include <functional>
#include <string>

namespace kestrello {

// The profile record layout of this build, stored as "Profile Version".
inline constexpr const char* kProfileVersion = "1.0";

struct Settings {
  bool Minimized = false;
  bool FirstRun = false;
  std::string ProfileVersion;
  bool PauseWatching = false;  // "Pause watching" in the tray menu
  // "DonatePage": the address of the support panel's page, set by hand; empty (the
  // default) means the panel asks nothing of the network. Read only: never written.
  std::string DonatePage{};
};

// Reads "Minimized" (default false), "firstrun" (default true), "Profile Version"
// (default empty), "PauseWatching" (default false) and "DonatePage" (default empty) from
// section "Settings". A missing
// file gives the defaults; a file that exists but cannot be read throws FileError naming it.
Settings LoadSettings(const std::string& ini_path);

// Writes "Minimized" and "firstrun" as "1"/"0" and "Profile Version" as kProfileVersion
// (whatever `settings.ProfileVersion` holds: the file records the layout this build
// writes), in one replacement of the file, and "PauseWatching" as SavePauseWatching does.
// Throws FileError "Unable to write to <path>: <reason>".
void SaveSettings(const std::string& ini_path, const Settings& settings);

// Writes "PauseWatching=1" when paused; when not, "0" only where the file has the key, so
// the file of someone who never paused keeps its three keys. Throws FileError as above.
void SavePauseWatching(const std::string& ini_path, bool paused);

// What the version check did with the profile file.
struct VersionCheckOutcome {
  enum class Action {
    kNone,         // same version, or no profile file: nothing to say
    kSetAside,     // renamed to `moved_to`
    kNotSetAside,  // could not be renamed (`reason`); it stays and loads as usual
  };
  Action action = Action::kNone;
  std::string moved_to;
  std::string reason;
};

// When the stored version differs from the current one (exact, case-sensitive): first
// calls `record_version`, which writes the current version to the settings file, and
// then, when a profile file lies at `profile_path`, renames it beside itself to
// "profiles.dat.old", or ".old2", ".old3", ... never over an existing file, so the records
// are never lost. A `record_version` that throws (a settings file that cannot be written,
// such as a link into a folder that is gone) leaves the profile file where it is and the
// error propagates: set aside without a record, the profiles would be set aside again at
// every start.
VersionCheckOutcome VersionCheckSetsProfilesAside(const std::string& stored_version,
                                                  const std::string& current_version,
                                                  const std::string& profile_path,
                                                  const std::function<void()>& record_version);

}  // namespace kestrello
