// The installed-games picker shown without a modal loop, over canned finders: the search
// runs on a worker while the dialog says so, the list filters by name or launcher, Enter
// and a double click choose, and a launcher file that could not be read is named while the
// other games stay listed.
#include <atomic>
#include <optional>
#include <stdexcept>

#include <QAbstractItemModel>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSemaphore>
#include <QThread>
#include <QTreeView>
#include <QtTest>

#include "editor/InstalledGamesDialog.h"

using namespace kestrello;

namespace {

// Builds one FoundGame. An empty exe string leaves executables empty instead of holding one empty
// path, which is how eachOpeningLooksAgain gets a game with no executable.
FoundGame Game(Launcher launcher, const char* name, const char* exe) {
  FoundGame game;
  game.launcher = launcher;
  game.name = name;
  if (*exe) game.executables = {exe};
  return game;
}

// Three games in the order the list is expected to show them: two Steam, then one Lutris. errors
// stays empty, so errorsLabel should stay hidden.
InstalledGames ThreeGames() {
  InstalledGames found;
  found.games = {Game(Launcher::kSteam, "Half-Life 2", "/s/hl2_linux"),
                 Game(Launcher::kSteam, "Portal 2", "/s/portal2_linux"),
                 Game(Launcher::kLutris, "Quake", "/q/quake.exe")};
  return found;
}

// Wraps the dialog and records each GameChosen emission. chosen keeps the last game sent, and
// choices counts emissions, so a test can tell "nothing chosen" apart from "chosen once".
struct Picker {
  InstalledGamesDialog dialog;
  std::optional<FoundGame> chosen;
  int choices = 0;

