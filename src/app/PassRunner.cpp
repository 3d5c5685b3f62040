#include "app/PassRunner.h"

#include <utility>

namespace kestrello {

// The queue's reports as the runner's signals. Those of the pass's thread are posted to
// the runner and arrive on the GUI thread in the order the pass made them; the others
// come on the GUI thread already.
class PassRunner::Events : public PassQueueEvents {
 public:
  explicit Events(PassRunner& runner) : runner_(runner) {}

  void PassStarting(ProfileId id, PassKind kind, const std::string& name) override {
    emit runner_.PassStarting(id, kind, QString::fromStdString(name));
  }
  void PassLog(const std::string& message) override {
    Post([message = QString::fromStdString(message)](PassRunner& r) { emit r.LogLine(message); });
  }
  void PassProgress(const std::string& name, int done, int total) override {
    Post([name = QString::fromStdString(name), done, total](PassRunner& r) {
      emit r.Progress(name, done, total);
    });
  }
  void PassThreadDone(int pass) override {
    Post([pass](PassRunner& r) { r.queue_.Finish(pass); });
  }
  void PassEnded(ProfileId id, PassKind kind, const ConversionResult& result) override {
    emit runner_.PassEnded(id, kind, result);
  }
  void PassFailed(std::exception_ptr failure) override { emit runner_.PassFailed(failure); }
  void Idle() override { emit runner_.Idle(); }

 private:
  template <typename F>
  void Post(F f) {
    PassRunner* runner = &runner_;
    QMetaObject::invokeMethod(runner, [runner, f = std::move(f)] { f(*runner); },
                              Qt::QueuedConnection);
  }

  PassRunner& runner_;
};

PassRunner::PassRunner(const GamesList& games, RegionalSettings regional,
                       const std::atomic<bool>& closing, QObject* parent)
    : QObject(parent),
      events_(std::make_unique<Events>(*this)),
      queue_(games, std::move(regional), closing, *events_) {}

PassRunner::~PassRunner() = default;

}  // namespace kestrello
