#include "cli/WatchCommand.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "cli/CliLog.h"
#include "convert/PassQueue.h"
#include "platform/DataFolder.h"
#include "platform/FileError.h"
#include "platform/LockHolder.h"
#include "platform/SingleInstance.h"
#include "watch/FollowedProfiles.h"
#include "watch/WatchCycle.h"

namespace kestrello {
namespace {

// The queue's reports: the pass's log lines go to the log from its thread; the pass that
// is over is finished on the watcher's own thread at its next tick.
class WatchEvents : public PassQueueEvents {
 public:
  WatchEvents(GamesList& games, LogSink& log, CliContext& context)
      : games_(games), log_(log), context_(context) {}

  void PassStarting(ProfileId, PassKind, const std::string&) override {}
  void PassLog(const std::string& message) override { log_.Log(message); }
  void PassProgress(const std::string&, int, int) override {}
  void PassThreadDone(int pass) override {
    std::lock_guard lock(mutex_);
    done_.push_back(pass);
  }
  void PassEnded(ProfileId id, PassKind kind, const ConversionResult& result) override {
    const GameProfile* profile = games_.Find(id);  // gone when no longer stored
    if (profile == nullptr) return;
    if (kind == PassKind::Automatic && context_.notifier != nullptr) {
      // A screenshot that stays damaged is announced once, as by the window.
      ConversionResult news = result;
      news.skipped = result.unannounced;
      context_.notifier->AutomaticPassEnded(*profile, news);
    }
  }
  void PassFailed(std::exception_ptr failure) override {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      context_.err << "kestrello-convert: " << e.what() << '\n' << std::flush;
    }
  }
  void Idle() override {}

  // The passes whose threads are done, for PassQueue::Finish.
  std::vector<int> TakeDone() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
  }

 private:
  GamesList& games_;
  LogSink& log_;
  CliContext& context_;
  std::mutex mutex_;
  std::vector<int> done_;
};

class Host : public WatchHost {
 public:
  Host(LogSink& log, PassQueue& queue) : log_(log), queue_(queue) {}
  void Log(const std::string& message) override { log_.Log(message); }
  void QueuePass(ProfileId id, const std::string& steam_app) override {
    queue_.Add(id, PassKind::Automatic, steam_app);
  }

 private:
  LogSink& log_;
  PassQueue& queue_;
};

}  // namespace

int RunWatch(const CliOptions& options, CliContext& context, const WatchEnvironment& environment) {
  const auto interrupted = [&] { return context.interrupted != nullptr && *context.interrupted; };
  const auto rest = [&](std::chrono::milliseconds time) {
    // In short steps, so that a signal is answered at once.
    for (auto left = time; left.count() > 0 && !interrupted();
         left -= std::chrono::milliseconds(50)) {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(50)));
    }
  };
  const std::string profiles_file = !options.profiles_file.empty() ? options.profiles_file
                                    : context.default_profiles_file
                                        ? context.default_profiles_file()
                                        : "profiles.dat";
  const std::string data_folder = FolderPart(profiles_file);
  CliLog log(context.out, context.err, context.regional, context.history_path);

  // One watcher per data folder: a second one waits for the first to end.
  const std::string lock_path = data_folder + SingleInstance::kWatchLockName;
  std::unique_ptr<HeldLock> watch_lock;
  bool told_waiting = false;
  for (;;) {
    watch_lock = std::make_unique<HeldLock>(lock_path);
    if (watch_lock->Held()) break;
    if (!watch_lock->Problem().empty()) {
      context.err << "kestrello-convert: cannot watch: " << watch_lock->Problem() << '\n';
      return kExitConversionError;
    }
    if (!std::exchange(told_waiting, true)) {
      const auto holder = LockHolder(lock_path, environment.proc_root);
      log.Log("Another watcher (process " + (holder ? std::to_string(*holder) : "?") +
              ") watches the games of " + profiles_file + ": this one waits until it ends.");
    }
    rest(std::chrono::seconds(1));
    if (interrupted()) return kExitDone;
  }

  GamesList games;
  FollowedProfiles stored(profiles_file, data_folder + "kestrello.ini");
  try {
    stored.Load(games);
  } catch (const std::exception& e) {
    context.err << "kestrello-convert: " << profiles_file << ": " << e.what() << '\n';
    return kExitConversionError;
  }
  std::atomic<bool> closing = false;
  WatchEvents events(games, log, context);
  // The skipped screenshots already announced lie beside the history, as the window's do.
  const std::string notified_skips = context.history_path.empty()
                                         ? std::string()
                                         : FolderPart(context.history_path) + "notified-skips";
  PassQueue queue(games, context.regional, closing, events, options.jobs,
                  {context.ledger_path, notified_skips});
  Host host(log, queue);
  const auto new_processes = [&]() -> std::unique_ptr<ProcessQuery> {
    if (environment.processes) return environment.processes();
    return std::make_unique<ProcProcessQuery>(environment.proc_root);
  };
  std::unique_ptr<ProcessQuery> processes = new_processes();
  log.Log("Watching the games of " + profiles_file + (stored.Paused() ? " (paused)." : "."));

  const std::string window_lock = data_folder + SingleInstance::kDataLockName;
  bool window_watches = false;
  auto next = std::chrono::steady_clock::now();
  while (!interrupted()) {
    for (const int pass : events.TakeDone()) queue.Finish(pass);
    if (context.notifier != nullptr) context.notifier->Dispatch();
    stored.Refresh(games, log);
    const auto window = LockHolder(window_lock, environment.proc_root);
    if (window && *window != ::getpid()) {
      if (!std::exchange(window_watches, true)) {
        log.Log("Kestrello's window (process " + std::to_string(*window) +
                ") watches the games: watching waits until it ends.");
      }
    } else {
      if (std::exchange(window_watches, false)) {
        // The window watched meanwhile: what runs now starts a session afresh, so a game
        // it saw end is not converted twice and one running on is converted once.
        log.Log("Kestrello's window has ended: watching goes on.");
        processes = new_processes();
        for (int i = 0; i < games.Count(); ++i) games.SetRunning(games.IdAt(i), false);
      }
      if (stored.Paused()) {
        WatchTickPaused(games, *processes);
      } else {
        WatchTick(games, *processes, host);
      }
    }
    next += environment.tick;
    const auto now = std::chrono::steady_clock::now();
    if (next < now) next = now;  // ticks that fell due meanwhile are not made up
    rest(std::chrono::duration_cast<std::chrono::milliseconds>(next - now));
  }
  closing = true;
  queue.Stop();
  for (const int pass : events.TakeDone()) queue.Finish(pass);
  log.Log("Watching ended.");
  return kExitDone;
}

}  // namespace kestrello