  // The finder is installed before anything opens the dialog. The lambda writes into this Picker,
  // and the connection's context is the dialog, which the Picker owns.
  explicit Picker(GameFinderFunction finder) {
    dialog.SetFinder(std::move(finder));
    QObject::connect(&dialog, &InstalledGamesDialog::GameChosen, &dialog,
                     [this](const FoundGame& game) {
                       chosen = game;
                       ++choices;
                     });
  }
  template <class T>
  T* Get(const char* name) {
    // findChild searches all descendants by object name. A missing control ends the whole run
    // through qFatal instead of returning null into a test.
    T* w = dialog.findChild<T*>(QLatin1String(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  QLineEdit* Filter() { return Get<QLineEdit>("filterEdit"); }
  QTreeView* View() { return Get<QTreeView>("gamesView"); }
  QPushButton* Choose() { return Get<QPushButton>("chooseButton"); }
  // "name (launcher)" of each row the list shows, top to bottom.
  QStringList Rows() {
    QStringList rows;
    // Reads through the view's own model, so rows the filter hides are absent. Column 0 holds the
    // name and column 1 the launcher, joined as "name (launcher)".
    const QAbstractItemModel* model = View()->model();
    for (int row = 0; row < model->rowCount(); ++row)
      rows << model->index(row, 0).data().toString() + " (" +
                  model->index(row, 1).data().toString() + ")";
    return rows;
  }
  void OpenAndWait() {
    // QTRY_VERIFY keeps the event loop running until its timeout, so the worker's result reaches
    // the dialog before the caller goes on.
    dialog.OpenAndSearch();
    QTRY_VERIFY(!dialog.Searching());
  }
};

}  // namespace

class InstalledGamesTest : public QObject {
  Q_OBJECT
 private slots:
  void looksOnAWorkerWhileTheDialogSaysSo() {
    // The semaphore starts with no permits, so the finder blocks in acquire() until gate.release()
    // below. This holds the dialog in its searching state for every check in between.
    QSemaphore gate;
    // Atomic because the finder writes it on the worker thread while the test thread reads it.
    std::atomic<QThread*> finderThread{nullptr};
    Picker p([&] {
      finderThread = QThread::currentThread();
      gate.acquire();
      return ThreeGames();
    });
    p.dialog.OpenAndSearch();
    QVERIFY(p.dialog.isVisible());
    QVERIFY(p.dialog.Searching());
    QCOMPARE(p.dialog.StatusText(), QStringLiteral("Looking for installed games…"));
    QVERIFY(p.Get<QLabel>("statusLabel")->isVisibleTo(&p.dialog));
    QVERIFY(p.Rows().isEmpty());
    QVERIFY(!p.Choose()->isEnabled());
    // Enter while nothing is listed chooses nothing.
    QTest::keyClick(p.Filter(), Qt::Key_Return);
    QCOMPARE(p.choices, 0);
    QVERIFY(p.dialog.isVisible());

    // The finder can now return. QTRY_COMPARE processes events until the result has been delivered
    // and listed.
    gate.release();
    QTRY_COMPARE(p.Rows(),
                 (QStringList{"Half-Life 2 (Steam)", "Portal 2 (Steam)", "Quake (Lutris)"}));
    QVERIFY(finderThread.load() != nullptr);
    // The finder ran on a thread other than the test's, so the search did not run on the GUI
    // thread.
    QVERIFY(finderThread.load() != QThread::currentThread());
    QVERIFY(p.dialog.StatusText().isEmpty());
    QVERIFY(!p.Get<QLabel>("statusLabel")->isVisibleTo(&p.dialog));
    QVERIFY(!p.Get<QLabel>("errorsLabel")->isVisibleTo(&p.dialog));
    // The first game is one Enter away.
    QVERIFY(p.Choose()->isEnabled());
    // Row 0 is current without any key press, which is why Enter alone would choose Half-Life 2.
    QCOMPARE(p.View()->currentIndex().row(), 0);
  }

  void filterByNameOrLauncherThenEnterChooses() {
    Picker p([] { return ThreeGames(); });
    p.OpenAndWait();
    QCOMPARE(p.dialog.focusWidget(), p.Filter());  // typing filters at once
    // "LUTR" appears in no name, so only a case-insensitive match on the launcher column keeps
    // Quake.
    QTest::keyClicks(p.Filter(), QStringLiteral("LUTR"));
    QCOMPARE(p.Rows(), QStringList{"Quake (Lutris)"});
    p.Filter()->clear();
    QTest::keyClicks(p.Filter(), QStringLiteral("l"));  // Half-Life, Portal, Lutris
    QCOMPARE(p.Rows().size(), 3);
    // These letters are appended to "l", so the filter reads "lzz"; the status line quotes that
    // text.
    QTest::keyClicks(p.Filter(), QStringLiteral("zz"));
    QVERIFY(p.Rows().isEmpty());
    QCOMPARE(p.dialog.StatusText(), QStringLiteral("No installed game matches \"lzz\"."));
    QVERIFY(!p.Choose()->isEnabled());
    QTest::keyClick(p.Filter(), Qt::Key_Return);
    QCOMPARE(p.choices, 0);

    p.Filter()->clear();
    // "2" matches the two Steam names and no launcher.
    QTest::keyClicks(p.Filter(), QStringLiteral("2"));
    QCOMPARE(p.Rows(), (QStringList{"Half-Life 2 (Steam)", "Portal 2 (Steam)"}));
    // Down in the filter moves through the list; Enter takes the game there.
    QTest::keyClick(p.Filter(), Qt::Key_Down);
    QCOMPARE(p.View()->currentIndex().row(), 1);
    QTest::keyClick(p.Filter(), Qt::Key_Return);
    QCOMPARE(p.choices, 1);
    QVERIFY(!p.dialog.isVisible());
    // Portal 2 was chosen because Down moved the current row from 0 to 1 before Enter.
    QCOMPARE(p.chosen->name, std::string("Portal 2"));
    QCOMPARE(p.chosen->executables, std::vector<std::string>{"/s/portal2_linux"});
  }

  void doubleClickChooses() {
    Picker p([] { return ThreeGames(); });
    p.OpenAndWait();
    // In the unfiltered list, row 2 is Quake.
    const QModelIndex quake = p.View()->model()->index(2, 0);
    const QRect at = p.View()->visualRect(quake);
    QVERIFY(at.isValid());
    // The press of the click that the double click completes, then the double click.
    QTest::mousePress(p.View()->viewport(), Qt::LeftButton, {}, at.center());
    QTest::mouseRelease(p.View()->viewport(), Qt::LeftButton, {}, at.center());
    // A single click only selects; it does not choose.
    QCOMPARE(p.choices, 0);
    QTest::mouseDClick(p.View()->viewport(), Qt::LeftButton, {}, at.center());
    QCOMPARE(p.choices, 1);
    QCOMPARE(p.chosen->name, std::string("Quake"));
    QCOMPARE(p.chosen->launcher, Launcher::kLutris);
    QVERIFY(!p.dialog.isVisible());
  }

  void cancelChoosesNothing() {
    Picker p([] { return ThreeGames(); });
    p.OpenAndWait();
    // Escape in the filter rejects the dialog, so no GameChosen is emitted.
    QTest::keyClick(p.Filter(), Qt::Key_Escape);
    QVERIFY(!p.dialog.isVisible());
    QCOMPARE(p.choices, 0);
  }

  // Enter on the button with the focus presses it; in the filter or the list, Choose.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("choices");
    QTest::newRow("Cancel") << "cancelButton" << 0;
    QTest::newRow("Choose") << "chooseButton" << 1;
    // Focus in the list acts like the Choose button, and row 0 is current after the search.
    QTest::newRow("the list") << "gamesView" << 1;
  }
  void enterPressesTheFocusedButton() {
    QFETCH(QString, focused);
    QFETCH(int, choices);
    Picker p([] { return ThreeGames(); });
    p.OpenAndWait();
    // The window must be active, or setFocus would not make the target QApplication's focus
    // widget.
    QVERIFY(QTest::qWaitForWindowActive(&p.dialog));
    auto* target = p.Get<QWidget>(qPrintable(focused));
    target->setFocus(Qt::TabFocusReason);
    QCOMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!p.dialog.isVisible());
    QCOMPARE(p.choices, choices);
  }

