// What happened while nobody watched: every log line in the history file, across a
// restart; "Show history" in the tray and list menus; the About box naming where things
// are; a manual pass's result where its progress was; a pass stopped by closing, in the
// history with how far it got.
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "app/AboutDialog.h"
#include "app/AppTestFiles.h"
#include "app/DesktopOpener.h"
#include "app/MainWindow.h"
#include "app/PassRunner.h"
#include "app/WindowProbes.h"
#include "support/RecordingDialogs.h"
#include "watch/WatchCycle.h"

using namespace kestrello;
using namespace kestrello::testing;
namespace fs = std::filesystem;

namespace {

// The history's lines without their time prefix ("- DD/MM/YYYY HH:NN - ").
QStringList HistoryLines(const std::string& path) {
  return WithoutTimePrefix(QString::fromStdString(ReadText(path)));
}

// Records what would have been opened on the desktop.
class RecordingOpener {
 public:
  explicit RecordingOpener(bool answer = true) {
    previous_ = SetUrlOpener([this, answer](const QUrl& url) {
      opened.append(url);
      return answer;
    });
  }
  ~RecordingOpener() { SetUrlOpener(previous_); }
  QList<QUrl> opened;

 private:
  UrlOpener previous_;
};

}  // namespace

class HistoryTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::string folder_;
  std::string history_;

  std::unique_ptr<MainWindow> Start(bool autoConvert = true) {
    if (!fs::exists(folder_ + "profiles.dat")) {
      WriteCurrentSettings(folder_);
      GamesList games;
      games.Add(
          TestGame("Doom 3", "/games/doom/doom.exe", folder_ + "in", folder_ + "out", autoConvert));
      games.SaveToFile(folder_ + "profiles.dat");
    }
    MainWindowOptions options;
    options.dataFolder = folder_;
    options.historyFile = history_;
    options.trayAvailable = [] { return true; };
    return std::make_unique<MainWindow>(options);
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    folder_ = dir_->path().toStdString() + "/";
    history_ = folder_ + "state/kestrello/kestrello.log";
  }

  // The lines of a game's session and its automatic pass are there after a restart, and
  // the next run adds to them.
  void aSessionIsInTheHistoryAfterARestart() {
    WriteNoisyShots(folder_ + "in", 2, 8, 8);
    RecordingDialogs dialogs;
    {
      auto window = Start();
      bool running = true;
      window->SetProcessQuery(std::make_unique<OneGameProcesses>(running, "doom.exe"));
      window->WatchTimerTick();
      running = false;
      window->WatchTimerTick();
      QTRY_VERIFY(!window->Passes().Busy());
      window->SaveAtShutDown();
    }
    const QStringList session{QStringLiteral("Game Doom 3: started."),
                              QStringLiteral("Game Doom 3: ended ... automatic converting starts."),
                              QStringLiteral("Game Doom 3: converting ended.")};
    QCOMPARE(HistoryLines(history_), session);

    auto again = Start();
    QVERIFY(again->findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText().isEmpty());
    again->SelectRow(0);
    again->ConvertSelectedCommand();
    QTRY_VERIFY(!again->Passes().Busy());
    const QStringList manual{QStringLiteral("Game Doom 3: manual converting starts."),
                             QStringLiteral("Game Doom 3: converting ended.")};
    QCOMPARE(HistoryLines(history_), session + manual);
    QVERIFY(dialogs.messages.empty());
  }

  // "Show history" opens the file, made empty if nothing was logged yet, from either menu.
  void showHistoryOpensTheFileFromBothMenus() {
    RecordingDialogs dialogs;
    RecordingOpener opener;
    auto window = Start();
    auto* tray = window->findChild<QMenu*>(QStringLiteral("trayMenu"));
    auto* list = window->findChild<QMenu*>(QStringLiteral("profileMenu"));
    QVERIFY(tray->actions().contains(window->findChild<QAction*>(QStringLiteral("historyAction"))));
    QVERIFY(
        list->actions().contains(window->findChild<QAction*>(QStringLiteral("listHistoryAction"))));

    window->findChild<QAction*>(QStringLiteral("historyAction"))->trigger();
    QCOMPARE(opener.opened, QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(history_))});
    QVERIFY(fs::exists(history_));
    window->findChild<QAction*>(QStringLiteral("listHistoryAction"))->trigger();
    QCOMPARE(opener.opened.size(), 2);
    QVERIFY(dialogs.messages.empty());

    // No viewer on this desktop: said, with the file's path to open by hand.
    RecordingOpener none(false);
    window->ShowHistory();
    QCOMPARE(dialogs.messages.size(), 1u);
    QVERIFY2(dialogs.messages[0].text.contains(QString::fromStdString(history_)),
             qPrintable(dialogs.messages[0].text));
  }

  void aboutNamesTheDataFolderAndTheHistory() {
    RecordingDialogs dialogs;
    auto window = Start();
    window->ShowAbout();
    auto* about = window->findChild<AboutDialog*>(QStringLiteral("AboutDialog"));
    const QString text = about->findChild<QLabel*>(QStringLiteral("AboutText"))->text();
    QVERIFY2(text.contains(QString::fromStdString(folder_)), qPrintable(text));
    QVERIFY2(text.contains(QString::fromStdString(history_)), qPrintable(text));
  }

  // Where the progress bar was: "Doom 3: 2 converted, 1 skipped", for a few seconds.
  void aManualPassShowsItsResultForAWhile() {
    WriteNoisyShots(folder_ + "in", 2, 8, 8);
    WriteText(folder_ + "in/damaged.bmp", "no bitmap");
    RecordingDialogs dialogs;
    auto window = Start();
    auto* label = window->findChild<QLabel*>(QStringLiteral("progressLabel"));
    auto* bar = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* timer = window->findChild<QTimer*>(QStringLiteral("passResultTimer"));
    QVERIFY(timer);
    timer->setInterval(200);
    window->SelectRow(0);
    window->ConvertSelectedCommand();
    QTRY_VERIFY(!window->Passes().Busy());
    QVERIFY(!bar->isVisible());
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), QStringLiteral("Doom 3: 2 converted, 1 skipped"));
    QTRY_VERIFY(!label->isVisible());
  }

  // Closing the window mid-pass: how far the pass got is in the history.
  void aPassStoppedByClosingIsInTheHistory() {
    WriteNoisyShots(folder_ + "in", 20);
    RecordingDialogs dialogs;
    auto window = Start();
    connect(&window->Passes(), &PassRunner::Progress, this, [&](const QString&, int done) {
      if (done >= 1 && !window->Closing()) window->close();
    });
    window->SelectRow(0);
    window->ConvertSelectedCommand();
    QTRY_VERIFY_WITH_TIMEOUT(window->Closing(), 60000);
    window->SaveAtShutDown();
    const int converted = CountFiles(folder_ + "out", ".png");
    const QStringList lines = HistoryLines(history_);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("Game Doom 3: manual converting starts."));
    QCOMPARE(lines[1], QStringLiteral("Game Doom 3: converting stopped after %1 of 20 screenshots.")
                           .arg(converted));
    QCOMPARE(lines[2], QStringLiteral("Game Doom 3: converting ended."));
  }
};

QTEST_MAIN(HistoryTest)
#include "History_qtest.moc"
