// The profile list's view: the profiles as icons in a grid, and while there are none, a
// short hint in their place on how to add a game.
#pragma once

#include <QListView>

namespace kestrello {

class ProfileListView : public QListView {
  Q_OBJECT
 public:
  explicit ProfileListView(QWidget* parent = nullptr);

  // The text painted while the list is empty.
  static QString HintText();
  bool HintShown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace kestrello
