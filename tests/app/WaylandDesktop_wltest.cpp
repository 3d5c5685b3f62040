// The window on a real Wayland compositor (weston's headless backend, started by
// under-weston.sh) with the desktop's tray and notification services as stand-ins on a
// private session bus: minimizing hides the window in the tray and the icon brings it
// back, a start in the tray without one shows the window, a second start's activation
// token reaches the window, and a tray that never answers freezes neither the window nor
// the game watch.
#include <signal.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <filesystem>
#include <future>

#include "app/AppTestFiles.h"
#include "app/InstanceChannel.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "app/WindowProbes.h"
#include "picture/Bitmap.h"
#include "support/PictureFiles.h"
#include "support/RecordingDialogs.h"

using namespace kestrello;
using namespace kestrello::testing;

namespace {

// The stand-in services, a process of their own on the test's bus; what they saw is read
// from their record.
class DesktopServices {
 public:
  DesktopServices(const QStringList& services, const QString& record) : record_(record) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(SESSION_BUS_STANDIN),
                   services + QStringList{QStringLiteral("--record"), record});
  }
  ~DesktopServices() {
    process_.kill();  // a stopped process too
    process_.waitForFinished(5000);
  }
  bool Ready() const { return Lines().contains(QStringLiteral("ready")); }
  // From now on it answers nothing, as a desktop service that hangs; its name stays.
  void Freeze() { ::kill(pid_t(process_.processId()), SIGSTOP); }
  QStringList Lines() const {
    QFile file(record_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // "service/path" of the tray items registered and still there.
  QStringList Items() const {
    QStringList items;
    for (const QString& line : Lines()) {
      if (line.startsWith(QLatin1String("item "))) items << line.mid(5);
      if (line.startsWith(QLatin1String("gone "))) items.removeAll(line.mid(5));
    }
    return items;
  }

 private:
  QString record_;
  QProcess process_;
};

// A click on the icon, as the tray sends it. Not waited for: the item is this process's.
void ClickItem(const QString& item) {
  const qsizetype slash = item.indexOf(QLatin1Char('/'));
  QDBusMessage click = QDBusMessage::createMethodCall(item.left(slash), item.mid(slash),
                                                      QStringLiteral("org.kde.StatusNotifierItem"),
                                                      QStringLiteral("Activate"));
  click << 0 << 0;
  QDBusConnection::sessionBus().asyncCall(click, 5000);
}

// The window is mapped: on screen, as far as a Wayland client can tell.
bool OnScreen(const QWidget& window) {
  return window.isVisible() && window.windowHandle() && window.windowHandle()->isExposed() &&
         !(window.windowState() & Qt::WindowMinimized);
}

// Counts how long the GUI thread went without running its event loop: a timer that should
// fire every 20 ms notes the longest gap between two of its ticks.
class Heartbeat : public QObject {
 public:
  Heartbeat() {
    clock_.start();
    timer_.setInterval(20);
    connect(&timer_, &QTimer::timeout, this,
            [this] { worst_ = std::max(worst_, clock_.restart()); });
    timer_.start();
  }
  qint64 WorstGapMs() const { return worst_; }

 private:
  QElapsedTimer clock_;
  QTimer timer_;
  qint64 worst_ = 0;
};

}  // namespace

class WaylandDesktopTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  int records_ = 0;

  std::string Folder() const { return dir_.path().toStdString() + "/"; }
  QString NewRecord() { return dir_.path() + QStringLiteral("/record%1").arg(++records_); }

  std::unique_ptr<MainWindow> Start(bool hidden) {
    WriteCurrentSettings(Folder());
    MainWindowOptions options;
    options.dataFolder = Folder();
    options.startHidden = hidden;
    return std::make_unique<MainWindow>(options);
  }

 private slots:
  void initTestCase() {
    QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
             "run by under-weston.sh");
    QVERIFY(QDBusConnection::sessionBus().isConnected());
  }
  void init() { std::filesystem::remove(Folder() + "profiles.dat"); }

  void minimizeHidesInTheTrayAndTheIconBringsItBack() {
    DesktopServices desktop({QStringLiteral("--tray")}, NewRecord());
    QTRY_VERIFY(desktop.Ready());
    RecordingDialogs dialogs;
    auto window = Start(false);
    QTRY_VERIFY(OnScreen(*window));
    // The icon stays while the window is shown: Wayland does not tell a minimize by the
    // compositor, and the icon is the way back from one.
    QTRY_VERIFY_WITH_TIMEOUT(window->Tray().Shown(), 5000);
    QTRY_COMPARE(int(desktop.Items().size()), 1);

    for (int round = 0; round < 2; ++round) {
      // What the window's own minimize button does.
      window->windowHandle()->setWindowStates(Qt::WindowMinimized);
      QTRY_VERIFY(window->isHidden());
      QVERIFY(window->Tray().Shown());
      ClickItem(desktop.Items().constFirst());
      QTRY_VERIFY(OnScreen(*window));
      QVERIFY(window->Tray().Shown());
      QCOMPARE(int(desktop.Items().size()), 1);  // one icon, registered once
    }
    QVERIFY(dialogs.messages.empty());
  }

  // The tray hangs while the window is hidden in it: within a few seconds the window is
  // back on screen, and nothing waited meanwhile.
  void aTrayThatStopsAnsweringGivesTheWindowBack() {
    DesktopServices desktop({QStringLiteral("--tray")}, NewRecord());
    QTRY_VERIFY(desktop.Ready());
    RecordingDialogs dialogs;
    auto window = Start(true);
    QTRY_VERIFY_WITH_TIMEOUT(window->Tray().Shown(), 5000);
    QTRY_COMPARE(int(desktop.Items().size()), 1);
    QVERIFY(window->isHidden());

    Heartbeat heartbeat;
    desktop.Freeze();
    QTRY_VERIFY_WITH_TIMEOUT(OnScreen(*window), 8000);
    QVERIFY(!window->Tray().Shown());
    // Minimizing now asks nothing of the tray: the window minimizes the ordinary way.
    window->windowHandle()->setWindowStates(Qt::WindowMinimized);
    QTest::qWait(500);
    QVERIFY(!window->isHidden());
    QVERIFY2(heartbeat.WorstGapMs() < 2000,
             qPrintable(QStringLiteral("%1 ms").arg(heartbeat.WorstGapMs())));
    QVERIFY(dialogs.messages.empty());
  }

  // A panel that starts after the program (an autostart entry run early at login): its
  // tray gets the icon once it is there.
  void aTrayThatComesLaterGetsTheIcon() {
    RecordingDialogs dialogs;
    auto window = Start(false);
    QTRY_VERIFY(OnScreen(*window));
    QTest::qWait(500);
    QVERIFY(!window->Tray().Shown());
    DesktopServices desktop({QStringLiteral("--tray")}, NewRecord());
    QTRY_VERIFY(desktop.Ready());
    QTRY_VERIFY_WITH_TIMEOUT(window->Tray().Shown(), 5000);
    QTRY_COMPARE(int(desktop.Items().size()), 1);
    QVERIFY(dialogs.messages.empty());
  }

  void startInTheTray_data() {
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("tray") << QStringList{QStringLiteral("--tray")} << true;
    // No way back from a minimized window without a task bar: the window, as usual.
    QTest::newRow("no tray") << QStringList{QStringLiteral("--notifications")} << false;
    QTest::newRow("a tray that never answers")
        << QStringList{QStringLiteral("--silent-tray")} << false;
  }
  void startInTheTray() {
    QFETCH(QStringList, services);
    QFETCH(bool, hidden);
    DesktopServices desktop(services, NewRecord());
    QTRY_VERIFY(desktop.Ready());
    RecordingDialogs dialogs;
    auto window = Start(true);
    if (hidden) {
      QTRY_VERIFY_WITH_TIMEOUT(window->Tray().Shown(), 5000);
      QTRY_COMPARE(int(desktop.Items().size()), 1);
      QVERIFY(window->isHidden());
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(OnScreen(*window), 8000);
      QVERIFY(!window->Tray().Shown());
    }
    QVERIFY(dialogs.messages.empty());
  }

  void aSecondStartBringsTheWindowWithItsToken() {
    DesktopServices desktop({QStringLiteral("--tray")}, NewRecord());
    QTRY_VERIFY(desktop.Ready());
    RecordingDialogs dialogs;
    auto window = Start(true);
    QTRY_VERIFY_WITH_TIMEOUT(window->Tray().Shown(), 5000);
    QVERIFY(window->isHidden());

    const QString path = dir_.path() + QStringLiteral("/KESTRELLOBETA.socket");
    InstanceChannel channel(path);
    QVERIFY(channel.Listening());
    QSignalSpy asked(&channel, &InstanceChannel::ShowRequested);
    connect(&channel, &InstanceChannel::ShowRequested, window.get(), &MainWindow::ShowFromTray);
    const QString token = QStringLiteral("kestrello-test_TIME1234");
    std::future<bool> answer = std::async(
        std::launch::async, [path, token] { return InstanceChannel::AskToShow(path, token); });
    QTRY_VERIFY(answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready);
    QVERIFY(answer.get());
    QCOMPARE(asked.count(), 1);
    QCOMPARE(asked.at(0).at(0).toString(), token);
    QTRY_VERIFY(OnScreen(*window));
    // Used for this window only: nothing started later inherits it.
    QVERIFY(qEnvironmentVariableIsEmpty("XDG_ACTIVATION_TOKEN"));
    QVERIFY(dialogs.messages.empty());
  }

  // The output is all Qt tells of the screen on Wayland: the window leaves room for
  // panels (weston's own is 32 pixels high) and the layout scrolls.
  void theWindowLeavesRoomForPanels() {
    RecordingDialogs dialogs;
    auto window = Start(false);
    QTRY_VERIFY(OnScreen(*window));
    const QRect screen = window->screen()->geometry();
    QCOMPARE(screen.size(), QSize(683, 512));
    QCOMPARE(window->screen()->availableGeometry(), screen);
    QVERIFY2(window->frameGeometry().height() <= screen.height() - 48,
             qPrintable(QStringLiteral("%1").arg(window->frameGeometry().height())));
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("windowScroll"));
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(dialogs.messages.empty());
  }

  // A tray service that keeps its name and answers nothing: the window goes on answering
  // (its event loop never stops for longer than a moment), and a game of two seconds is
  // seen, converted and announced.
  void aTrayThatNeverAnswersFreezesNothing() {
    DesktopServices silentTray({QStringLiteral("--silent-tray")}, NewRecord());
    DesktopServices notifications({QStringLiteral("--notifications")}, NewRecord());
    QTRY_VERIFY(silentTray.Ready() && notifications.Ready());

    const std::string in = Folder() + "in";
    const std::string out = Folder() + "out";
    std::filesystem::remove_all(in);
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(in);
    Bitmap shot;
    shot.Reset(8, 6, 24);
    WriteBmpFile(in + "/shot0001.bmp", shot);
    {
      GamesList games;
      games.Add(TestGame("Quake", "/games/quake/quake.exe", in, out, true));
      games.SaveToFile(Folder() + "profiles.dat");
    }
    RecordingDialogs dialogs;
    Heartbeat heartbeat;
    auto window = Start(false);
    bool running = false;
    window->SetProcessQuery(std::make_unique<OneGameProcesses>(running, "quake.exe"));
    QTRY_VERIFY(OnScreen(*window));

    running = true;
    QTRY_VERIFY(LogLines(*window).contains(QStringLiteral("Game Quake: started.")));
    // Minimizing meanwhile asks for the tray.
    window->windowHandle()->setWindowStates(Qt::WindowMinimized);
    QTest::qWait(2000);
    running = false;
    QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(out + "/shot0001.png"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(notifications.Lines().filter(QStringLiteral("notify ")).size() == 1,
                             10000);
    QVERIFY(!window->Tray().Shown());
    QVERIFY(!window->isHidden());  // minimized the ordinary way, or on screen: never lost

    qInfo("longest the window went without answering: %lld ms", heartbeat.WorstGapMs());
    QVERIFY2(heartbeat.WorstGapMs() < 2000,
             qPrintable(QStringLiteral("%1 ms").arg(heartbeat.WorstGapMs())));
    QVERIFY(dialogs.messages.empty());
  }
};

int main(int argc, char** argv) {
  // weston's output of 1024x768 at a 1.5 scale: 683x512 to fit the window in.
  qputenv("QT_SCALE_FACTOR", "1.5");
  QApplication app(argc, argv);
  WaylandDesktopTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "WaylandDesktop_wltest.moc"
