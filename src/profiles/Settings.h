// The three values kept between runs in kestrello.ini, and the start-up check that drops
// a profile file written by another version of the record layout.
#pragma once

#include <string>

namespace kestrello {

// The profile record layout of this build, stored as "Profile Version".
inline constexpr const char* kProfileVersion = "1.0";

struct Settings {
  bool Minimized = false;
  bool FirstRun = false;
  std::string ProfileVersion;
};

// Reads "Minimized" (default false), "firstrun" (default true) and "Profile Version"
// (default empty) from section "Settings". A missing file gives the defaults.
Settings LoadSettings(const std::string& ini_path);

// Writes "Minimized" and "firstrun" as "1"/"0" and "Profile Version" as kProfileVersion
// (whatever `settings.ProfileVersion` holds: the file records the layout this build
// writes), in one replacement of the file. Throws FileError "Unable to write to <path>".
void SaveSettings(const std::string& ini_path, const Settings& settings);

// When the stored version differs from the current one (exact, case-sensitive) and a
// profile file (not a folder) lies at `profile_path`: deletes it, without checking the
// outcome, and returns true so the caller tells the user. Otherwise false.
bool VersionCheckDeletesProfiles(const std::string& stored_version,
                                 const std::string& current_version,
                                 const std::string& profile_path);

}  // namespace kestrello
