// Follows the desktop's StatusNotifier tray (org.kde.StatusNotifierWatcher on the session
// bus, as KDE Plasma, GNOME's AppIndicator extension and most Wayland panels offer it)
// without ever waiting on it. Qt's own tray icon asks that service synchronously, for up to
// 25 s a call, each time it is shown or asked whether a tray is there: a tray that hangs
// would freeze the window and the game watch. So the tray icon touches Qt's tray only while
// this has just seen the service answer, asked asynchronously with a short time limit.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;
class QTimer;

namespace kestrello {

class StatusNotifierWatch : public QObject {
  Q_OBJECT
 public:
  enum class State {
    kAsking,     // not known yet
    kNone,       // no such service on the bus (nothing of Qt's tray waits then)
    kAnswering,  // it answered within the time limit
    kSilent,     // it holds its name but did not answer in time
  };

  // Starts asking at once; asks again every `recheckMs` and whenever the service's owner
  // changes. An answer later than `timeoutMs` counts as none.
  explicit StatusNotifierWatch(QDBusConnection bus = QDBusConnection::sessionBus(),
                               int timeoutMs = 1500, int recheckMs = 5000,
                               QObject* parent = nullptr);
  ~StatusNotifierWatch() override;

  State Current() const { return state_; }
  // With kAnswering: a tray that shows items is registered with the service.
  bool HostRegistered() const { return hostRegistered_; }

  // Asks again now; an answer on its way is overtaken.
  void Ask();

 signals:
  void Changed(StatusNotifierWatch::State state);

 private:
  void Settle(State state, bool hostRegistered);
  void AskService();

  QDBusConnection bus_;
  int timeoutMs_;
  QDBusServiceWatcher* owner_;
  QTimer* recheck_;
  State state_ = State::kAsking;
  bool hostRegistered_ = false;
  quint64 question_ = 0;  // answers to an older question are dropped
};

}  // namespace kestrello
