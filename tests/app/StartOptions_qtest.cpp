// kestrello's command line: the autostart entry's --minimized, --help, --version, and
// anything else refused by name.
#include <QtTest>

#include "app/StartOptions.h"

using namespace kestrello;

class StartOptionsTest : public QObject {
  Q_OBJECT
 private slots:
  // Each row gives the arguments, the three expected flags and the expected error text, where an
  // empty error means parsing must succeed. The "both" row shows that flags combine, and "a file"
  // shows that a bare path is refused like any unknown option.
  void parses_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<QString>("error");
    QTest::newRow("none") << QStringList() << false << false << false << QString();
    QTest::newRow("minimized") << QStringList{QStringLiteral("--minimized")} << true << false
                               << false << QString();
    QTest::newRow("help") << QStringList{QStringLiteral("-h")} << false << true << false
                          << QString();
    QTest::newRow("both") << QStringList{QStringLiteral("--minimized"), QStringLiteral("--help")}
                          << true << true << false << QString();
    QTest::newRow("version") << QStringList{QStringLiteral("--version")} << false << false << true
                             << QString();
    QTest::newRow("unknown") << QStringList{QStringLiteral("--hidden")} << false << false << false
                             << QStringLiteral("unknown argument '--hidden'");
    QTest::newRow("a file") << QStringList{QStringLiteral("shot.bmp")} << false << false << false
                            << QStringLiteral("unknown argument 'shot.bmp'");
  }
  void parses() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, minimized);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(QString, error);
    try {
      const StartOptions options = ParseStartOptions(arguments);
      // Reached only when parsing did not throw, so a row that expects an error fails here and
      // prints that error.
      QVERIFY2(error.isEmpty(), qPrintable(error));
      QCOMPARE(options.minimized, minimized);
      QCOMPARE(options.help, help);
      QCOMPARE(options.version, version);
    } catch (const StartOptionsError& e) {
      // A throw on a row that expects success fails here, because the exception text is compared
      // against an empty expected error.
      QCOMPARE(QString::fromUtf8(e.what()), error);
    }
  }
};

QTEST_GUILESS_MAIN(StartOptionsTest)
#include "StartOptions_qtest.moc"
