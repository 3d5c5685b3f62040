#include "app/PassRunner.h"

#include <algorithm>
#include <utility>

namespace kestrello {
namespace {

// The pass's host on its own thread: every callback is posted to the runner, whose
// signals then arrive on the GUI thread in the order the pass made them.
class PostingHost : public ConversionHost {
 public:
  PostingHost(PassRunner& runner, QString name, const std::atomic<bool>& closing,
              const std::atomic<bool>& abandon)
      : runner_(runner), name_(std::move(name)), closing_(closing), abandon_(abandon) {}

  void Log(const std::string& message) override {
    Post([message = QString::fromStdString(message)](PassRunner& r) { emit r.LogLine(message); });
  }
  bool Closing() const override { return closing_ || abandon_; }
  void Progress(const std::string&, int done, int total) override {
    Post([name = name_, done, total](PassRunner& r) { emit r.Progress(name, done, total); });
  }

 private:
  template <typename F>
  void Post(F f) {
    PassRunner* runner = &runner_;
    QMetaObject::invokeMethod(runner, [runner, f = std::move(f)] { f(*runner); },
                              Qt::QueuedConnection);
  }

  PassRunner& runner_;
  const QString name_;
  const std::atomic<bool>& closing_;
  const std::atomic<bool>& abandon_;
};

}  // namespace

PassRunner::PassRunner(const GamesList& games, RegionalSettings regional,
                       const std::atomic<bool>& closing, QObject* parent)
    : QObject(parent), games_(games), regional_(std::move(regional)), closing_(closing) {}

PassRunner::~PassRunner() {
  // Nobody is left to hear about the pass: let it stop after its current file.
  abandon_ = true;
  waiting_.clear();
  Join();
}

void PassRunner::Add(ProfileId id, PassKind kind) {
  if (kind == PassKind::Automatic &&
      std::any_of(waiting_.begin(), waiting_.end(), [&](const Request& r) {
        return r.id == id && r.kind == PassKind::Automatic;
      }))
    return;
  waiting_.push_back({id, kind, 0});
  StartNext();
}

void PassRunner::AddAll() {
  ++lastBatch_;
  for (int i = 0; i < games_.Count(); ++i)
    waiting_.push_back({games_.IdAt(i), PassKind::Manual, lastBatch_});
  StartNext();
}

void PassRunner::Stop() {
  waiting_.clear();
  if (running_) Finish();
}

void PassRunner::StartNext() {
  if (running_) return;
  // A pass started now would convert its first file even while closing.
  if (closing_) waiting_.clear();
  while (!waiting_.empty() && !games_.Contains(waiting_.front().id)) waiting_.pop_front();
  if (waiting_.empty()) {
    emit Idle();
    return;
  }
  current_ = waiting_.front();
  waiting_.pop_front();
  const GameProfile profile = *games_.Find(current_.id);
  const QString name = QString::fromStdString(profile.GameName);
  running_ = true;
  const int serial = ++serial_;
  emit PassStarting(current_.id, current_.kind, name);
  thread_ = std::thread([this, profile, name, serial, regional = regional_] {
    try {
      PostingHost host(*this, name, closing_, abandon_);
      result_ = ConvertProfile(profile, host, regional);
    } catch (const ConversionError& error) {
      result_ = error.Result();
      failure_ = std::current_exception();
    } catch (...) {
      failure_ = std::current_exception();
    }
    QMetaObject::invokeMethod(this, [this, serial] { ThreadDone(serial); },
                              Qt::QueuedConnection);
  });
}

void PassRunner::ThreadDone(int serial) {
  if (running_ && serial == serial_) Finish();
}

void PassRunner::Finish() {
  Join();
  running_ = false;
  const Request done = current_;
  const std::exception_ptr failure = std::exchange(failure_, nullptr);
  const ConversionResult result = std::exchange(result_, {});
  // An error ends "Convert All Now": the profiles after the failing one are not started.
  if (failure && done.batch != 0)
    std::erase_if(waiting_, [&](const Request& r) { return r.batch == done.batch; });
  emit PassEnded(done.id, done.kind, result);
  StartNext();
  if (failure) emit PassFailed(failure);
}

void PassRunner::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kestrello
