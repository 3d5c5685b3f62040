// The main window on a screen smaller than its layout (1024x768 at a 1.5 scale leaves
// 683x512): the window fits the screen's free area with its title bar on it and scrolls the
// layout; where the layout fits, the window is the layout's size, as it always was.
#include <QApplication>
#include <QGroupBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "app/AppTestFiles.h"
#include "app/MainWindow.h"
#include "app/ScreenFit.h"
#include "support/RecordingDialogs.h"

using namespace kestrello;
using namespace kestrello::testing;

class WindowFitTest : public QObject {
  Q_OBJECT
 private slots:
  void sizeAndPlace_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("framePosition");
    const QMargins openbox(1, 22, 1, 1);
    QTest::newRow("fits") << QRect(0, 0, 1920, 1050) << openbox << QSize(599, 573)
                          << QPoint(659, 227);
    // The scroll bar beside the layout, so no other is needed below it.
    QTest::newRow("1024x768 at 1.5, a panel on top")
        << QRect(0, 20, 683, 492) << openbox << QSize(614, 469) << QPoint(33, 20);
    QTest::newRow("1366x768 at 1.25")
        << QRect(0, 0, 1093, 614) << openbox << QSize(599, 573) << QPoint(246, 9);
    QTest::newRow("narrow and low")
        << QRect(100, 50, 500, 400) << openbox << QSize(498, 377) << QPoint(100, 50);
    QTest::newRow("second screen")
        << QRect(1920, 0, 800, 600) << QMargins() << QSize(599, 573) << QPoint(2020, 13);
  }
  void sizeAndPlace() {
    QFETCH(QRect, available);
    QFETCH(QMargins, frame);
    QFETCH(QSize, size);
    QFETCH(QPoint, framePosition);
    const QSize fitted = FittedWindowSize({599, 573}, available, frame, 15);
    QCOMPARE(fitted, size);
    const QPoint at = FittedFramePosition(fitted, available, frame);
    QCOMPARE(at, framePosition);
    // The whole frame, title bar included, lies in the free area.
    QVERIFY(available.contains(QRect(at, fitted.grownBy(frame))));
  }

  // X11 tells the free area beside the panels; Wayland tells only the whole output, so
  // room for panels is left there, unless the compositor did tell.
  void usableArea_data() {
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<bool>("told");
    QTest::addColumn<QRect>("usable");
    const QRect scaled(0, 0, 683, 512);  // 1024x768 at 1.5
    QTest::newRow("X11, a top bar")
        << scaled << QRect(0, 32, 683, 480) << true << QRect(0, 32, 683, 480);
    QTest::newRow("X11, no panel") << scaled << scaled << true << scaled;
    QTest::newRow("Wayland") << scaled << scaled << false << QRect(0, 0, 683, 464);
    QTest::newRow("Wayland, area told")
        << scaled << QRect(0, 0, 683, 468) << false << QRect(0, 0, 683, 468);
    QTest::newRow("Wayland, a tiny output")
        << QRect(0, 0, 320, 160) << QRect(0, 0, 320, 160) << false << QRect(0, 0, 320, 120);
  }
  void usableArea() {
    QFETCH(QRect, screen);
    QFETCH(QRect, available);
    QFETCH(bool, told);
    QFETCH(QRect, usable);
    QCOMPARE(UsableArea(screen, available, told), usable);
  }

  // 1024x768 at a 1.5 scale on Wayland with a panel of 32 pixels, at the top or at the
  // bottom: the whole frame fits beside it, and the layout scrolls.
  void waylandWindowMissesAPanel_data() {
    QTest::addColumn<QMargins>("frame");
    QTest::newRow("Qt's own decorations") << QMargins(5, 30, 5, 5);
    QTest::newRow("the compositor's, untold") << LikelyWindowFrame();
  }
  void waylandWindowMissesAPanel() {
    QFETCH(QMargins, frame);
    const QRect output(0, 0, 683, 512);
    const QRect usable = UsableArea(output, output, false).adjusted(1, 1, -1, -1);
    const QSize window = FittedWindowSize({599, 573}, usable, frame, 15);
    QVERIFY(window.height() < 573);
    QVERIFY(window.height() + frame.top() + frame.bottom() <= output.height() - 32);
  }

  // Here the offscreen screen of 800x600 at a 1.5 scale: 533x400 to place it in.
  void theWindowFitsAScaledScreen() {
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    WriteCurrentSettings(folder);
    RecordingDialogs dialogs;
    MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [] { return false; };
    MainWindow window(options);
    QVERIFY(window.isVisible());
    const QRect available = window.screen()->availableGeometry();
    QVERIFY2(available.height() < 573, "the screen is to be smaller than the layout");
    QVERIFY2(available.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4 in %5x%6")
                            .arg(window.frameGeometry().x())
                            .arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width())
                            .arg(window.frameGeometry().height())
                            .arg(available.width())
                            .arg(available.height())));
    // As much as fits, less a pixel at each edge kept against rounding.
    QCOMPARE(window.frameGeometry().height(), available.height() - 2);
    // The layout itself is unchanged, and its lower part is reached by scrolling.
    auto* scroll = window.findChild<QScrollArea*>(QStringLiteral("windowScroll"));
    QCOMPARE(scroll->widget()->size(), QSize(599, 573));
    QCOMPARE(window.findChild<QGroupBox*>(QStringLiteral("supportBox"))->geometry(),
             QRect(1, 488, 592, 81));
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    QVERIFY(window.maximumHeight() <= available.height());
    QVERIFY(dialogs.messages.empty());
  }
};

int main(int argc, char** argv) {
  qputenv("QT_SCALE_FACTOR", "1.5");
  QApplication app(argc, argv);
  WindowFitTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WindowFit_qtest.moc"
