// The mask help window: its exact text, read-only but selectable, reopened at will.
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include "editor/MaskHelpDialog.h"

using namespace kestrello;

class MaskHelpTest : public QObject {
  Q_OBJECT
 private slots:
  void textLineByLine() {
    MaskHelpDialog help;
    auto* memo = help.findChild<QTextEdit*>(QStringLiteral("Memo1"));
    QVERIFY(memo);
    const QStringList lines = memo->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 23);
    QCOMPARE(lines, MaskHelpDialog::HelpLines());
    QCOMPARE(lines[0], QStringLiteral("You can use a combination of the following masks:"));
    QCOMPARE(lines[2], QStringLiteral("%dd%    : shows day as number.  "));
    QCOMPARE(lines[6], QStringLiteral("%nn% : shows minutes as number . "));
    QCOMPARE(lines[9], QStringLiteral("'%month% : shows month name. "));
    QCOMPARE(lines[14], QStringLiteral("You can add backslaches (\\) to create directories. if u don't place a backslash at"));
    QCOMPARE(lines[19], QStringLiteral("This will prevent converted screenshots from being overwritten. Use a mask with the "));
    QCOMPARE(lines[22], QStringLiteral("If u need more help with the masks feel free to email me."));
    const int trailing[23] = {0, 0, 2, 2, 1, 2, 1, 2, 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 23; ++i) {
      int n = 0;
      while (n < lines[i].size() && lines[i][lines[i].size() - 1 - n] == QLatin1Char(' ')) ++n;
      QVERIFY2(lines[i].isEmpty() || n == trailing[i], qPrintable(QString::number(i + 1)));
    }
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next())
      QVERIFY(b.blockFormat().alignment() & Qt::AlignHCenter);
  }

  void readOnlySelectableAndReopenable() {
    MaskHelpDialog help;
    QCOMPARE(help.windowTitle(), QStringLiteral("File/Dir mask help"));
    QCOMPARE(help.size(), QSize(434, 365));
    auto* memo = help.findChild<QTextEdit*>(QStringLiteral("Memo1"));
    auto* close = help.findChild<QPushButton*>(QStringLiteral("Butclose"));
    QVERIFY(memo && close);
    QCOMPARE(close->text(), QStringLiteral("Close"));
    QCOMPARE(close->geometry(), QRect(176, 336, 75, 25));
    QVERIFY(memo->isReadOnly());
    QVERIFY(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QString text = memo->toPlainText();
    for (int round = 0; round < 2; ++round) {
      help.show();
      memo->setFocus();
      QTest::keyClicks(memo, QStringLiteral("typed"));
      QTest::keyClick(memo, Qt::Key_Delete);
      QCOMPARE(memo->toPlainText(), text);
      memo->selectAll();
      QCOMPARE(memo->textCursor().selectedText().size(), text.size());
      QTest::mouseClick(close, Qt::LeftButton);
      QVERIFY(!help.isVisible());
    }
  }
};

QTEST_MAIN(MaskHelpTest)
#include "MaskHelp_qtest.moc"
