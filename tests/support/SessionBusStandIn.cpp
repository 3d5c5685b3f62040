// Test stand-in for the desktop's services on a private session bus, run as a process of
// its own as the desktop's would be:
//   --tray           a StatusNotifier tray (org.kde.StatusNotifierWatcher with a host)
//   --silent-tray    a tray that takes its name and then never answers (the process stops)
//   --notifications  org.freedesktop.Notifications
// Every item registered and every notification is written as a line to --record FILE,
// after the line "ready" once the names are taken.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace {

// Stays null until main opens the --record file, and Record writes nothing while it is null.
QFile* record = nullptr;

void Record(const QString& line) {
  if (!record) return;
  // Each line is flushed at once, so a test reading the file sees it even if this process is later
  // stopped by SIGSTOP or killed.
  record->write(line.toUtf8() + '\n');
  record->flush();
}

// Keeps every registered item as its owner's bus name followed by its object path, and watches
// each owner's name so that the owner's items leave the list when it leaves the bus.
class Watcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
  Q_PROPERTY(int ProtocolVersion READ ProtocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)

 public:
  explicit Watcher(QDBusConnection bus) : bus_(bus), owners_(this) {
    owners_.setConnection(bus_);
    owners_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&owners_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& name) {
      // Loops over a copy because removeAll changes items_ inside the loop.
      const QStringList items = items_;
      for (const QString& item : items) {
        // The slash stops one name from matching a longer one: for the name ":1.4", the item
        // ":1.42/StatusNotifierItem" does not start with ":1.4/" and is kept.
        if (!item.startsWith(name + QLatin1Char('/'))) continue;
        items_.removeAll(item);
        Record(QStringLiteral("gone ") + item);
        emit StatusNotifierItemUnregistered(item);
      }
      // The name is watched again if its owner registers another item later.
      owners_.removeWatchedService(name);
    });
  }
  // Always reports a host, so items register even though RegisterStatusNotifierHost keeps nothing.
  bool HostRegistered() const { return true; }
  int ProtocolVersion() const { return 0; }
  QStringList Items() const { return items_; }

 public slots:
  // QtDBus fills the trailing QDBusMessage with the incoming call rather than taking it from the
  // caller's arguments. Caller ":1.7" sending "/org/x" gives ":1.7/org/x"; sending "org.foo" gives
  // "org.foo/StatusNotifierItem".
  void RegisterStatusNotifierItem(const QString& serviceOrPath, const QDBusMessage& message) {
    // A service name, or an object path on the caller's connection.
    const QString owner =
        serviceOrPath.startsWith(QLatin1Char('/')) ? message.service() : serviceOrPath;
    const QString path = serviceOrPath.startsWith(QLatin1Char('/'))
                             ? serviceOrPath
                             : QStringLiteral("/StatusNotifierItem");
    const QString item = owner + path;
    // A repeated registration is stored once but is recorded and signalled again.
    if (!items_.contains(item)) items_ << item;
    owners_.addWatchedService(owner);
    Record(QStringLiteral("item ") + item);
    emit StatusNotifierItemRegistered(item);
  }
  void RegisterStatusNotifierHost(const QString&) {}

 signals:
  void StatusNotifierItemRegistered(const QString& item);
  void StatusNotifierItemUnregistered(const QString& item);
  void StatusNotifierHostRegistered();

 private:
  QDBusConnection bus_;
  QDBusServiceWatcher owners_;
  QStringList items_;
};

class Notifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public slots:
  uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    Record(QStringLiteral("notify ") + summary + QStringLiteral(" | ") + body);
    // Ids start at 1: the first call turns last_ from 0 into 1 before returning it.
    return ++last_;
  }
  QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
  void CloseNotification(uint) {}

 private:
  uint last_ = 0;
};

// The object is exported before the name is requested, so a client that sees the name can already
// call it. The && skips taking the name when exporting fails, and the caller reports either
// failure as the name being taken.
bool Serve(QDBusConnection& bus, const QString& name, const QString& path, QObject* object) {
  return bus.registerObject(path, object,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) &&
         bus.registerService(name);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  const QCommandLineOption tray(QStringLiteral("tray"));
  const QCommandLineOption silentTray(QStringLiteral("silent-tray"));
  const QCommandLineOption notifications(QStringLiteral("notifications"));
  const QCommandLineOption recordTo(QStringLiteral("record"), QString(), QStringLiteral("file"));
  parser.addOptions({tray, silentTray, notifications, recordTo});
  parser.process(app);

  // Constructed with an empty name when --record is absent, and opened only when it is set; Append
  // lets several runs share one file.
  QFile file(parser.value(recordTo));
  if (parser.isSet(recordTo)) {
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
      return 2;
    }
    // Points at a local of main, which outlives the event loop and therefore every call to Record.
    record = &file;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    std::fprintf(stderr, "no session bus\n");
    return 2;
  }
  // Both objects are always built, but each is put on the bus only when its option asks for it.
  Watcher watcher(bus);
  Notifications notifier;
  // The silent tray takes the watcher's name too, so the name is held by a process that never
  // answers.
  if ((parser.isSet(tray) || parser.isSet(silentTray)) &&
      !Serve(bus, QStringLiteral("org.kde.StatusNotifierWatcher"),
             QStringLiteral("/StatusNotifierWatcher"), &watcher)) {
    std::fprintf(stderr, "the tray's name is taken\n");
    return 2;
  }
  if (parser.isSet(notifications) &&
      !Serve(bus, QStringLiteral("org.freedesktop.Notifications"),
             QStringLiteral("/org/freedesktop/Notifications"), &notifier)) {
    std::fprintf(stderr, "the notifications' name is taken\n");
    return 2;
  }
  // Any failure above returns 2 before this line, so a record without "ready" means the names were
  // not all taken.
  Record(QStringLiteral("ready"));
  // Keeps its names and its connection, and answers nothing from now on, as a desktop
  // service that hangs.
  if (parser.isSet(silentTray)) ::raise(SIGSTOP);
  return QCoreApplication::exec();
}

#include "SessionBusStandIn.moc"
