/*
 * Keeps three maps from name to PIDs in step with a process list's came and left events, and
 * answers lookups from them. Change folds each name's ASCII case and adds or removes the PID under
 * every distinct name. Contains and Find check the full names first, then the comm map with the
 * query cut to kCommLength.
 */
#include "watch/ProcessCheck.h"

#include <algorithm>

#include "platform/AsciiCase.h"

namespace kestrello {

void RunningNames::Change(const ProcessNames& process, bool came) {
  // On arrival, operator[] creates the entry. On departure, only this PID is removed, and an
  // emptied entry is erased so that the name stops matching.
  auto change = [&](Index& index, std::string&& name) {
    if (came) {
      index[std::move(name)].push_back(process.pid);
      return;
    }
    auto it = index.find(name);
    if (it == index.end()) return;
    std::vector<int>& pids = it->second;
    auto at = std::find(pids.begin(), pids.end(), process.pid);
    if (at != pids.end()) pids.erase(at);
    if (pids.empty()) index.erase(it);
  };
  std::string exe = FoldAsciiCase(process.exe);
  std::string argv0 = FoldAsciiCase(process.argv0);
  std::string script = FoldAsciiCase(process.script);
  // Repeats are skipped, so a process whose exe and argv0 are both "game" is filed once, and its
  // removal mirrors that exactly.
  if (!script.empty() && script != exe && script != argv0) change(full_, std::move(script));
  if (!argv0.empty() && argv0 != exe) change(full_, std::move(argv0));
  if (!exe.empty()) change(full_, std::move(exe));
  if (!process.comm.empty()) change(comms_, FoldAsciiCase(process.comm));
  // App ids are stored as they are, without case folding.
  if (!process.steam_app.empty()) change(steam_apps_, std::string(process.steam_app));
}

bool RunningNames::Contains(std::string_view exe_name) const {
  if (exe_name.empty()) return false;
  std::string folded = FoldAsciiCase(exe_name);
  if (full_.count(folded)) return true;
  return comms_.count(folded.substr(0, kCommLength)) > 0;
}

// Appends to pids without clearing it.
void RunningNames::Find(std::string_view exe_name, std::vector<int>& pids) const {
  if (exe_name.empty()) return;
  std::string folded = FoldAsciiCase(exe_name);
  auto take = [&](const Index& index, const std::string& name) {
    auto it = index.find(name);
    if (it != index.end()) pids.insert(pids.end(), it->second.begin(), it->second.end());
  };
  take(full_, folded);
  take(comms_, folded.substr(0, kCommLength));
}

}  // namespace kestrello
