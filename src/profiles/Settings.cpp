#include "profiles/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/IniFile.h"

namespace kestrello {
namespace {

constexpr const char* kSection = "Settings";

}  // namespace

Settings LoadSettings(const std::string& ini_path) {
  IniFile ini(ini_path);
  Settings s;
  s.Minimized = ini.ReadBool(kSection, "Minimized", false);
  s.FirstRun = ini.ReadBool(kSection, "firstrun", true);
  s.ProfileVersion = ini.ReadString(kSection, "Profile Version", "");
  return s;
}

void SaveSettings(const std::string& ini_path, const Settings& settings) {
  IniFile(ini_path).WriteStrings(kSection, {{"Minimized", settings.Minimized ? "1" : "0"},
                                            {"firstrun", settings.FirstRun ? "1" : "0"},
                                            {"Profile Version", kProfileVersion}});
}

bool VersionCheckDeletesProfiles(const std::string& stored_version,
                                 const std::string& current_version,
                                 const std::string& profile_path) {
  if (stored_version == current_version) return false;
  struct stat st {};
  if (::stat(profile_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  ::unlink(profile_path.c_str());  // a file that stays is loaded as usual
  return true;
}

}  // namespace kestrello
