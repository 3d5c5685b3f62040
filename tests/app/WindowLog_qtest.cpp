// The log: each line in the window's log view and in the history file, with the same time
// prefix; a history file that cannot be written is said once and stops nothing.
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "app/AppTestFiles.h"
#include "app/WindowLog.h"

using namespace kestrello;
using namespace kestrello::testing;

// Each test gives WindowLog a plain text view, the Noon clock and the dotted regional settings, so
// every time prefix is known in advance.
class WindowLogTest : public QObject {
  Q_OBJECT

  static LocalTime Noon() {
    LocalTime t;
    // The comma operator sets all five fields in one statement; WindowLog receives Noon itself as
    // the clock, so every line it writes is stamped 17.12.2026 12:05.
    t.Year = 2026, t.Month = 12, t.Day = 17, t.Hour = 12, t.Minute = 5;
    return t;
  }
  static RegionalSettings Dots() {
    RegionalSettings r = RegionalSettings::English();
    // Only the separator changes from the English settings; the expected "17.12.2026" prefixes
    // show that the log's date follows it.
    r.DateSeparator = ".";
    return r;
  }

 private slots:
  void linesGoToTheWindowAndTheHistory() {
    QTemporaryDir dir;
    // The state/kestrello folders do not exist yet in the fresh temporary folder, so this test
    // also expects writing to create them.
    HistoryFile history(dir.path().toStdString() + "/state/kestrello/kestrello.log");
    QPlainTextEdit view;
    WindowLog log(&view, Dots(), Noon, &history);
    log.Log("Game Doom 3: started.");
    log.Log("Game Doom 3: ended ... automatic converting starts.");
    const QString expected = QStringLiteral(
        "- 17.12.2026 12:05 - Game Doom 3: started.\n"
        "- 17.12.2026 12:05 - Game Doom 3: ended ... automatic converting starts.");
    QCOMPARE(view.toPlainText(), expected);
    // The view holds the lines with no trailing newline, while the history file ends each line
    // with '\n'.
    QCOMPARE(QString::fromStdString(ReadText(history.Path())), expected + QLatin1Char('\n'));
  }

  void aHistoryThatCannotBeWrittenIsSaidOnce() {
    QTemporaryDir dir;
    const std::string blocked = dir.path().toStdString() + "/state";
    // A plain file named "state" sits where the history's folder must be created, so every write
    // fails until it is removed.
    WriteText(blocked, "a file where the folder should be");
    HistoryFile history(blocked + "/kestrello.log");
    QPlainTextEdit view;
    WindowLog log(&view, Dots(), Noon, &history);
    log.Log("one");
    log.Log("two");
    const QString said =
        QStringLiteral(
            "- 17.12.2026 12:05 - The history is not kept: Unable to write to %1/kestrello.log: "
            "Unable to create the folder %1: a file of that name is in the way")
            .arg(QString::fromStdString(blocked));
    // The failure is reported once, with its own time prefix, after "one"; logging "two" while the
    // folder is still blocked adds nothing but the line itself.
    QCOMPARE(view.toPlainText().split(QLatin1Char('\n')),
             QStringList({QStringLiteral("- 17.12.2026 12:05 - one"), said,
                          QStringLiteral("- 17.12.2026 12:05 - two")}));

    // Working again, then failing again: said again.
    std::filesystem::remove(blocked);
    // With the blocking file gone the write succeeds; the history holds only "three", because
    // "one" and "two" were never written.
    log.Log("three");
    QCOMPARE(QString::fromStdString(ReadText(history.Path())),
             QStringLiteral("- 17.12.2026 12:05 - three\n"));
    std::filesystem::remove_all(blocked);
    // remove_all takes away the folder that "three" created before a file blocks the path again;
    // "four" then repeats the failure, so a success resets the once-only report.
    WriteText(blocked, "in the way again");
    log.Log("four");
    QCOMPARE(view.toPlainText().split(QLatin1Char('\n')),
             QStringList({QStringLiteral("- 17.12.2026 12:05 - one"), said,
                          QStringLiteral("- 17.12.2026 12:05 - two"),
                          QStringLiteral("- 17.12.2026 12:05 - three"),
                          QStringLiteral("- 17.12.2026 12:05 - four"), said}));
  }
};

QTEST_MAIN(WindowLogTest)
#include "WindowLog_qtest.moc"
