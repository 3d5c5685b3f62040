// Whether a process with a given executable file name runs: the name compared whole, with
// only the letters A-Z folded; and which Steam games run.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/ProcessList.h"

namespace kestrello {

// The names the running processes answer to, kept as a process list reports its changes.
// A process answers to the file names of its executable and of its argv[0], and a known
// interpreter also to that of its script (`sh start.sh` to "start.sh"); one whose names
// cannot be read answers by its comm, which the kernel cuts at 15 characters, so a
// longer name matches by its first 15.
class RunningNames : public ProcessListener {
 public:
  void Came(const ProcessNames& process) override { Change(process, true); }
  void Left(const ProcessNames& process) override { Change(process, false); }

  // True when a process answers to `exe_name`. An empty name never matches.
  bool Contains(std::string_view exe_name) const;
  // Adds the PIDs of the processes that answer to `exe_name` to `pids`.
  void Find(std::string_view exe_name, std::vector<int>& pids) const;

  // The Steam games whose `reaper` runs, by app id, with its PIDs.
  const std::unordered_map<std::string, std::vector<int>>& SteamApps() const { return steam_apps_; }

 private:
  using Index = std::unordered_map<std::string, std::vector<int>>;
  void Change(const ProcessNames& process, bool came);

  Index full_;   // folded exe, argv[0] and script file names
  Index comms_;  // folded comm of processes that show nothing else
  Index steam_apps_;
};

}  // namespace kestrello
