// The tray menu's everyday actions: "Convert All Now", which leaves out a profile already
// waiting or being converted and says so, and "Pause watching", under which no game's start
// or end is acted on, shown in the tray's tip and remembered across restarts.
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "app/AppTestFiles.h"
#include "app/MainWindow.h"
#include "app/PassRunner.h"
#include "app/TrayIcon.h"
#include "app/WindowProbes.h"
#include "support/RecordingDialogs.h"
#include "watch/WatchCycle.h"

using namespace kestrello;
using namespace kestrello::testing;
namespace fs = std::filesystem;

namespace {}  // namespace

class TrayMenuTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::string folder_;

  std::unique_ptr<MainWindow> Start() {
    MainWindowOptions options;
    options.dataFolder = folder_;
    options.historyFile = folder_ + "state/kestrello.log";
    options.trayAvailable = [] { return true; };
    return std::make_unique<MainWindow>(options);
  }
  void WriteGames(const std::vector<std::string>& names) {
    GamesList games;
    for (const std::string& name : names) {
      games.Add(TestGame(name, "/games/" + name + "/doom.exe", folder_ + name + "-in",
                         folder_ + name + "-out", true));
    }
    games.SaveToFile(folder_ + "profiles.dat");
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = dir_->path().toStdString() + "/";
    WriteCurrentSettings(folder_);
  }

  void theMenuOffersTheEverydayActions() {
    RecordingDialogs dialogs;
    auto window = Start();
    QCOMPARE(VisibleTexts(window->findChild<QMenu*>(QStringLiteral("trayMenu"))),
             QStringList(
                 {"Show", "Convert All Now", "Pause watching", "Show history", "About", "Exit"}));
  }

  // Clicked while a pass runs: the profile being converted and the one waiting are not
  // queued again, and one line says so.
  void convertAllLeavesOutWhatIsAlreadyQueued() {
    WriteNoisyShots(folder_ + "Alpha-in", 12);
    WriteNoisyShots(folder_ + "Beta-in", 1);
    WriteNoisyShots(folder_ + "Gamma-in", 1);
    WriteGames({"Alpha", "Beta", "Gamma"});
    RecordingDialogs dialogs;
    auto window = Start();
    QList<QString> passes;
    connect(&window->Passes(), &PassRunner::PassStarting, this,
            [&](ProfileId, PassKind, const QString& name) { passes << name; });
    window->SelectRow(0);
    window->ConvertSelectedCommand();
    window->SelectRow(1);
    window->Passes().Add(window->Games().IdAt(1), PassKind::Automatic);
    QVERIFY(window->Passes().Running());

    window->findChild<QAction*>(QStringLiteral("trayConvertAllAction"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->Passes().Busy(), 60000);
    QCOMPARE(passes, QList<QString>({"Alpha", "Beta", "Gamma"}));
    const QStringList lines = LogLines(*window);
    QCOMPARE(lines.count(QStringLiteral(
                 "Convert All Now: Alpha, Beta are already being converted or waiting, so not "
                 "queued again.")),
             1);
    QCOMPARE(lines.count(QStringLiteral("Game Alpha: manual converting starts.")), 1);
    QCOMPARE(lines.count(QStringLiteral("Game Gamma: manual converting starts.")), 1);
    QVERIFY(dialogs.messages.empty());
  }

  // Paused: a game that starts and ends is neither logged nor converted, the tray tip says
  // so, and the next start is paused too; an INI without the key is not paused.
  void pauseWatchingActsOnNothingAndIsRemembered() {
    WriteNoisyShots(folder_ + "Doom-in", 1, 8, 8);
    WriteGames({"Doom"});
    RecordingDialogs dialogs;
    bool running = false;
    {
      auto window = Start();
      window->SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom.exe"));
      QVERIFY(!window->WatchPaused());
      QCOMPARE(window->Tray().Tip(), QStringLiteral("Kestrello"));
      auto* pause = window->findChild<QAction*>(QStringLiteral("pauseAction"));
      QVERIFY(pause->isCheckable() && !pause->isChecked());
      pause->trigger();
      QVERIFY(window->WatchPaused());
      QCOMPARE(window->Tray().Tip(), QStringLiteral("Kestrello (watching paused)"));
      QVERIFY(ReadText(folder_ + "kestrello.ini").find("PauseWatching=1") != std::string::npos);

      running = true;
      window->WatchTimerTick();
      running = false;
      window->WatchTimerTick();
      QVERIFY(!window->Passes().Busy());
      QCOMPARE(LogLines(*window),
               QStringList{"Watching paused: no game's start or end is acted on."});
      QCOMPARE(CountFiles(folder_ + "Doom-out", ".png"), 0);
      window->SaveAtShutDown();
    }
    {
      auto window = Start();
      window->SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom.exe"));
      QVERIFY(window->WatchPaused());
      QVERIFY(window->findChild<QAction*>(QStringLiteral("pauseAction"))->isChecked());
      QCOMPARE(window->Tray().Tip(), QStringLiteral("Kestrello (watching paused)"));
      // A game running when watching goes on is seen to end then, as usual.
      running = true;
      window->WatchTimerTick();
      window->findChild<QAction*>(QStringLiteral("pauseAction"))->trigger();
      QCOMPARE(window->Tray().Tip(), QStringLiteral("Kestrello"));
      window->WatchTimerTick();
      running = false;
      window->WatchTimerTick();
      QTRY_VERIFY(!window->Passes().Busy());
      QCOMPARE(LogLines(*window), QStringList({"Watching goes on.",
                                               "Game Doom: ended ... automatic converting starts.",
                                               "Game Doom: converting ended."}));
      QCOMPARE(CountFiles(folder_ + "Doom-out", ".png"), 1);
      window->SaveAtShutDown();
    }
    // The other keys where they were, the new one after them.
    QCOMPARE(QString::fromStdString(ReadText(folder_ + "kestrello.ini")),
             QStringLiteral("[Settings]\nMinimized=0\nfirstrun=0\nProfile Version=1.0\n"
                            "PauseWatching=0\n"));
    QVERIFY(dialogs.messages.empty());
  }
};

QTEST_MAIN(TrayMenuTest)
#include "TrayMenu_qtest.moc"