  // Each error names its launcher, path and reason, one per line, in the order pushed. The games
  // found alongside are still listed.
  void unreadableFilesAreNamedTheOtherGamesListed() {
    Picker p([] {
      InstalledGames found = ThreeGames();
      found.errors.push_back(
          {Launcher::kLutris, "/home/u/.local/share/lutris/pga.db", "file is not a database"});
      found.errors.push_back(
          {Launcher::kHeroic, "/home/u/.config/heroic/gog_store/installed.json", "cut short"});
      return found;
    });
    p.OpenAndWait();
    QCOMPARE(p.Rows().size(), 3);
    QVERIFY(p.Get<QLabel>("errorsLabel")->isVisibleTo(&p.dialog));
    QCOMPARE(p.dialog.ErrorsText(),
             QStringLiteral("Lutris: /home/u/.local/share/lutris/pga.db could not be read: file "
                            "is not a database\nHeroic: /home/u/.config/heroic/gog_store/"
                            "installed.json could not be read: cut short"));
  }

  void nothingFoundOrNoSearchPossible_data() {
    QTest::addColumn<bool>("throws");
    QTest::addColumn<QString>("status");
    // An empty InstalledGames result names the launchers that were searched. A throwing finder
    // shows the exception's message after a fixed prefix.
    QTest::newRow("no launcher installed")
        << false << "No games of Steam, Lutris or Heroic were found.";
    QTest::newRow("the finder fails")
        << true << "The installed games could not be looked for: out of file handles";
  }
  void nothingFoundOrNoSearchPossible() {
    QFETCH(bool, throws);
    QFETCH(QString, status);
    // The explicit return type lets the throwing branch and the empty {} result share one lambda.
    Picker p([throws]() -> InstalledGames {
      if (throws) throw std::runtime_error("out of file handles");
      return {};
    });
    p.OpenAndWait();
    // QTRY_COMPARE gives the status text time to settle after the search ends.
    QTRY_COMPARE(p.dialog.StatusText(), status);
    QVERIFY(p.Rows().isEmpty());
    QVERIFY(!p.Choose()->isEnabled());
  }

  void eachOpeningLooksAgain() {
    // Counts finder calls. From the second call on, a Heroic game without an executable is added,
    // so a fresh search shows four rows instead of three.
    int searches = 0;
    Picker p([&searches] {
      ++searches;
      InstalledGames found = ThreeGames();
      if (searches > 1) found.games.push_back(Game(Launcher::kHeroic, "Zeta", ""));
      return found;
    });
    p.OpenAndWait();
    QTRY_COMPARE(p.Rows().size(), 3);
    QTest::keyClicks(p.Filter(), QStringLiteral("quake"));
    // The filter still holds "quake" here. The reopening must search again and clear it, or only
    // one row would show.
    p.dialog.reject();
    p.OpenAndWait();
    QCOMPARE(searches, 2);
    QVERIFY(p.Filter()->text().isEmpty());
    QTRY_COMPARE(p.Rows().size(), 4);
    QCOMPARE(p.Rows().back(), QStringLiteral("Zeta (Heroic)"));
  }
};

QTEST_MAIN(InstalledGamesTest)
#include "InstalledGames_qtest.moc"
