#include "editor/DialogPlacement.h"

#include <algorithm>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace kestrello {
namespace {

// The title bar and borders a window manager adds, for keeping the title bar on screen
// before the window has a frame of its own.
constexpr int kLikelyTitleBar = 30;
constexpr int kLikelyBorder = 4;

}  // namespace

void CentreOnParent(QWidget* dialog) {
  const QWidget* parent = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
  const bool overParent = parent && parent->isVisible();
  QScreen* screen = overParent ? parent->screen() : dialog->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  QRect placed(QPoint(), dialog->size());
  placed.moveCenter(overParent ? parent->geometry().center() : available.center());
  if (available.isValid()) {
    // The whole window where it fits, and its title bar always.
    const int left = available.left() + kLikelyBorder;
    const int top = available.top() + kLikelyTitleBar;
    const int right = std::max(left, available.right() - kLikelyBorder - placed.width() + 1);
    const int bottom = std::max(top, available.bottom() - kLikelyBorder - placed.height() + 1);
    placed.moveTo(std::clamp(placed.x(), left, right), std::clamp(placed.y(), top, bottom));
  }
  // The client area's place, which does not depend on a frame known or not.
  dialog->setGeometry(placed);
}

}  // namespace kestrello
