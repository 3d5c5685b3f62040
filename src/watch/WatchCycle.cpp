#include "watch/WatchCycle.h"

#include <algorithm>
#include <utility>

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

std::string_view ExeFileName(std::string_view exe_file) {
  // ExeFile is a Windows path ("C:\Games\Game.exe") or, here, a POSIX one.
  std::size_t sep = exe_file.find_last_of("\\:/");
  return sep == std::string_view::npos ? exe_file : exe_file.substr(sep + 1);
}

void WatchTick(GamesList& games, ProcessQuery& processes, WatchHost& host) {
  processes.BeginTick();
  for (int index = 0; index < games.Count(); ++index) {
    const ProfileId id = games.IdAt(index);
    const GameProfile& profile = games.At(index);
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
    games.SetConverting(id, true);
    host.QueuePass(id);
  }
}

void WatchTickPaused(GamesList& games, ProcessQuery& processes) {
  processes.BeginTick();
  for (int index = 0; index < games.Count(); ++index) {
    const ProfileId id = games.IdAt(index);
    games.SetRunning(id, processes.IsRunning(ExeFileName(games.At(index).ExeFile)));
  }
}

}  // namespace kestrello
