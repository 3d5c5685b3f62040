// The main window posts a desktop notification when a game's automatic pass has converted
// its screenshots, and none for a manual pass.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "app/AppTestFiles.h"
#include "app/DesktopNotifier.h"
#include "app/MainWindow.h"
#include "app/PassRunner.h"
#include "app/WindowProbes.h"
#include "picture/Bitmap.h"
#include "platform/AsciiCase.h"
#include "support/FakeNotifications.h"
#include "support/PictureFiles.h"
#include "support/RecordingDialogs.h"
#include "watch/WatchCycle.h"

using namespace kestrello;
using namespace kestrello::testing;

namespace {

void WriteShots(const std::string& folder, int count) {
  std::filesystem::create_directories(folder);
  Bitmap shot;
  shot.Reset(4, 3, 24);
  for (int i = 0; i < count; ++i) WriteBmpFile(folder + "/shot" + std::to_string(i) + ".bmp", shot);
}

}  // namespace

class PassNotificationTest : public QObject {
  Q_OBJECT
  FakeNotifications fake_;

 private slots:
  void initTestCase() { QVERIFY(fake_.Register()); }

  void automaticPassNotifiesManualPassDoesNot() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    WriteShots(folder + "in", 3);
    WriteCurrentSettings(folder);
    {
      GamesList games;
      GameProfile p =
          TestGame("Doom 3", "/games/doom3/doom3.x86_64", folder + "in", folder + "out", true);
      p.ResizeImages = true;
      games.Add(p);
      games.SaveToFile(folder + "profiles.dat");
    }
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [] { return false; };
    MainWindow window(options);
    bool running = true;
    window.SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom3.x86_64"));

    window.WatchTimerTick();
    running = false;
    window.WatchTimerTick();  // the game ended: its screenshots are converted
    QTRY_VERIFY(!window.Passes().Busy());
    QTRY_COMPARE(fake_.calls.size(), 1);
    QCOMPARE(fake_.calls[0].summary, QStringLiteral("Doom 3: 3 screenshots converted"));
    QCOMPARE(fake_.calls[0].body, QString::fromStdString(folder + "out"));
    QVERIFY(fake_.calls[0].hints.contains(QStringLiteral("image-data")));

    // Convert Now: the user is at the window, so no notification.
    WriteShots(folder + "in", 2);
    window.SelectRow(0);
    window.ConvertSelectedCommand();
    QTRY_VERIFY(!window.Passes().Busy());
    DesktopNotifier marker;
    marker.AutomaticPassEnded({QStringLiteral("Marker"), QStringLiteral("/m"), 1, {}, {}});
    QTRY_COMPARE(fake_.calls.size(), 2);
    QCOMPARE(fake_.calls[1].summary, QStringLiteral("Marker: 1 screenshot converted"));

