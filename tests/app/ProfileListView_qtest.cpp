// The profile list's view: while no profile exists it paints the hint on adding a game,
// and only then.
#include <QStringListModel>
#include <QtTest>

#include "app/ProfileListView.h"

using namespace kestrello;

namespace {

// Pixels of the viewport that are not its background.
int InkedPixels(ProfileListView& view) {
  const QImage image = view.viewport()->grab().toImage();
  const QRgb background = view.palette().color(QPalette::Base).rgb();
  int inked = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) != background) ++inked;
  return inked;
}

}  // namespace

class ProfileListViewTest : public QObject {
  Q_OBJECT
 private slots:
  void hintOnlyWhileTheListIsEmpty() {
    QStringListModel profiles;
    ProfileListView view;
    view.setModel(&profiles);
    view.resize(449, 249);
    view.show();
    QVERIFY(view.HintShown());
    QVERIFY(view.HintText().contains(QStringLiteral("\"Add Game Profile\"")));
    QVERIFY(view.HintText().contains(QStringLiteral("\"Add from installed games…\"")));
    const int withHint = InkedPixels(view);
    QVERIFY(withHint > 500);

    // A profile replaces the hint with its entry; with the last one gone it comes back.
    view.setViewMode(QListView::IconMode);
    profiles.setStringList({QStringLiteral("A")});
    QVERIFY(!view.HintShown());
    QVERIFY(InkedPixels(view) < withHint / 4);
    profiles.setStringList({});
    QVERIFY(view.HintShown());
    QCOMPARE(InkedPixels(view), withHint);
  }
};

QTEST_MAIN(ProfileListViewTest)
#include "ProfileListView_qtest.moc"
