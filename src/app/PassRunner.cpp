#include "app/PassRunner.h"

#include <utility>
#include <vector>

#include <QCoreApplication>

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
    // A pass that Stop ended at shut-down, when no loop delivers the posted reports any
    // more: its last lines (how far it got) still reach the log, before its end.
    QCoreApplication::sendPostedEvents(&runner_, QEvent::MetaCall);
    emit runner_.PassEnded(id, kind, result);
  }
  void PassFailed(std::exception_ptr failure) override { emit runner_.PassFailed(failure); }
  void Idle() override { emit runner_.Idle(); }

 private:
  template <typename F>
  void Post(F f) {
    PassRunner* runner = &runner_;
    QMetaObject::invokeMethod(
        runner, [runner, f = std::move(f)] { f(*runner); }, Qt::QueuedConnection);
  }

  PassRunner& runner_;
};

PassRunner::PassRunner(GamesList& games, RegionalSettings regional,
                       const std::atomic<bool>& closing, PassQueueFiles files, QObject* parent)
    : QObject(parent),
      games_(games),
      events_(std::make_unique<Events>(*this)),
      queue_(games, std::move(regional), closing, *events_, 0, std::move(files)) {}

PassRunner::~PassRunner() = default;

void PassRunner::AddAll() {
  const std::vector<ProfileId> leftOut = queue_.AddAll();
  if (leftOut.empty()) return;
  QString names;
  for (const ProfileId id : leftOut) {
    if (!names.isEmpty()) names += QStringLiteral(", ");
    names += QString::fromStdString(games_.Find(id)->GameName);
  }
  const QString verb = leftOut.size() == 1 ? QStringLiteral("is") : QStringLiteral("are");
  emit LogLine(QStringLiteral("Convert All Now: %1 %2 already being converted or waiting, "
                              "so not queued again.")
                   .arg(names, verb));
}

}  // namespace kestrello
