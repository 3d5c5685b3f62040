// The error report: the full-stop rule and the application object that catches what
// escapes an event handler.
#include <stdexcept>

#include <QtTest>

#include "app/ErrorReport.h"

#include "support/RecordingDialogs.h"

using namespace kestrello;

namespace {

// A target whose handler throws for QEvent::User, so the exception leaves event delivery itself;
// every other event goes on to QObject::event as usual.
class Throwing : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Disk full");
    return QObject::event(e);
  }
};

}  // namespace

class ErrorReportTest : public QObject {
  Q_OBJECT
 private slots:
  // The rows fix where ErrorBoxText adds a full stop: after a letter (a non-ASCII one too), a
  // digit or '/', but not after '.', '!' or ')'. The row names place those characters by code
  // order: '!' and ')' are below '.', and '/' is just above it. Empty text stays empty.
  void fullStopRule_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Disk full"
                            << "Disk full.";
    QTest::newRow("digit") << "I/O error 32"
                           << "I/O error 32.";
    QTest::newRow("already a full stop") << "Done."
                                         << "Done.";
    QTest::newRow("exclamation below it") << "Oops!"
                                          << "Oops!";
    QTest::newRow("closing bracket below it") << "(none)"
                                              << "(none)";
    QTest::newRow("slash just above it") << "a/"
                                         << "a/.";
    QTest::newRow("non-ASCII letter")
        << QString::fromUtf8("Fehlerhafte Datei ä") << QString::fromUtf8("Fehlerhafte Datei ä.");
    QTest::newRow("empty") << ""
                           << "";
  }
  void fullStopRule() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ErrorBoxText(text), shown);
  }

  // postEvent and then processEvents deliver the User event, and Throwing throws. The
  // KestrelloApplication built in main turns the escape into one Stop box with an Ok button.
  // RecordingDialogs records that box instead of showing it, and the text has gone through the
  // full-stop rule: "Disk full" becomes "Disk full.".
  void escapingExceptionIsReportedAndTheLoopGoesOn() {
    RecordingDialogs dialogs;
    Throwing target;
    QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
    QCoreApplication::processEvents();
    QCOMPARE(dialogs.messages.size(), size_t(1));
    QCOMPARE(dialogs.messages[0].caption, QStringLiteral("Kestrello (Beta)"));
    QCOMPARE(dialogs.messages[0].text, QStringLiteral("Disk full."));
    QCOMPARE(dialogs.messages[0].icon, MsgIcon::Stop);
    QCOMPARE(dialogs.messages[0].buttons, MsgButtons::Ok);
    // Later events are still delivered.
    bool ran = false;
    // A queued call made after the exception proves the loop still runs: ran is set only if the
    // lambda is delivered.
    QMetaObject::invokeMethod(
        &target, [&ran] { ran = true; }, Qt::QueuedConnection);
    QCoreApplication::processEvents();
    QVERIFY(ran);
  }
};

// main is written by hand so the object under test is the application object itself; the
// escaping-exception test depends on it being a KestrelloApplication.
int main(int argc, char** argv) {
  KestrelloApplication app(argc, argv);
  ErrorReportTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "ErrorReport_qtest.moc"
