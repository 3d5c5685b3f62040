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
