// Test stand-in for the desktop's notification service: registers itself as
// org.freedesktop.Notifications on a connection of its own, records each Notify call and
// sends the signals of a click on an action and of a closed notification.
// RunOnPrivateBus() puts the test on a session bus of its own first, so the fake never
// meets a real service and nothing pops up on a developer's desktop.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <vector>

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace kestrello {

class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString appName, appIcon, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  QList<Call> calls;

  // True when the service name is ours on the session bus.
  bool Register() {
    const QString path = QStringLiteral("/org/freedesktop/Notifications");
    return (bus_.objectRegisteredAt(path) == this ||
            bus_.registerObject(
                path, this, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)) &&
           bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }
  bool Unregister() {
    return bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  }

 public slots:
  uint Notify(const QString& app_name, uint replaces_id, const QString& app_icon,
              const QString& summary, const QString& body, const QStringList& actions,
              const QVariantMap& hints, int expire_timeout) {
    (void)replaces_id, (void)expire_timeout;
    calls.append({app_name, app_icon, summary, body, actions, hints});
    return static_cast<uint>(calls.size());  // a fresh id, as a real service answers
  }

 signals:
  // Sent on the bus, as the service does when the user clicks or closes a notification.
  void ActionInvoked(uint id, const QString& action_key);
  void NotificationClosed(uint id, uint reason);

 private:
  // A connection of its own, as a real service in another process would have.
  QDBusConnection bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                                       QStringLiteral("fake-notifications"));
};

// Called first in main(): re-runs the test under dbus-run-session unless it already is.
// Returns only inside the private session (or when dbus-run-session cannot be started,
// after saying so; the test then fails for want of a bus).
inline void RunOnPrivateBus(char** argv) {
  if (!qEnvironmentVariableIsEmpty("KESTRELLO_PRIVATE_BUS")) return;
  qputenv("KESTRELLO_PRIVATE_BUS", "1");
  static char runner[] = "dbus-run-session";
  static char dashes[] = "--";
  std::vector<char*> args{runner, dashes};
  for (char** arg = argv; *arg != nullptr; ++arg) args.push_back(*arg);
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::perror("dbus-run-session");
}

}  // namespace kestrello
