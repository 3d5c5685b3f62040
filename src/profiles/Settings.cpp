/*
 * Reads and writes the "Settings" section of the ini file through IniFile, and at start-up moves
 * aside a profile file written with another layout version. SaveSettings and SavePauseWatching
 * share PauseEntry, which decides whether PauseWatching is written at all.
 * VersionCheckSetsProfilesAside records the new version through the caller's callback before it
 * renames anything, and RenameNoReplace does the renaming.
 */
#include "profiles/Settings.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/FileError.h"
#include "platform/IniFile.h"

namespace kestrello {
namespace {

constexpr const char* kSection = "Settings";
constexpr const char* kPauseWatching = "PauseWatching";

// The "PauseWatching" entry to write, or none.
std::optional<IniEntries::value_type> PauseEntry(const IniFile& ini, bool paused) {
  // When not paused, the file's text is read and "0" is written only if the key is already there.
  // When no text comes back, or the key is absent, no entry is written.
  if (!paused) {
    const std::optional<std::string> text = ReadIniText(ini.Path());
    if (!text || !IniLookup(*text, kSection, kPauseWatching)) return std::nullopt;
  }
  return IniEntries::value_type{kPauseWatching, paused ? "1" : "0"};
}

}  // namespace

Settings LoadSettings(const std::string& ini_path) {
  IniFile ini(ini_path);
  Settings s;
  s.Minimized = ini.ReadBool(kSection, "Minimized", false);
  s.FirstRun = ini.ReadBool(kSection, "firstrun", true);
  s.ProfileVersion = ini.ReadString(kSection, "Profile Version", "");
  s.PauseWatching = ini.ReadBool(kSection, kPauseWatching, false);
  s.DonatePage = ini.ReadString(kSection, "DonatePage", "");
  return s;
}

void SaveSettings(const std::string& ini_path, const Settings& settings) {
  IniFile ini(ini_path);
  // The version written is kProfileVersion, not settings.ProfileVersion; DonatePage is never
  // written.
  IniEntries entries{{"Minimized", settings.Minimized ? "1" : "0"},
                     {"firstrun", settings.FirstRun ? "1" : "0"},
                     {"Profile Version", kProfileVersion}};
  if (auto pause = PauseEntry(ini, settings.PauseWatching)) entries.push_back(*pause);
  ini.WriteStrings(kSection, entries);
}

void SavePauseWatching(const std::string& ini_path, bool paused) {
  IniFile ini(ini_path);
  if (auto pause = PauseEntry(ini, paused)) ini.WriteStrings(kSection, {*pause});
}

namespace {

// rename() without replacing an existing file; false with errno EEXIST when `to` exists.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  // Refuses to replace an existing file in one step where the kernel and file system support the
  // flag. EEXIST and every error other than EINVAL and ENOSYS end here.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return true;
  }
  // A link that fails for any other reason (for example, no hard links on the file system) falls
  // through to the check-then-rename below.
  if (errno == EEXIST) return false;
  // Nor hard links (FAT): look first; the data folder is this program's alone.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

VersionCheckOutcome VersionCheckSetsProfilesAside(const std::string& stored_version,
                                                  const std::string& current_version,
                                                  const std::string& profile_path,
                                                  const std::function<void()>& record_version) {
  VersionCheckOutcome outcome;
  // With equal versions the result is kNone, and record_version is not called.
  if (stored_version == current_version) return outcome;
  record_version();
  struct stat st {};
  // A missing path, or a directory at that path, counts as no profile file and gives kNone.
  if (::lstat(profile_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return outcome;
  constexpr int kMostTries = 1000;
  // Tries profiles.dat.old, then .old2, up to .old1000; only EEXIST moves on to the next name.
  // With .old and .old2 taken, n = 3 sets the file aside as .old3.
  for (int n = 1; n <= kMostTries; ++n) {
    std::string aside = profile_path + ".old" + (n == 1 ? "" : std::to_string(n));
    if (RenameNoReplace(profile_path, aside)) {
      outcome.action = VersionCheckOutcome::Action::kSetAside;
      outcome.moved_to = aside;
      return outcome;
    }
    // Any other error stops the search. After 1000 taken names errno still holds EEXIST, and the
    // reason is built from it.
    if (errno != EEXIST) break;
  }
  outcome.action = VersionCheckOutcome::Action::kNotSetAside;
  outcome.reason = FileError::FromErrno(errno).what();
  return outcome;
}

}  // namespace kestrello
