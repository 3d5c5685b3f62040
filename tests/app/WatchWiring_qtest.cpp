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
#include "picture/Bitmap.h"
#include "picture/BmpFile.h"
#include "support/RecordingDialogs.h"
#include "watch/WatchCycle.h"

using namespace kestrello;
using namespace kestrello::testing;

namespace {

class ScriptedProcesses : public ProcessQuery {
 public:
  explicit ScriptedProcesses(bool& running) : running_(running) {}
  void BeginTick() override {}
  bool IsRunning(std::string_view name) override {
    return running_ && FoldAsciiCase(name) == "doom.exe";
  }

 private:
  bool& running_;
};

}  // namespace

class WatchWiringTest : public QObject {
  Q_OBJECT
 private slots:
  void gameEndingConvertsItsScreenshots() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    std::filesystem::create_directory(folder + "in");
    Bitmap shot;
    shot.Reset(4, 3, 24);
    SaveBmp(shot, folder + "in/shot0001.bmp");
    WriteCurrentSettings(folder);
    {
      GamesList games;
      games.Add(TestGame("Doom", "/games/Doom/DOOM.EXE", folder + "in", folder + "out", true));
      games.SaveToFile(folder + "profiles.dat");
    }
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [] { return false; };
    MainWindow frm(options);
    bool running = true;
    frm.SetProcessQuery(std::make_unique<ScriptedProcesses>(running));

    frm.WatchTimerTick();
    running = false;
    frm.WatchTimerTick();
    QTRY_VERIFY(!frm.Passes().Busy());

    const QString log = frm.findChild<QPlainTextEdit*>(QStringLiteral("memolog"))->toPlainText();
    const QStringList lines = log.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].endsWith(QLatin1String("Game Doom: started.")));
    QVERIFY(lines[1].endsWith(QLatin1String("Game Doom: ended ... automatic converting starts.")));
    QVERIFY(lines[2].endsWith(QLatin1String("Game Doom: converting ended.")));
    QVERIFY(std::filesystem::exists(folder + "out/shot0001.png"));
    QVERIFY(!std::filesystem::exists(folder + "in/shot0001.bmp"));
    QCOMPARE(frm.TrayIconData().Tip(), QString::fromLatin1(kTrayTipIdle));
    QVERIFY(!frm.Games().State(frm.Games().IdAt(0)).converting);
    QVERIFY(!frm.Games().State(frm.Games().IdAt(0)).running);
    for (const char* name : {"ButEditProfile", "ButDeleteProfile", "ButConvertNow", "butConvertAllNow"})
      QVERIFY(frm.findChild<QPushButton*>(QString::fromLatin1(name))->isEnabled());
    QVERIFY(dialogs.messages.empty());
  }
};

QTEST_MAIN(WatchWiringTest)
#include "WatchWiring_qtest.moc"
