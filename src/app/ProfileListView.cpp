/*
 * Paints a centred hint over the empty viewport after the base view has drawn its items.
 */
#include "app/ProfileListView.h"

#include <QPainter>

namespace kestrello {

ProfileListView::ProfileListView(QWidget* parent) : QListView(parent) {}

QString ProfileListView::HintText() {
  return QStringLiteral(
      "No games yet.\n\n"
      "Click \"Add Game Profile\" to add one, or right-click here and choose \"Add from "
      "installed games…\" to pick a game that Steam, Lutris or Heroic has installed.");
}

bool ProfileListView::HintShown() const {
  // No model at all also counts as empty.
  return model() == nullptr || model()->rowCount(rootIndex()) == 0;
}

void ProfileListView::paintEvent(QPaintEvent* event) {
  QListView::paintEvent(event);
  if (!HintShown()) return;
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const int margin = 24;
  // Inset 24 pixels on each side, wrapped and centred, in the placeholder colour so it reads as a
  // hint rather than an item.
  painter.drawText(viewport()->rect().adjusted(margin, margin, -margin, -margin),
                   Qt::AlignCenter | Qt::TextWordWrap, HintText());
}

}  // namespace kestrello
