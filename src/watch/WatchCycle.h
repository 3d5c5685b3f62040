// One tick of the game watch: logs games starting and ending and asks for a pass over the
// screenshots of a game with automatic conversion when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/LogSink.h"
#include "watch/ProcessCheck.h"

namespace kestrello {

class GamesList;
struct GameProfile;
enum class ProfileId : std::uint32_t;

// Which executables run, as seen at the start of each tick.
class ProcessQuery {
 public:
  virtual ~ProcessQuery() = default;
  // Starts a tick; the answers that follow hold for now.
  virtual void BeginTick() = 0;
  virtual bool IsRunning(std::string_view exe_name) = 0;
  // The app ids of the Steam games running (see CommandNames::steam_app), ascending.
  virtual std::vector<std::string> RunningSteamApps() { return {}; }
};

// What the watch needs of the program: the log, and a pass for each game that ended.
class WatchHost : public LogSink {
 public:
  // A game with automatic conversion has ended: queue a pass of profile `id`, to run off
  // the watch's thread after the one under way (the queue marks the profile Converting
  // meanwhile); for a profile of all of a Steam user's screenshots, `steam_app` names the
  // game whose folder it takes (empty: every folder). Returns at once, without waiting for
  // the pass; showing its start and end are the host's.
  virtual void QueuePass(ProfileId id, const std::string& steam_app) = 0;
};

// The running processes as /proc shows them, looked at only when asked. Every tick lists
// /proc for processes started since the last (a listing skipped when no PID was handed
// out), so a game is seen to start on the next tick. The whole list is looked at no more
// often than every `look_interval`, so a process that execs a game or is renamed after it
// is seen within that time (and a tick). A process that answered a name is looked at
// again on every tick it is asked about. A game is one session while its processes follow
// each other: when the last process that answered its name is gone, the whole list is
// looked at before the answer, and the game still counts as running until one more tick
// has shown no process of that name (a launcher's child that will run the game anew may
// not have become it yet).
class ProcProcessQuery : public ProcessQuery {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Three ticks of the watch timer, less a little for its jitter.
  static constexpr std::chrono::milliseconds kLookInterval{700};

  explicit ProcProcessQuery(std::string proc_root = "/proc",
                            Clock clock = &std::chrono::steady_clock::now,
                            std::chrono::milliseconds look_interval = kLookInterval);
  void BeginTick() override;
  bool IsRunning(std::string_view exe_name) override;
  // Each reaper seen running is looked at again, so that a game's end shows at once.
  std::vector<std::string> RunningSteamApps() override;

  const ProcessReadCounts& reads() const noexcept { return list_.reads(); }

 private:
  // A name that answered at the last tick it was asked about.
  struct Answered {
    std::uint64_t tick = 0;
    bool missed = false;  // its processes were gone at `tick`; told as running all the same
  };

  void BeginAnswers();
  void LookNow();
  bool StillRuns(std::string_view exe_name);

  RunningNames names_;
  ProcessList list_;
  Clock clock_;
  std::chrono::milliseconds look_interval_;
  std::optional<std::chrono::steady_clock::time_point> last_look_;
  std::uint64_t tick_ = 0;
  bool asked_ = false;                                  // this tick has begun its answers
  bool looked_now_ = false;                             // by a look at the whole list
  std::vector<int> looked_at_;                          // PIDs looked at again this tick
  std::vector<int> candidates_;                         // PIDs answering the name asked about
  std::unordered_map<std::string, Answered> answered_;  // by folded name
};

// The name a profile's game runs under: the text of ExeFile after its last '\', ':' or '/'.
std::string_view ExeFileName(std::string_view exe_file);

// Whether the profile follows every Steam game on its own: its screenshot folder is a Steam
// user's folder of every game's (userdata/<user>/760/remote) and its program is Steam's
// `reaper`, which runs each game Steam starts.
bool FollowsSteamGames(const GameProfile& profile);

// One watch tick over every profile in index order, on one reading of the processes: logs
// each game that started or ended; one with automatic conversion that ended has its pass
// queued through the host. A profile that follows every Steam game
// does so game by game: "Game <name>: Steam game <appid> started." and, when that game's
// reaper is gone, a pass over that game's folder only.
void WatchTick(GamesList& games, ProcessQuery& processes, WatchHost& host);

// A tick while watching is paused: notes which games run without logging or converting
// anything, so that a game that started or ended during the pause is not acted on once
// watching goes on (one running then ends later as usual).
void WatchTickPaused(GamesList& games, ProcessQuery& processes);

}  // namespace kestrello
