// The program's conversion passes, run one at a time on a thread of their own in the order
// they were asked for, and reported through a small interface its owner implements.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "convert/ConvertPass.h"
#include "convert/NotifiedSkips.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"

namespace kestrello {

enum class PassKind { Manual, Automatic };

// What the passes keep beside the history file; an empty path: nothing is kept.
struct PassQueueFiles {
  std::string ledger;          // the conversion ledger (see ConversionLedger)
  std::string notified_skips;  // the skipped screenshots already announced (see NotifiedSkips)
};

// What a PassQueue reports. The pass's own reports (PassLog, PassProgress and, last of
// all, PassThreadDone) come from the thread that runs it, in the order it makes them; the
// others come on the owner's thread, from within the queue's calls.
class PassQueueEvents {
 public:
  virtual ~PassQueueEvents() = default;
  // Owner's thread, just before the pass's thread starts; `name` is the game's.
  virtual void PassStarting(ProfileId id, PassKind kind, const std::string& name) = 0;
  // Pass thread: a line of the pass's log, without the time prefix.
  virtual void PassLog(const std::string& message) = 0;
  // Pass thread, before each file: files done so far of the total.
  virtual void PassProgress(const std::string& name, int done, int total) = 0;
  // Pass thread, its last report: the owner calls Finish(pass) on its own thread.
  virtual void PassThreadDone(int pass) = 0;
  // Owner's thread: the pass is over, with what it did (also when it stopped at an error).
  // The list may have lost the profile meanwhile. The next pass starts right after.
  virtual void PassEnded(ProfileId id, PassKind kind, const ConversionResult& result) = 0;
  // Owner's thread: the pass that just ended stopped at an error; told after the next pass
  // has started.
  virtual void PassFailed(std::exception_ptr failure) = 0;
  // Owner's thread: nothing runs or waits any more.
  virtual void Idle() = 0;
};

// Used from one thread, its owner's, the only one that reads the profile list (which is
// not thread-safe): a pass works on a copy of its profile taken there when it starts, and
// edits of the list while a pass runs never reach it. Passes wait by profile id: one whose
// profile is deleted meanwhile is dropped when its turn comes. The queue alone marks a
// profile Converting: from the automatic pass asked for until the last of its automatic
// passes has ended.
class PassQueue {
 public:
  // `closing` is read by the pass between files; `workers` is ConvertProfile's; `files`
  // what the passes keep beside the history (empty: nothing). None of the references is
  // owned.
  PassQueue(GamesList& games, RegionalSettings regional, const std::atomic<bool>& closing,
            PassQueueEvents& events, int workers = 0, PassQueueFiles files = {});
  // Drops the waiting passes, lets the running one stop after its current file and waits
  // for it; its end is not reported.
  ~PassQueue();
  PassQueue(const PassQueue&) = delete;
  PassQueue& operator=(const PassQueue&) = delete;

  // Queues a pass for profile `id`; `steam_app`, for a profile of all of a Steam user's
  // screenshots, limits it to that game's folder. An automatic pass for a profile that
  // already waits for one of the same folders is not queued twice. Passes start in order,
  // the first at once when none runs.
  void Add(ProfileId id, PassKind kind, const std::string& steam_app = {});
  // Queues a manual pass for every profile, in list order, but for those already waiting
  // or being converted; an error ends the rest of them. Returns the profiles left out.
  std::vector<ProfileId> AddAll();

  // A pass runs or waits.
  bool Busy() const { return running_ || !waiting_.empty(); }
  bool Running() const { return running_; }

  // Shut-down: drops the waiting passes and waits until the running one has stopped (the
  // caller has set `closing`, so after the file being converted); then reports its end
  // as usual.
  void Stop();

  // After PassThreadDone(pass): joins the pass's thread, reports its end and starts the
  // next. A pass that Stop has ended already is not reported again.
  void Finish(int pass);

 private:
  struct Request {
    ProfileId id{};
    PassKind kind = PassKind::Manual;
    int batch = 0;  // passes of one AddAll share a number; 0 for the others
    std::string steam_app;
  };

  void StartNext();
  void FinishCurrent();
  void Join();

  bool AutomaticWaits(ProfileId id) const;

  GamesList& games_;
  const RegionalSettings regional_;
  const std::atomic<bool>& closing_;
  PassQueueEvents& events_;
  const int workers_;
  PassEnvironment environment_;
  std::deque<Request> waiting_;
  Request current_;
  bool running_ = false;
  int lastBatch_ = 0;
  int lastPass_ = 0;
  std::atomic<bool> abandon_ = false;
  // Used by the passes' threads only, one after another: after an automatic pass, which
  // of its skipped screenshots are news. Its file is read and written there too.
  NotifiedSkips notified_;
  // Written by the pass's thread, read on the owner's thread after the join.
  ConversionResult result_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace kestrello
