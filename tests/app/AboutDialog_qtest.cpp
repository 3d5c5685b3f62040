// The About box, opened from the tray menu and the profile list's context menu.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <avif/avif.h>
#include <png.h>
#include <zlib.h>

#include "app/AboutDialog.h"
#include "app/AppTestFiles.h"
#include "app/MainWindow.h"
#include "app/WindowProbes.h"
#include "platform/LockHolder.h"
#include "platform/SingleInstance.h"
#include "support/RecordingDialogs.h"

using namespace kestrello;
using namespace kestrello::testing;

// Drives a real MainWindow over a temporary data folder and checks the About box's menu entries,
// its text and the line showing the watcher's status.
class AboutDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void openedFromBothMenusItTellsNameVersionLicenceSiteAndLibraries() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // Current settings keep the window from treating the data folder as a first run or an old
    // version.
    WriteCurrentSettings(folder);
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    // The test runs without a system tray, but the tray menu object is still built and can be
    // inspected.
    options.trayAvailable = [] { return false; };
    MainWindow window(options);

    auto* tray = window.findChild<QMenu*>(QStringLiteral("trayMenu"));
    auto* list = window.findChild<QMenu*>(QStringLiteral("profileMenu"));
    // Without a history file, no "Show history".
    QCOMPARE(VisibleTexts(tray),
             QStringList({"Show", "Convert All Now", "Pause watching", "About", "Exit"}));
    QCOMPARE(VisibleTexts(list),
             QStringList({"Add Game Profile", "Add from installed games…", "Edit Game Profile",
                          "Delete Game Profile", "About Kestrello"}));

    window.findChild<QAction*>(QStringLiteral("aboutAction"))->trigger();
    auto* about = window.findChild<AboutDialog*>(QStringLiteral("AboutDialog"));
    QVERIFY(about);
    QVERIFY(about->isVisible());
    QVERIFY(!about->isModal());  // the window and the watch go on behind it
    const QString text = about->findChild<QLabel*>(QStringLiteral("AboutText"))->text();
    QVERIFY(text.contains(QStringLiteral("Kestrello 1.0")));
    QVERIFY(text.contains(QStringLiteral("GPL-3.0-or-later")));
    QVERIFY(text.contains(QStringLiteral("https://kestrello.example.org")));
    // Versions are compared with what the linked libraries report at run time, so the test follows
    // the build. libjpeg is matched by name only, and libwebp only by its leading "1.".
    for (const QString& expected :
         {QStringLiteral("Qt</td><td>&nbsp;&nbsp;") + QString::fromLatin1(qVersion()),
          QStringLiteral("libpng</td><td>&nbsp;&nbsp;") +
              QString::fromLatin1(png_get_libpng_ver(nullptr)),
          QStringLiteral("zlib</td><td>&nbsp;&nbsp;") + QString::fromLatin1(zlibVersion()),
          QStringLiteral("libjpeg"), QStringLiteral("libwebp</td><td>&nbsp;&nbsp;1."),
          QStringLiteral("libavif</td><td>&nbsp;&nbsp;") + QString::fromLatin1(avifVersion())}) {
      QVERIFY2(text.contains(expected), qPrintable(expected));
    }

    // Closed, then opened again from the list's menu with nothing selected: the same box.
    about->close();
    // Refreshes the context menu's enabled states, with nothing selected, before the list's About
    // entry is triggered.
    window.UpdateProfileMenu();
    QAction* listAbout = window.findChild<QAction*>(QStringLiteral("listAboutAction"));
    QVERIFY(listAbout->isEnabled());
    listAbout->trigger();
    QVERIFY(about->isVisible());
    // Reopening shows the existing dialog instead of creating a second one.
    QCOMPARE(window.findChildren<AboutDialog*>().size(), 1);
  }

  // This test holds the locks itself, as kestrello-convert --watch and the window would.
  void itTellsWhatTheWatchWithoutTheWindowDoes() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    WriteCurrentSettings(folder);
    // The unit installed in the user's own folder.
    QDir().mkpath(dir.path() + QStringLiteral("/config/systemd/user"));
    WriteText(folder + "config/systemd/user/kestrello-watch.service", "[Service]\n");
    ::setenv("XDG_CONFIG_HOME", (dir.path() + "/config").toLocal8Bit().constData(), 1);
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [] { return false; };
    MainWindow window(options);
    // ShowAbout is called on each query, so every check sees a freshly determined status.
    auto watcherLine = [&window] {
      window.ShowAbout();
      return window.findChild<QLabel*>(QStringLiteral("AboutWatcher"))->text();
    };
    {
      // This process holds both locks, so the status names its own PID and reports that it is
      // waiting. Leaving the block releases both locks.
      HeldLock watcher(folder + SingleInstance::kWatchLockName);
      HeldLock windowLock(folder + SingleInstance::kDataLockName);
      QVERIFY(watcher.Held() && windowLock.Held());
      QCOMPARE(watcherLine(),
               QStringLiteral("Watching without the window: waiting while Kestrello runs "
                              "(process %1)")
                   .arg(::getpid()));
    }
    // Asked afresh each time the box opens.
    QCOMPARE(watcherLine(), QStringLiteral("Watching without the window: not running"));

    // A standalone dialog shows that ShowWatcher formats any status it is given, without a window.
    AboutDialog about;
    auto* line = about.findChild<QLabel*>(QStringLiteral("AboutWatcher"));
    about.ShowWatcher({WatcherStatus::State::kNotInstalled, 0});
    QCOMPARE(line->text(), QStringLiteral("Watching without the window: not installed"));
    about.ShowWatcher({WatcherStatus::State::kWatching, 4242});
    QCOMPARE(line->text(), QStringLiteral("Watching without the window: watching (process 4242)"));
  }
};

// QTEST_MAIN supplies main, and the moc include is needed because of Q_OBJECT.
QTEST_MAIN(AboutDialogTest)
#include "AboutDialog_qtest.moc"
