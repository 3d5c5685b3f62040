// The mask help window: its exact text, read-only but selectable, reopened at will.
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextBlock>
#include <QTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include "editor/MaskHelpDialog.h"

using namespace kestrello;

// Checks the help window's text line by line, its fit under each font, read-only behaviour, and
// closing by button or Enter.
class MaskHelpTest : public QObject {
  Q_OBJECT
 private slots:
  void textLineByLine() {
    MaskHelpDialog help;
    auto* helpText = help.findChild<QTextEdit*>(QStringLiteral("helpText"));
    QVERIFY(helpText);
    // Each line of the document becomes one entry. The list is compared both to HelpLines(), so
    // the shown text and that list agree, and to the literal lines below.
    const QStringList lines = helpText->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 25);
    QCOMPARE(lines, MaskHelpDialog::HelpLines());
    QCOMPARE(lines[0], QStringLiteral("You can use a combination of the following masks:"));
    QCOMPARE(lines[2], QStringLiteral("%dd%    : shows day as number.  "));
    QCOMPARE(lines[6], QStringLiteral("%nn% : shows minutes as number . "));
    QCOMPARE(lines[9], QStringLiteral("'%month% : shows month name. "));
    QCOMPARE(
        lines[15],
        QStringLiteral(
            "You can add backslaches (\\) to create directories. if u don't place a backslash at"));
    // A slash works like the backslash.
    QCOMPARE(lines[17], QStringLiteral("A slash (/) works just like a backslash: %yyyy%/%mm%/ "
                                       "makes the same folders."));
    QCOMPARE(lines[21], QStringLiteral("This will prevent converted screenshots from being "
                                       "overwritten. Use a mask with the "));
    QCOMPARE(lines[24],
             QStringLiteral("If u need more help with the masks feel free to email me."));
    QCOMPARE(lines[11], QStringLiteral("%game%  : shows the game's name (in Steam's folder of all "
                                       "games: each one's). "));
    // The expected number of trailing spaces for each line, with index i for line i+1. For
    // example, lines[2] ends "number.  ", which is 2 spaces, matching trailing[2].
    const int trailing[25] = {0, 0, 2, 2, 1, 2, 1, 2, 2, 1, 1, 1, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 25; ++i) {
      int n = 0;
      while (n < lines[i].size() && lines[i][lines[i].size() - 1 - n] == QLatin1Char(' ')) ++n;
      // Empty lines are not checked. On failure, the message gives the 1-based line number.
      QVERIFY2(lines[i].isEmpty() || n == trailing[i], qPrintable(QString::number(i + 1)));
    }
    // Every paragraph, including the empty ones, must be centred.
    for (QTextBlock b = helpText->document()->begin(); b.isValid(); b = b.next())
      QVERIFY(b.blockFormat().alignment() & Qt::AlignHCenter);
  }

  // The test runs with DejaVu as the only fonts, as on desktops that cut the last lines
  // once; every face must show all 25.
  void everyLineReadableWithAnyFace_data() {
    QTest::addColumn<QString>("face");
    // An empty face leaves the dialog's font untouched.
    QTest::newRow("the window's own") << QString();
    for (const char* face : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"})
      QTest::newRow(face) << QString::fromLatin1(face);
  }
  void everyLineReadableWithAnyFace() {
    QFETCH(QString, face);
    MaskHelpDialog help;
    if (!face.isEmpty()) help.setFont(QFont(face));
    help.show();
    QVERIFY(QTest::qWaitForWindowExposed(&help));
    auto* helpText = help.findChild<QTextEdit*>(QStringLiteral("helpText"));
    QTextDocument* document = helpText->document();
    // All of it on show, or a scroll bar to reach the rest; never text beside the window.
    const bool fits = document->size().height() <= helpText->viewport()->height();
    QVERIFY2(fits || helpText->verticalScrollBar()->isVisible(), qPrintable(face));
    // A horizontal maximum of 0 means no line is wider than the view; the lines wrap instead.
    QCOMPARE(helpText->horizontalScrollBar()->maximum(), 0);
  }

  void readOnlySelectableAndReopenable() {
    MaskHelpDialog help;
    QCOMPARE(help.windowTitle(), QStringLiteral("File/Dir mask help"));
    // The window size and the Close button's rectangle are fixed values.
    QCOMPARE(help.size(), QSize(434, 365));
    auto* helpText = help.findChild<QTextEdit*>(QStringLiteral("helpText"));
    auto* close = help.findChild<QPushButton*>(QStringLiteral("closeButton"));
    QVERIFY(helpText && close);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QCOMPARE(close->geometry(), QRect(176, 336, 75, 25));
    QVERIFY(helpText->isReadOnly());
    QVERIFY(helpText->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QString text = helpText->toPlainText();
    // Two rounds show that the same dialog object can be shown again after Close hid it.
    for (int round = 0; round < 2; ++round) {
      help.show();
      helpText->setFocus();
      // Typing and Delete must leave the text unchanged, which holds because the edit is
      // read-only.
      QTest::keyClicks(helpText, QStringLiteral("typed"));
      QTest::keyClick(helpText, Qt::Key_Delete);
      QCOMPARE(helpText->toPlainText(), text);
      helpText->selectAll();
      // selectedText() turns paragraph breaks into single separator characters, so the length
      // still equals the plain text's length.
      QCOMPARE(helpText->textCursor().selectedText().size(), text.size());
      QTest::mouseClick(close, Qt::LeftButton);
      QVERIFY(!help.isVisible());
    }
  }

  // Enter on the focused Close closes, as a click does.
  void enterOnCloseCloses() {
    MaskHelpDialog help;
    help.show();
    QVERIFY(QTest::qWaitForWindowActive(&help));
    auto* close = help.findChild<QPushButton*>(QStringLiteral("closeButton"));
    close->setFocus(Qt::TabFocusReason);
    // Enter goes to whatever has focus, which must be Close at this point.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(!help.isVisible());
  }
};

// Only the DejaVu faces, where the system has them: what a desktop without the narrow
// fonts offers.
int main(int argc, char** argv) {
  // The standard Debian-style DejaVu directory. If it is absent, the system's fonts are used
  // unchanged.
  const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu");
  // Holds the generated fonts.conf and the font cache. It lives until main returns, after every
  // test has run.
  QTemporaryDir fonts;
  if (QFileInfo(dejavu).isDir()) {
    // This config lists only the DejaVu directory as a font directory, while the system's conf.d
    // rules are still included.
    const QString conf = fonts.path() + QStringLiteral("/fonts.conf");
    QFile file(conf);
    if (file.open(QIODevice::WriteOnly)) {
      // The system's rules still apply: a sans-serif family asked for gets DejaVu Sans.
      file.write(QStringLiteral("<?xml version=\"1.0\"?>\n<fontconfig><dir>%1</dir>"
                                "<include ignore_missing=\"yes\">/etc/fonts/conf.d</include>"
                                "<cachedir>%2/cache</cachedir></fontconfig>\n")
                     .arg(dejavu, fonts.path())
                     .toUtf8());
      file.close();
      // Set before QApplication is built so that fontconfig reads this file instead of the
      // default. If the write fails, the variable is never set.
      qputenv("FONTCONFIG_FILE", QFile::encodeName(conf));
    }
  }
  QApplication app(argc, argv);
  MaskHelpTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "MaskHelp_qtest.moc"
