// The main window's timer tick drives the watch cycle: a game seen ending converts its
// screenshots, the log shows the three lines and the tray is back to idle afterwards.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "app/AppTestFiles.h"
#include "app/TrayIcon.h"
#include "app/MainWindow.h"
#include "app/WindowProbes.h"
#include "picture/Bitmap.h"
#include "platform/AsciiCase.h"
#include "support/PictureFiles.h"
#include "support/RecordingDialogs.h"
#include "watch/WatchCycle.h"

using namespace kestrello;
using namespace kestrello::testing;

class WatchWiringTest : public QObject {
  Q_OBJECT
 private slots:
  void gameEndingConvertsItsScreenshots() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    std::filesystem::create_directory(folder + "in");
    Bitmap shot;
    // A 4x3 picture at 24 bits per pixel is enough for one file to convert.
    shot.Reset(4, 3, 24);
    WriteBmpFile(folder + "in/shot0001.bmp", shot);
    WriteCurrentSettings(folder);
    {
      // The list is saved in its own block and is gone before the window reads profiles.dat.
      GamesList games;
      games.Add(TestGame("Doom", "/games/Doom/DOOM.EXE", folder + "in", folder + "out", true));
      games.SaveToFile(folder + "profiles.dat");
    }
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [] { return false; };
    MainWindow window(options);
    bool running = true;
    // The query reads running, so changing the flag below is what the next tick sees.
    window.SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom.exe"));

    // The first tick sees the game and logs "started"; the second no longer finds it, logs its end
    // and starts the automatic pass.
    window.WatchTimerTick();
    running = false;
    window.WatchTimerTick();
    // The pass runs on its own, so the test waits until it is no longer busy.
    QTRY_VERIFY(!window.Passes().Busy());

    const QString log = window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText();
    const QStringList lines = log.split(QLatin1Char('\n'));
    // Three lines and nothing else: no warning or error was logged along the way.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(QLatin1String("Game Doom: started.")));
    QVERIFY(lines[1].endsWith(QLatin1String("Game Doom: ended ... automatic converting starts.")));
    QVERIFY(lines[2].endsWith(QLatin1String("Game Doom: converting ended.")));
    // The picture was converted into the out folder and removed from in.
    QVERIFY(std::filesystem::exists(folder + "out/shot0001.png"));
    QVERIFY(!std::filesystem::exists(folder + "in/shot0001.bmp"));
    QCOMPARE(window.Tray().Tip(), QString::fromLatin1(kTrayTipIdle));
    QVERIFY(!window.Games().State(window.Games().IdAt(0)).converting);
    QVERIFY(!window.Games().State(window.Games().IdAt(0)).running);
    // These buttons are enabled again once no pass is running.
    for (const char* name : {"editButton", "deleteButton", "convertButton", "convertAllButton"})
      QVERIFY(window.findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled());
    QVERIFY(dialogs.messages.empty());
  }
};

QTEST_MAIN(WatchWiringTest)
#include "WatchWiring_qtest.moc"
