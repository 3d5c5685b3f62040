// The profile editor's fixed layout under a style whose check boxes take more room (dark
// Adwaita, larger letters): the captions beside fields are shown whole, and where they fit
// nothing moves.
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QSpinBox>
#include <QtTest>

#include "editor/ProfileEditorDialog.h"

using namespace kestrello;

namespace {

// Check boxes of a given size: the indicator's width and the space before the caption.
class BoxStyle : public QProxyStyle {
 public:
  BoxStyle(int indicator, int spacing) : indicator_(indicator), spacing_(spacing) {}
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_IndicatorWidth) return indicator_;
    if (metric == PM_CheckBoxLabelSpacing) return spacing_;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  int indicator_, spacing_;
};

template <typename T>
T* Find(const QWidget& dialog, const char* name) {
  T* widget = dialog.findChild<T*>(QLatin1String(name));
  if (!widget) qFatal("no widget %s", name);
  return widget;
}

}  // namespace

class EditorFitTest : public QObject {
  Q_OBJECT
 private slots:
  void captionsBesideFieldsAreWhole_data() {
    QTest::addColumn<int>("indicator");
    QTest::addColumn<int>("spacing");
    QTest::newRow("the platform's") << -1 << -1;  // first: the others replace the style
    QTest::newRow("small boxes") << 8 << 2;
    QTest::newRow("large boxes") << 30 << 12;
  }
  void captionsBesideFieldsAreWhole() {
    QFETCH(int, indicator);
    QFETCH(int, spacing);
    if (indicator > 0) QApplication::setStyle(new BoxStyle(indicator, spacing));
    GamesList games;
    ProfileEditorDialog dialog(games);
    auto* resize = Find<QCheckBox>(dialog, "resizeBox");
    auto* width = Find<QSpinBox>(dialog, "widthBox");
    auto* times = Find<QLabel>(dialog, "timesLabel");
    auto* height = Find<QSpinBox>(dialog, "heightBox");
    auto* useMask = Find<QCheckBox>(dialog, "useMaskBox");
    auto* mask = Find<QLineEdit>(dialog, "maskEdit");
    if (17 + resize->sizeHint().width() < 120) {
      // Where the caption fits, the row is as it always was.
      QCOMPARE(width->geometry(), QRect(120, 259, 57, 22));
      QCOMPARE(height->geometry(), QRect(192, 259, 57, 22));
    }
    if (16 + useMask->sizeHint().width() < 120) {
      QCOMPARE(mask->geometry(), QRect(120, 334, 297, 21));
    }
    QVERIFY(resize->width() >= resize->sizeHint().width());
    QVERIFY(resize->geometry().right() < width->x());
    QVERIFY(width->geometry().right() < times->x());
    QVERIFY(times->geometry().right() < height->x());
    QVERIFY(height->geometry().right() < Find<QFrame>(dialog, "fieldsFrame")->geometry().right());
    QVERIFY(useMask->width() >= useMask->sizeHint().width());
    QVERIFY(useMask->geometry().right() < mask->x());
    QCOMPARE(mask->geometry().right(), 120 + 297 - 1);  // still ends before the "?" button
  }
};

QTEST_MAIN(EditorFitTest)
#include "EditorFit_qtest.moc"
