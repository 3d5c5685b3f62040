/*
 * Finds out, without blocking, whether the tray service is on the session bus and answers in time.
 * Ask starts a round by asking the bus for the name's owner; an owned name leads to AskService,
 * which sends two calls whose joint result Settle records. Settle keeps the recheck timer running
 * only while the service is there and emits Changed only when state or host flag moved. question_
 * numbers the rounds so answers of an overtaken round are dropped; the constructor, the timer and
 * an owner change each start one.
 */
#include "app/StatusNotifierWatch.h"

#include <memory>

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace kestrello {
namespace {

const QString kService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPath = QStringLiteral("/StatusNotifierWatcher");

// Only these errors mean the call ran out of time; any other error in Ask counts as no service,
// and in AskService marks nothing.
bool NoAnswer(const QDBusError& error) {
  return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
         error.type() == QDBusError::TimedOut;
}

}  // namespace

StatusNotifierWatch::StatusNotifierWatch(QDBusConnection bus, int timeoutMs, int recheckMs,
                                         QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      timeoutMs_(timeoutMs),
      owner_(
          new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this)),
      recheck_(new QTimer(this)) {
  // Another process behind the name: nothing is known of it until it has answered.
  connect(owner_, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
    // Settling kAsking first stops the recheck timer and tells listeners at once that the old
    // answer no longer holds.
    Settle(State::kAsking, false);
    Ask();
  });
  recheck_->setInterval(recheckMs);
  connect(recheck_, &QTimer::timeout, this, &StatusNotifierWatch::Ask);
  Ask();
}

StatusNotifierWatch::~StatusNotifierWatch() = default;

void StatusNotifierWatch::Ask() {
  // Raised before the bus check, so even a disconnected bus overtakes a round still under way.
  const quint64 question = ++question_;
  if (!bus_.isConnected()) {
    Settle(State::kNone, false);
    return;
  }
  QDBusMessage owner = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
  // GetNameOwner answers with an error when no one owns the name; that error gives kNone, while
  // only a timeout gives kSilent.
  owner << kService;
  auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(owner, timeoutMs_), this);
  connect(call, &QDBusPendingCallWatcher::finished, this,
          [this, question](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            // The watcher is freed first, so an overtaken answer is both ignored and cleaned up.
            if (question != question_) return;
            if (!answered->isError()) {
              AskService();
            } else {
              Settle(NoAnswer(answered->error()) ? State::kSilent : State::kNone, false);
            }
          });
}

// The two calls Qt's tray makes before it shows an icon: the service's description and
// whether a tray shows items. Both must come back in time.
void StatusNotifierWatch::AskService() {
  // Not raised: both calls belong to the round Ask already numbered.
  const quint64 question = question_;
  struct Answers {
    int awaited = 2;
    bool silent = false;
    bool host = false;
  };
  // Shared because both callbacks outlive this function and count down the same record; the later
  // one settles. Introspect timing out and Get returning true gives awaited 2, 1, 0 and kSilent
  // with host true.
  auto answers = std::make_shared<Answers>();
  auto ask = [&](QDBusMessage message, bool readsHost) {
    // Keeps the bus from launching the service to answer; only one already running is asked.
    message.setAutoStartService(false);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(message, timeoutMs_), this);
    connect(
        call, &QDBusPendingCallWatcher::finished, this,
        [this, question, answers, readsHost](QDBusPendingCallWatcher* answered) {
          answered->deleteLater();
          if (question != question_) return;
          if (answered->isError()) {
            answers->silent = answers->silent || NoAnswer(answered->error());
          } else if (readsHost && !answered->reply().arguments().isEmpty()) {
            // Properties.Get wraps the value in a variant; an empty reply leaves host false.
            answers->host =
                answered->reply().arguments().constFirst().value<QDBusVariant>().variant().toBool();
          }
          if (--answers->awaited == 0)
            Settle(answers->silent ? State::kSilent : State::kAnswering, answers->host);
        });
  };
  ask(QDBusMessage::createMethodCall(kService, kPath,
                                     QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                     QStringLiteral("Introspect")),
      false);
  QDBusMessage host = QDBusMessage::createMethodCall(
      kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  host << kService << QStringLiteral("IsStatusNotifierHostRegistered");
  ask(host, true);
}

void StatusNotifierWatch::Settle(State state, bool hostRegistered) {
  const bool changed = state != state_ || hostRegistered != hostRegistered_;
  state_ = state;
  hostRegistered_ = hostRegistered;
  // A service that is there is asked again now and then: it may hang later.
  if (state == State::kAnswering || state == State::kSilent) {
    // A timer already running keeps its rhythm instead of restarting at each answer.
    if (!recheck_->isActive()) recheck_->start();
  } else {
    // With kNone or kAsking, new rounds come only from an owner change or an explicit Ask.
    recheck_->stop();
  }
  if (changed) emit Changed(state);
}

}  // namespace kestrello
