#include "watch/WatchCycle.h"

#include <utility>

#include "profiles/GamesList.h"

namespace kestrello {

ProcProcessQuery::ProcProcessQuery(std::string proc_root) : proc_root_(std::move(proc_root)) {}

void ProcProcessQuery::BeginTick() { fresh_ = false; }

bool ProcProcessQuery::IsRunning(std::string_view exe_name) {
  if (exe_name.empty()) return false;
  if (!fresh_) {
    snapshot_.Read(proc_root_);
    fresh_ = true;
  }
  return snapshot_.Contains(exe_name);
}

std::string_view ExeFileName(std::string_view exe_file) {
  // ExeFile is a Windows path ("C:\Games\Game.exe") or, here, a POSIX one.
  std::size_t sep = exe_file.find_last_of("\\:/");
  return sep == std::string_view::npos ? exe_file : exe_file.substr(sep + 1);
}

namespace {

void ConvertEndedGame(TGamesList& games, int index, WatchHost& host) {
  host.ShowConverting(index);
  games.SetRunning(index, false);
  games.SetConverting(index, true);
  host.DisableButtons();
  try {
    host.ConvertProfile(index);
  } catch (...) {
    // Leave nothing saying "Converting" behind a failed pass.
    host.ShowIdle();
    if (index < games.Count()) games.SetConverting(index, false);
    throw;
  }
  host.ShowIdle();
}

}  // namespace

void WatchTick(TGamesList& games, ProcessQuery& processes, WatchHost& host) {
  processes.BeginTick();
  for (int index = 0; index < games.Count(); ++index) {
    const TGameProfile profile = games.GetProfile(index);
    const bool seen = processes.IsRunning(ExeFileName(profile.ExeFile.str()));
    auto log = [&](const char* ending) { host.Log("Game " + profile.GameName.str() + ending); };
    if (!profile.GameRunning) {
      if (seen) {
        log(": started.");
        games.SetRunning(index, true);
      }
      continue;
    }
    if (seen) continue;
    if (!profile.AutoConvert) {
      log(": ended ... automatic converting not enabled.");
      games.SetRunning(index, false);
      continue;
    }
    log(": ended ... automatic converting starts.");
    ConvertEndedGame(games, index, host);
    // The reading before the pass is seconds old now.
    processes.BeginTick();
  }
}

}  // namespace kestrello
