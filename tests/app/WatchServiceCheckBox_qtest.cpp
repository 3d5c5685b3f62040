// "Keep watching when Kestrello is closed" in the main window's Settings box: where it sits,
// what a tick and an untick ask of the session's service, how the log tells the outcome, and
// the state it shows: the service's, asked again when the window shows or is activated, and
// greyed with the reason where the service cannot be had.
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <memory>

#include "app/AppTestFiles.h"
#include "app/MainWindow.h"
#include "support/RecordingDialogs.h"
#include "support/RecordingWatchService.h"

using namespace kestrello;
using namespace kestrello::testing;

using State = WatchServiceStatus::State;

class WatchServiceCheckBoxTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;
  std::string data_;
  std::shared_ptr<WatchServiceRecord> service_;

  MainWindowOptions Options() const {
    MainWindowOptions options;
    options.dataFolder = data_;
    options.trayAvailable = [] { return false; };
    options.watchService = [service = service_] {
      return std::make_unique<RecordingWatchService>(service);
    };
    return options;
  }
  static QCheckBox* Box(MainWindow& window) {
    return window.findChild<QCheckBox*>(QStringLiteral("keepWatching"));
  }
  static QString LogText(MainWindow& window) {
    return window.findChild<QPlainTextEdit*>(QStringLiteral("logView"))->toPlainText();
  }

 private slots:
  void init() {
    data_ = dir_.path().toStdString() + "/data/";
    QDir().mkpath(QString::fromStdString(data_));
    WriteCurrentSettings(data_);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit().constData(), 1);
    service_ = std::make_shared<WatchServiceRecord>();
  }

  void sitsUnderStartWithSessionAndFollowsItInTheTabOrder() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    service_->Answer(State::kDisabled);
    auto* settings = window.findChild<QGroupBox*>(QStringLiteral("settingsBox"));
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    QCheckBox* box = Box(window);
    QVERIFY(settings && session && box);
    QCOMPARE(box->parentWidget(), settings);
    QCOMPARE(box->text(), QStringLiteral("Keep watching when Kestrello is closed"));
    QVERIFY(box->isVisible());
    QVERIFY(box->isEnabled());
    QCOMPARE(box->x(), session->x());
    QVERIFY(box->y() >= session->geometry().bottom());
    // Whole inside the box, in the left half: the right half shows a running pass's progress.
    QVERIFY(settings->contentsRect().contains(box->geometry()));
    QVERIFY(box->geometry().right() < 296);
    QVERIFY(box->fontMetrics().horizontalAdvance(box->text()) + 22 <= box->width());
    QCOMPARE(box->font().pixelSize(), session->font().pixelSize());
    // The boxes around still meet without overlapping.
    auto* log = window.findChild<QGroupBox*>(QStringLiteral("logBox"));
    auto* support = window.findChild<QGroupBox*>(QStringLiteral("supportBox"));
    QVERIFY(log->geometry().bottom() < settings->y());
    QVERIFY(settings->geometry().bottom() < support->y());
    QCOMPARE(window.size(), QSize(599, 573));
    QCOMPARE(session->nextInFocusChain(), box);
  }

  void showsTheServicesStateAskedAgainWhenTheWindowComesBack() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QCheckBox* box = Box(window);
    QCOMPARE(service_->queriesAsked, 1);  // the window showed
    QVERIFY(!box->isEnabled());           // until systemd has answered
    service_->Answer(State::kEnabled);
    QVERIFY(box->isChecked());
    QVERIFY(box->isEnabled());

    window.hide();  // to the tray and back
    window.show();
    QCOMPARE(service_->queriesAsked, 2);
    service_->Answer(State::kDisabled);  // disabled by hand meanwhile
    QVERIFY(!box->isChecked());

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    QCOMPARE(service_->queriesAsked, 3);
    // A question already out is not asked twice.
    QCoreApplication::sendEvent(&window, &activate);
    QCOMPARE(service_->queriesAsked, 3);
    const QString why =
        QStringLiteral("systemctl --user: Failed to connect to bus: No medium found");
    service_->Answer({State::kUnavailable, why});
    QVERIFY(!box->isEnabled());
    QVERIFY(!box->isChecked());
    QCOMPARE(box->toolTip(), why);
    QVERIFY(service_->changesAsked.empty());
  }

  void tickingEnablesUntickingDisablesAndTheLogSaysHowItWent() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QCheckBox* box = Box(window);
    service_->Answer(State::kDisabled);

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(service_->changesAsked, std::vector<bool>{true});
    QVERIFY(box->isChecked());
    QVERIFY(!box->isEnabled());  // until systemctl is done
    service_->AnswerChange({true, {}});
    QVERIFY(
        LogText(window).contains(QStringLiteral("kestrello-watch.service enabled and started")));
    QCOMPARE(service_->queries.size(), size_t(1));  // what systemd has now
    service_->Answer(State::kEnabled);
    QVERIFY(box->isChecked() && box->isEnabled());

    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(service_->changesAsked, (std::vector<bool>{true, false}));
    service_->AnswerChange({false, QStringLiteral("Failed to disable unit: Access denied")});
    QVERIFY2(LogText(window).contains(QStringLiteral(
                 "kestrello-watch.service could not be disabled: Failed to disable unit: "
                 "Access denied")),
             qPrintable(LogText(window)));
    // The box shows what systemd really has, not the click.
    service_->Answer(State::kEnabled);
    QVERIFY(box->isChecked());
    QVERIFY(box->isEnabled());
    QVERIFY(dialogs.messages.empty());
  }

  // A question asked before a tick may be answered after it, with the state before it.
  void anAnswerFromBeforeAChangeIsNotShown() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    QCheckBox* box = Box(window);
    service_->Answer(State::kDisabled);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    QCOMPARE(service_->queries.size(), size_t(1));

    QTest::mouseClick(box, Qt::LeftButton);  // the box is enabled: the answer above is stale
    service_->Answer(State::kDisabled);
    QVERIFY(box->isChecked());
    QVERIFY(!box->isEnabled());
    service_->AnswerChange({true, {}});
    service_->Answer(State::kEnabled);
    QVERIFY(box->isChecked());
    QVERIFY(box->isEnabled());
  }
};

QTEST_MAIN(WatchServiceCheckBoxTest)
#include "WatchServiceCheckBox_qtest.moc"
