// The tray icon and the main window's hiding into it, with and without a tray.
#include <QAction>
#include <QCheckBox>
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

State StateOf(const MainWindow& window, const TrayIcon& tray) {
  const bool shown = window.isVisible() && !(window.windowState() & Qt::WindowMinimized);
  if (shown && !tray.Shown()) return S1;
  if (!window.isVisible() && tray.Shown()) return S2;
  if (shown && tray.Shown()) return S3;
  return Other;
}

void Minimize(MainWindow& window) {
  window.setWindowState(window.windowState() | Qt::WindowMinimized);
  QCoreApplication::processEvents();
}

QRgb Colour(const QIcon& icon) { return icon.pixmap(16, 16).toImage().pixel(8, 8); }

}  // namespace

class TrayTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  bool trayAvailable_ = true;

  std::unique_ptr<MainWindow> Start(bool minimized, bool startHidden = false,
                                    bool minimizedUnseen = false) {
    const std::string folder = dir_.path().toStdString() + "/";
    WriteCurrentSettings(folder, minimized);
    MainWindowOptions options;
    options.dataFolder = folder;
    options.startHidden = startHidden;
    options.minimizedUnseen = minimizedUnseen;
    options.trayAvailable = [this] { return trayAvailable_; };
    return std::make_unique<MainWindow>(options);
  }

 private slots:
  void init() { trayAvailable_ = true; }

  void startHiddenThenWalkTheStates() {
    RecordingDialogs dialogs;
    auto window = Start(true);
    TrayIcon& tray = window->Tray();
    QCOMPARE(StateOf(*window, tray), S2);
    QCOMPARE(tray.Tip(), QStringLiteral("Kestrello"));

    struct Step {
      const char* event;
      State to;
    };
    const Step steps[] = {{"show", S3},     {"minimize", S2}, {"show", S3}, {"double", S1},
                          {"minimize", S2}, {"double", S1},   {"show", S1}};
    for (const Step& step : steps) {
      const QByteArray event(step.event);
      if (event == "show") window->findChild<QAction*>(QStringLiteral("showAction"))->trigger();
      if (event == "minimize") Minimize(*window);
      if (event == "double") tray.OnActivated(QSystemTrayIcon::DoubleClick);
      QCOMPARE(StateOf(*window, tray), step.to);
      // A window on screen is never left minimized.
      if (window->isVisible()) QVERIFY(!(window->windowState() & Qt::WindowMinimized));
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
    auto window = Start(true);
    window->Tray().OnActivated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(StateOf(*window, window->Tray()), restores ? S1 : S2);
  }

  void trayGoneWhileHiddenShowsTheWindow() {
    RecordingDialogs dialogs;
    auto window = Start(false);
    Minimize(*window);
    QCOMPARE(StateOf(*window, window->Tray()), S2);
    trayAvailable_ = false;  // the panel crashed
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 5000);
    QCOMPARE(StateOf(*window, window->Tray()), S1);
  }

  void trayGoneWhileShownChangesNothingElse() {
    RecordingDialogs dialogs;
    auto window = Start(true);
    window->findChild<QAction*>(QStringLiteral("showAction"))->trigger();
    QCOMPARE(StateOf(*window, window->Tray()), S3);
    trayAvailable_ = false;
    QTRY_VERIFY_WITH_TIMEOUT(!window->Tray().Shown(), 5000);
    QCOMPARE(StateOf(*window, window->Tray()), S1);
  }

  void startShownHasNoIcon() {
    RecordingDialogs dialogs;
    auto window = Start(false);
    QCOMPARE(StateOf(*window, window->Tray()), S1);
  }

  // The autostart entry's --minimized: hidden whatever "Start program minimized." says,
  // which keeps its own value for the next start.
  void startHiddenByTheOptionWhateverTheSetting() {
    RecordingDialogs dialogs;
    auto window = Start(false, true);
    QCOMPARE(StateOf(*window, window->Tray()), S2);
    QVERIFY(!window->findChild<QCheckBox*>(QStringLiteral("startMinimized"))->isChecked());

    // Nowhere to hide: the window as usual, never a minimized one that a desktop without
    // a task bar could not give back.
    trayAvailable_ = false;
    auto noTray = Start(false, true);
    QCOMPARE(StateOf(*noTray, noTray->Tray()), S1);
    QVERIFY(dialogs.messages.empty());
  }

  void exitRemovesTheIconAndSetsClosing() {
    RecordingDialogs dialogs;
    auto window = Start(true);
    window->findChild<QAction*>(QStringLiteral("exitAction"))->trigger();
    QVERIFY(!window->Tray().Shown());
    QVERIFY(window->Closing());  // a pass under way stops after its current file
  }

  void withoutTrayTheWindowMinimizesNormally() {
    trayAvailable_ = false;
    RecordingDialogs dialogs;
    auto window = Start(true);  // "Start program minimized." with nowhere to hide
    QCOMPARE(StateOf(*window, window->Tray()), S1);

    Minimize(*window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState() & Qt::WindowMinimized);
    QVERIFY(!window->Tray().Shown());

    // A tray that appears later is used at the next minimize.
    trayAvailable_ = true;
    window->setWindowState(Qt::WindowNoState);
    Minimize(*window);
    QCOMPARE(StateOf(*window, window->Tray()), S2);
  }

  // Where the window system can minimize the window without a word (Wayland), the icon
  // stays while a tray is there: it is the way back. Otherwise the states are as ever.
  void minimizedUnseenKeepsTheIcon() {
    RecordingDialogs dialogs;
    auto window = Start(false, false, true);
    QCOMPARE(StateOf(*window, window->Tray()), S3);
    Minimize(*window);
    QCOMPARE(StateOf(*window, window->Tray()), S2);
    window->Tray().OnActivated(QSystemTrayIcon::Trigger);
    QCOMPARE(StateOf(*window, window->Tray()), S3);
    // "Show" on a window that may be minimized unseen shows it anew.
    window->findChild<QAction*>(QStringLiteral("showAction"))->trigger();
    QCOMPARE(StateOf(*window, window->Tray()), S3);

    // A tray that comes later gets the icon at once.
    trayAvailable_ = false;
    auto late = Start(false, false, true);
    QCOMPARE(StateOf(*late, late->Tray()), S1);
    trayAvailable_ = true;
    emit late->Tray().AvailabilityChanged();
    QCOMPARE(StateOf(*late, late->Tray()), S3);
    QVERIFY(dialogs.messages.empty());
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
