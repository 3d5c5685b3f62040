#include "watch/WatchCycle.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "games/SteamGames.h"
#include "platform/AsciiCase.h"
#include "profiles/GamesList.h"

namespace kestrello {

ProcProcessQuery::ProcProcessQuery(std::string proc_root, Clock clock,
                                   std::chrono::milliseconds look_interval)
    : list_(std::move(proc_root), names_),
      clock_(std::move(clock)),
      look_interval_(look_interval) {}

void ProcProcessQuery::BeginTick() { asked_ = false; }

void ProcProcessQuery::BeginAnswers() {
  asked_ = true;
  ++tick_;
  looked_at_.clear();
  const auto now = clock_();
  looked_now_ = !last_look_ || now - *last_look_ >= look_interval_;
  if (looked_now_) {
    list_.Look();
    last_look_ = now;
  } else {
    list_.LookForNew();
  }
  // Names no longer asked about (a profile deleted) are forgotten.
  std::erase_if(answered_, [this](const auto& entry) { return entry.second.tick + 2 < tick_; });
}

void ProcProcessQuery::LookNow() {
  if (looked_now_) return;
  list_.Look();
  last_look_ = clock_();
  looked_now_ = true;
}

// Whether a process answering the name runs now.
bool ProcProcessQuery::StillRuns(std::string_view exe_name) {
  candidates_.clear();
  names_.Find(exe_name, candidates_);
  if (looked_now_) return !candidates_.empty();
  // A game seen running must still be that process: it may have ended or exec'd since
  // the last look. One that still is answers.
  for (int pid : candidates_) {
    if (std::find(looked_at_.begin(), looked_at_.end(), pid) != looked_at_.end()) return true;
    looked_at_.push_back(pid);
    if (list_.LookAt(pid)) return true;
  }
  return names_.Contains(exe_name);
}

bool ProcProcessQuery::IsRunning(std::string_view exe_name) {
  if (exe_name.empty()) return false;
  if (!asked_) BeginAnswers();
  bool running = StillRuns(exe_name);
  if (!running && answered_.empty()) return false;  // no game ran: the usual tick
  const std::string name = FoldAsciiCase(exe_name);
  const auto before = answered_.find(name);
  if (!running && before != answered_.end()) {
    // Its processes are gone: another may have taken over (a launcher that starts the
    // game anew, a game that restarts itself), which only a look at the whole list shows.
    LookNow();
    running = StillRuns(exe_name);
    if (!running) {
      Answered& last = before->second;
      if (!last.missed || last.tick == tick_) {
        last = {tick_, true};
        return true;
      }
      answered_.erase(before);
      return false;
    }
  }
  if (running) answered_[name] = {tick_, false};
  return running;
}

std::vector<std::string> ProcProcessQuery::RunningSteamApps() {
  if (!asked_) BeginAnswers();
  if (!looked_now_) {
    std::vector<int> pids;
    for (const auto& [app, running] : names_.SteamApps())
      pids.insert(pids.end(), running.begin(), running.end());
    for (int pid : pids) {
      if (std::find(looked_at_.begin(), looked_at_.end(), pid) != looked_at_.end()) continue;
      looked_at_.push_back(pid);
      list_.LookAt(pid);
    }
  }
  std::vector<std::string> apps;
  for (const auto& entry : names_.SteamApps()) apps.push_back(entry.first);
  std::sort(apps.begin(), apps.end());
  return apps;
}

std::string_view ExeFileName(std::string_view exe_file) {
  // ExeFile is a Windows path ("C:\Games\Game.exe") or, here, a POSIX one.
  std::size_t sep = exe_file.find_last_of("\\:/");
  return sep == std::string_view::npos ? exe_file : exe_file.substr(sep + 1);
}

bool FollowsSteamGames(const GameProfile& profile) {
  return IsSteamRemoteFolder(profile.InputFolder) &&
         FoldAsciiCase(ExeFileName(profile.ExeFile)) == "reaper";
}

namespace {

// The Steam games of `before` that are not in `now`; both ascending.
std::vector<std::string> Gone(const std::vector<std::string>& before,
                              const std::vector<std::string>& now) {
  std::vector<std::string> gone;
  std::set_difference(before.begin(), before.end(), now.begin(), now.end(),
                      std::back_inserter(gone));
  return gone;
}

// A profile that follows every Steam game, game by game.
void WatchSteamGames(GamesList& games, ProfileId id, const std::vector<std::string>& running,
                     WatchHost& host) {
  const GameProfile& profile = games.At(games.IndexOf(id));
  const std::vector<std::string> before = games.State(id).steam_games;
  auto log = [&](const std::string& app, const char* ending) {
    host.Log("Game " + profile.GameName + ": Steam game " + app + ending);
  };
  for (const std::string& app : Gone(running, before)) log(app, " started.");
  for (const std::string& app : Gone(before, running)) {
    if (!profile.AutoConvert) {
      log(app, " ended ... automatic converting not enabled.");
      continue;
    }
    log(app, " ended ... automatic converting starts.");
    host.QueuePass(id, app);
  }
  games.SetRunning(id, !running.empty());
  games.SetSteamGames(id, running);
}

}  // namespace

void WatchTick(GamesList& games, ProcessQuery& processes, WatchHost& host) {
  processes.BeginTick();
  std::optional<std::vector<std::string>> steam_games;  // asked once a tick, when needed
  for (int index = 0; index < games.Count(); ++index) {
    const ProfileId id = games.IdAt(index);
    const GameProfile& profile = games.At(index);
    if (FollowsSteamGames(profile)) {
      if (!steam_games) steam_games = processes.RunningSteamApps();
      WatchSteamGames(games, id, *steam_games, host);
      continue;
    }
    const bool seen = processes.IsRunning(ExeFileName(profile.ExeFile));
    auto log = [&](const char* ending) { host.Log("Game " + profile.GameName + ending); };
    if (!games.State(id).running) {
      if (seen) {
        log(": started.");
        games.SetRunning(id, true);
      }
      continue;
    }
    if (seen) continue;
    if (!profile.AutoConvert) {
      log(": ended ... automatic converting not enabled.");
      games.SetRunning(id, false);
      continue;
    }
    log(": ended ... automatic converting starts.");
    games.SetRunning(id, false);
    host.QueuePass(id, {});
  }
}

void WatchTickPaused(GamesList& games, ProcessQuery& processes) {
  processes.BeginTick();
  std::optional<std::vector<std::string>> steam_games;
  for (int index = 0; index < games.Count(); ++index) {
    const ProfileId id = games.IdAt(index);
    const GameProfile& profile = games.At(index);
    if (FollowsSteamGames(profile)) {
      if (!steam_games) steam_games = processes.RunningSteamApps();
      games.SetRunning(id, !steam_games->empty());
      games.SetSteamGames(id, *steam_games);
      continue;
    }
    games.SetRunning(id, processes.IsRunning(ExeFileName(profile.ExeFile)));
  }
}

}  // namespace kestrello