    // "Convert All Now" from the tray while the window is hidden: told as after a game.
    std::filesystem::remove_all(folder + "out");  // pictures of the same bytes are not made again
    WriteShots(folder + "in", 4);
    window.hide();
    window.ConvertAllCommand();
    QTRY_VERIFY(!window.Passes().Busy());
    QTRY_COMPARE(fake_.calls.size(), 3);
    QCOMPARE(fake_.calls[2].summary, QStringLiteral("Doom 3: 4 screenshots converted"));
    QVERIFY(dialogs.messages.empty());
  }

  // A damaged screenshot left in the folder is announced after the first session only,
  // also across a restart, until it changes; the log names it each time.
  void aSkippedScreenshotIsAnnouncedOnceUntilItChanges() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    std::filesystem::create_directories(folder + "in");
    WriteText(folder + "in/damaged.bmp", "no bitmap");
    WriteCurrentSettings(folder);
    {
      GamesList games;
      GameProfile p =
          TestGame("Doom 3", "/games/doom3/doom3.x86_64", folder + "in", folder + "out", true);
      p.UseDirMask = true;
      p.DirMask = "%profile%\\";
      games.Add(p);
      games.SaveToFile(folder + "profiles.dat");
    }
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.historyFile = folder + "state/kestrello.log";
    options.trayAvailable = [] { return false; };
    bool running = false;
    int sessions = 0;
    auto session = [&](MainWindow& window) {
      running = true;
      window.WatchTimerTick();
      running = false;
      window.WatchTimerTick();
      QTRY_VERIFY(!window.Passes().Busy());
      ++sessions;
    };
    // Each session ends with a marker of our own, so a notification that should not have
    // come would be there before it.
    auto notifications = [&]() -> QList<FakeNotifications::Call> {
      DesktopNotifier marker;
      marker.AutomaticPassEnded({QStringLiteral("Marker"), QStringLiteral("/m"), 1, {}, {}});
      if (!QTest::qWaitFor([&] {
            return !fake_.calls.isEmpty() && fake_.calls.last().summary.startsWith("Marker");
          })) {
        qWarning("the marker never came");
      }
      QList<FakeNotifications::Call> calls;
      for (const auto& call : fake_.calls)
        if (!call.summary.startsWith(QLatin1String("Marker"))) calls << call;
      fake_.calls.clear();
      return calls;
    };
    fake_.calls.clear();
    {
      MainWindow window(options);
      window.SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom3.x86_64"));
      session(window);
      QList<FakeNotifications::Call> calls = notifications();
      QCOMPARE(calls.size(), 1);
      QCOMPARE(calls[0].summary, QStringLiteral("Doom 3: 1 screenshot skipped"));
      QCOMPARE(calls[0].body, QStringLiteral("Not converted: damaged.bmp\nLeft in %1in")
                                  .arg(QString::fromStdString(folder)));

      session(window);
      QVERIFY(notifications().isEmpty());
      // A new screenshot beside it: the converted one is told of, the damaged one not,
      // and the folder named and opened is the mask's.
      WriteNoisyShots(folder + "in", 1, 8, 8);
      session(window);
      calls = notifications();
      QCOMPARE(calls.size(), 1);
      QCOMPARE(calls[0].summary, QStringLiteral("Doom 3: 1 screenshot converted"));
      QCOMPARE(calls[0].body, QString::fromStdString(folder + "out/Doom 3"));
      QCOMPARE(calls[0].actions, QStringList({"open-folder", "Open folder"}));
      window.SaveAtShutDown();
    }
    {
      MainWindow window(options);
      window.SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom3.x86_64"));
      session(window);
      QVERIFY(notifications().isEmpty());
      WriteText(folder + "in/damaged.bmp", "still no bitmap");
      session(window);
      QCOMPARE(notifications().size(), 1);
      const QString log =
          window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText();
      QCOMPARE(log.count(QStringLiteral("damaged.bmp skipped")), 2);
    }
    QVERIFY(dialogs.messages.empty());
  }

  // A state file grown huge does not hold up the window: the passes' thread sets it aside,
  // the log says so, and the screenshot is announced as news all the same.
  void aStateFileTooLargeIsSetAsideAndTheNoticeStillComes() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    std::filesystem::create_directories(folder + "in");
    std::filesystem::create_directories(folder + "state");
    WriteText(folder + "in/damaged.bmp", "no bitmap");
    const std::string state = folder + "state/notified-skips";
    WriteText(state, std::string((std::size_t{1} << 20) + 1, '#'));
    WriteCurrentSettings(folder);
    {
      GamesList games;
      games.Add(
          TestGame("Doom 3", "/games/doom3/doom3.x86_64", folder + "in", folder + "out", true));
      games.SaveToFile(folder + "profiles.dat");
    }
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.historyFile = folder + "state/kestrello.log";
    options.trayAvailable = [] { return false; };
    MainWindow window(options);
    bool running = true;
    window.SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom3.x86_64"));
    fake_.calls.clear();
    window.WatchTimerTick();
    running = false;
    window.WatchTimerTick();
    QTRY_VERIFY(!window.Passes().Busy());
    QTRY_COMPARE(fake_.calls.size(), 1);
    QCOMPARE(fake_.calls[0].summary, QStringLiteral("Doom 3: 1 screenshot skipped"));
    const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText();
    QVERIFY2(log.contains(QStringLiteral("it is set aside as ") + QString::fromStdString(state) +
                          QStringLiteral(".too-large")),
             qPrintable(log));
    QCOMPARE(std::filesystem::file_size(state + ".too-large"), (std::uintmax_t{1} << 20) + 1);
    QVERIFY(ReadText(state).find("damaged.bmp") != std::string::npos);
    QVERIFY(dialogs.messages.empty());
  }
};

int main(int argc, char** argv) {
  RunOnPrivateBus(argv);
  QApplication app(argc, argv);
  PassNotificationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "PassNotification_qtest.moc"
