// The tray icon and the main window's hiding into it, with and without a tray.
#include <QAction>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppTestFiles.h"
#include "app/TrayIcon.h"
#include "app/MainWindow.h"

#include "support/RecordingDialogs.h"

using namespace kestrello;
using namespace kestrello::testing;

namespace {

enum State { S1, S2, S3, Other };

State StateOf(const MainWindow& frm, const TrayIcon& tray) {
  const bool shown = frm.isVisible() && !(frm.windowState() & Qt::WindowMinimized);
  if (shown && !tray.Shown()) return S1;
  if (!frm.isVisible() && tray.Shown()) return S2;
  if (shown && tray.Shown()) return S3;
  return Other;
}

void Minimize(MainWindow& frm) {
  frm.setWindowState(frm.windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
}

QRgb Colour(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8); }

}  // namespace

class TrayTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  bool trayAvailable_ = true;

  std::unique_ptr<MainWindow> Start(bool minimized) {
    const std::string folder = dir_.path().toStdString() + "/";
    WriteCurrentSettings(folder, minimized);
    MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [this] { return trayAvailable_; };
    return std::make_unique<MainWindow>(options);
  }

 private slots:
  void init() { trayAvailable_ = true; }

  void startHiddenThenWalkTheStates() {
    RecordingDialogs dialogs;
    auto frm = Start(true);
    TrayIcon& tray = frm->TrayIconData();
    QCOMPARE(StateOf(*frm, tray), S2);
    QCOMPARE(tray.Tip(), QStringLiteral("Kestrello"));

    struct Step {
      const char* event;
      State to;
    };
    const Step steps[] = {{"show", S3},     {"minimize", S2},    {"show", S3},
                          {"double", S1},   {"minimize", S2},    {"double", S1},
                          {"show", S1}};
    for (const Step& step : steps) {
      const QByteArray event(step.event);
      if (event == "show") frm->findChild<QAction*>(QStringLiteral("Show1"))->trigger();
      if (event == "minimize") Minimize(*frm);
      if (event == "double") tray.OnActivated(QSystemTrayIcon::DoubleClick);
      QCOMPARE(StateOf(*frm, tray), step.to);
      // A window on screen is never left minimized.
      if (frm->isVisible()) QVERIFY(!(frm->windowState() & Qt::WindowMinimized));
    }
    QVERIFY(dialogs.messages.empty());
  }

  void clicksOnTheIcon_data() {
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("restores");
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    // StatusNotifierItem desktops report every click as a trigger.
    QTest::newRow("trigger") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("context") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("middle") << int(QSystemTrayIcon::MiddleClick) << false;
  }
  void clicksOnTheIcon() {
    QFETCH(int, reason);
    QFETCH(bool, restores);
    RecordingDialogs dialogs;
    auto frm = Start(true);
    frm->TrayIconData().OnActivated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), restores ? S1 : S2);
  }

  void trayGoneWhileHiddenShowsTheWindow() {
    RecordingDialogs dialogs;
    auto frm = Start(false);
    Minimize(*frm);
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), S2);
    trayAvailable_ = false;  // the panel crashed
    QTRY_VERIFY_WITH_TIMEOUT(frm->isVisible(), 5000);
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), S1);
  }

  void trayGoneWhileShownChangesNothingElse() {
    RecordingDialogs dialogs;
    auto frm = Start(true);
    frm->findChild<QAction*>(QStringLiteral("Show1"))->trigger();
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), S3);
    trayAvailable_ = false;
    QTRY_VERIFY_WITH_TIMEOUT(!frm->TrayIconData().Shown(), 5000);
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), S1);
  }

  void startShownHasNoIcon() {
    RecordingDialogs dialogs;
    auto frm = Start(false);
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), S1);
  }

  void exitRemovesTheIconAndSetsClosing() {
    RecordingDialogs dialogs;
    auto frm = Start(true);
    frm->findChild<QAction*>(QStringLiteral("Exit1"))->trigger();
    QVERIFY(!frm->TrayIconData().Shown());
    QVERIFY(frm->Closing());  // a pass under way stops after its current file
  }

  void withoutTrayTheWindowMinimizesNormally() {
    trayAvailable_ = false;
    RecordingDialogs dialogs;
    auto frm = Start(true);  // "Start program minimized." with nowhere to hide
    QVERIFY(frm->isVisible());
    QVERIFY(frm->windowState() & Qt::WindowMinimized);
    QVERIFY(!frm->TrayIconData().Shown());

    frm->setWindowState(Qt::WindowNoState);
    Minimize(*frm);
    QVERIFY(frm->isVisible());
    QVERIFY(frm->windowState() & Qt::WindowMinimized);
    QVERIFY(!frm->TrayIconData().Shown());

    // A tray that appears later is used at the next minimize.
    trayAvailable_ = true;
    frm->setWindowState(Qt::WindowNoState);
    Minimize(*frm);
    QCOMPARE(StateOf(*frm, frm->TrayIconData()), S2);
  }

  void convertingTipIsKeptForALaterAdd() {
    TrayIcon tray([] { return true; });
    tray.Fill(QStringLiteral("Kestrello"), QIcon());
    QPixmap red(16, 16);
    red.fill(Qt::red);
    tray.ShowConverting(QIcon(red));  // not shown yet: the record changes
    QVERIFY(!tray.Shown());
    QCOMPARE(tray.Tip(), QStringLiteral("Converting"));
    QVERIFY(tray.Add());
    QCOMPARE(Colour(tray.Icon()), QColor(Qt::red).rgb());
    tray.ShowIdle();
    QVERIFY(tray.Shown());
    QCOMPARE(tray.Tip(), QStringLiteral("Kestrello"));
    QVERIFY(Colour(tray.Icon()) != QColor(Qt::red).rgb());
    tray.Delete();
    QVERIFY(!tray.Shown());
  }

  void noTrayAddShowsNothing() {
    TrayIcon tray([] { return false; });
    QVERIFY(!tray.Add());
    QVERIFY(!tray.Shown());
  }
};

QTEST_MAIN(TrayTest)
#include "Tray_qtest.moc"
