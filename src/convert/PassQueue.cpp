/*
 * Runs conversion passes one at a time. Add and AddAll append requests to a deque, and StartNext
 * takes the first whose profile still exists, copies that profile and starts a thread that runs
 * ConvertProfile and stores its result or exception in members. The thread's last act is
 * PassThreadDone. The owner then calls Finish, which joins the thread, reads result_ and failure_,
 * reports the end and starts the next request. The deque, running_ and current_ are touched only
 * on the owner's thread; the pass thread reports only through the events object, result_ and
 * failure_.
 */
#include "convert/PassQueue.h"

#include <algorithm>
#include <utility>

namespace kestrello {
namespace {

// The pass's host on its thread: everything it reports goes to the queue's events.
class QueueHost : public ConversionHost {
 public:
  QueueHost(PassQueueEvents& events, std::string name, const std::atomic<bool>& closing,
            const std::atomic<bool>& abandon)
      : events_(events), name_(std::move(name)), closing_(closing), abandon_(abandon) {}

  void Log(const std::string& message) override { events_.PassLog(message); }
  // True for the owner's shut-down flag or for the abandon flag the destructor sets, so the pass
  // stops after its current file in either case.
  bool Closing() const override { return closing_ || abandon_; }
  void Progress(const std::string&, int done, int total) override {
    events_.PassProgress(name_, done, total);
  }

 private:
  PassQueueEvents& events_;
  const std::string name_;
  const std::atomic<bool>& closing_;
  const std::atomic<bool>& abandon_;
};

}  // namespace

PassQueue::PassQueue(GamesList& games, RegionalSettings regional, const std::atomic<bool>& closing,
                     PassQueueEvents& events, int workers, PassQueueFiles files)
    : games_(games),
      regional_(std::move(regional)),
      closing_(closing),
      events_(events),
      workers_(workers),
      notified_(std::move(files.notified_skips)) {
  environment_.ledger_path = std::move(files.ledger);
}

PassQueue::~PassQueue() {
  // Nobody is left to hear about the pass: let it stop after its current file.
  abandon_ = true;
  // The destructor only joins and never calls FinishCurrent, so no PassEnded is reported and no
  // next pass is started.
  waiting_.clear();
  Join();
}

void PassQueue::Add(ProfileId id, PassKind kind, const std::string& steam_app) {
  // A waiting automatic request for the same profile covers the new one when it has no folder or
  // the same folder. Waiting (3, "") absorbs a new (3, "570"), but waiting (3, "570") does not
  // absorb a new (3, "").
  if (kind == PassKind::Automatic &&
      std::any_of(waiting_.begin(), waiting_.end(), [&](const Request& r) {
        return r.id == id && r.kind == PassKind::Automatic &&
               (r.steam_app.empty() || r.steam_app == steam_app);
      }))
    return;
  // Converting is cleared in FinishCurrent only once no automatic request for this id is still
  // waiting.
  if (kind == PassKind::Automatic && games_.Contains(id)) games_.SetConverting(id, true);
  waiting_.push_back({id, kind, 0, steam_app});
  StartNext();
}

std::vector<ProfileId> PassQueue::AddAll() {
  // Each AddAll gets a fresh nonzero batch number, so a failure drops only the rest of its own
  // batch.
  ++lastBatch_;
  std::vector<ProfileId> leftOut;
  for (int i = 0; i < games_.Count(); ++i) {
    const ProfileId id = games_.IdAt(i);
    // A profile that is running or waiting in a request of either kind is left out.
    const bool queued = (running_ && current_.id == id) ||
                        std::any_of(waiting_.begin(), waiting_.end(),
                                    [id](const Request& r) { return r.id == id; });
    if (queued) {
      leftOut.push_back(id);
      continue;
    }
    waiting_.push_back({id, PassKind::Manual, lastBatch_, {}});
  }
  StartNext();
  return leftOut;
}

void PassQueue::Stop() {
  waiting_.clear();
  if (running_) FinishCurrent();
}

void PassQueue::StartNext() {
  if (running_) return;
  // A pass started now would convert its first file even while closing.
  if (closing_) waiting_.clear();
  while (!waiting_.empty() && !games_.Contains(waiting_.front().id)) waiting_.pop_front();
  if (waiting_.empty()) {
    events_.Idle();
    return;
  }
  current_ = waiting_.front();
  waiting_.pop_front();
  // The copy is taken here on the owner's thread and moved into the lambda by value, so the thread
  // never reads the list.
  const GameProfile profile = *games_.Find(current_.id);
  running_ = true;
  // Each pass gets a number so that Finish can ignore a PassThreadDone that arrives after Stop has
  // already ended that pass.
  const int pass = ++lastPass_;
  events_.PassStarting(current_.id, current_.kind, profile.GameName);
  const bool automatic = current_.kind == PassKind::Automatic;
  thread_ = std::thread(
      [this, profile, pass, automatic, regional = regional_, steam_app = current_.steam_app] {
        try {
          QueueHost host(events_, profile.GameName, closing_, abandon_);
          try {
            result_ = ConvertProfile(profile, host, regional, workers_, environment_, steam_app);
          } catch (const ConversionError& error) {
            result_ = error.Result();
            failure_ = std::current_exception();
          }
          // After a game nobody watches the window: what is news goes to the desktop.
          if (automatic) result_.unannounced = notified_.TakeNewKept(result_.skipped, host);
        } catch (...) {
          failure_ = std::current_exception();
        }
        // This is reached on every path, so the owner is always told to call Finish.
        events_.PassThreadDone(pass);
      });
}

void PassQueue::Finish(int pass) {
  if (running_ && pass == lastPass_) FinishCurrent();
}

void PassQueue::FinishCurrent() {
  Join();
  running_ = false;
  const Request done = current_;
  // Both members are reset here so the next pass starts from an empty result and no failure.
  const std::exception_ptr failure = std::exchange(failure_, nullptr);
  const ConversionResult result = std::exchange(result_, {});
  // An error ends its AddAll: the profiles after the failing one are not started.
  if (failure && done.batch != 0)
    std::erase_if(waiting_, [&](const Request& r) { return r.batch == done.batch; });
  if (done.kind == PassKind::Automatic && games_.Contains(done.id) && !AutomaticWaits(done.id))
    games_.SetConverting(done.id, false);
  events_.PassEnded(done.id, done.kind, result);
  // The next pass is started before PassFailed, as the events interface promises.
  StartNext();
  if (failure) events_.PassFailed(failure);
}

bool PassQueue::AutomaticWaits(ProfileId id) const {
  return std::any_of(waiting_.begin(), waiting_.end(), [id](const Request& r) {
    return r.id == id && r.kind == PassKind::Automatic;
  });
}

void PassQueue::Join() {
  // The joinable check lets the destructor call this again after Stop has already joined.
  if (thread_.joinable()) thread_.join();
}

}  // namespace kestrello
