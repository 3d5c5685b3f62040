// Where a window of a fixed layout goes on a screen that may be smaller than the layout (a
// laptop at 1024x768 with a 1.5 scale): the whole layout wherever it fits, otherwise as
// much as the screen's free area holds, scrolled, with the title bar always on the screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace kestrello {

// Room left for panels where the window system does not say where they are.
inline constexpr int kUntoldPanelsHeight = 48;

// The part of the screen a window can count on. Where the window system tells the free
// area (X11's work area: `areaTold`), it is `available`. Wayland tells a program only the
// whole output, so `screen` less the height a desktop's panels usually take (a top bar of
// 32 pixels, a panel of 44) is all that is sure; the compositor places the window.
QRect UsableArea(QRect screen, QRect available, bool areaTold);

// The frame a window manager puts around a window before it has said which (X11 tells it
// only once the window is shown): a title bar and thin borders.
QMargins LikelyWindowFrame();

// The window's size (without its frame): `content`, or as much of it as fits in
// `available` with `frame` around it, with room for the scroll bars (`scrollBar` wide) that
// a part out of sight needs.
QSize FittedWindowSize(QSize content, QRect available, QMargins frame, int scrollBar);

// Where the top-left corner of the window's frame goes: the frame centred in `available`,
// and never above or left of it, so the title bar can be reached.
QPoint FittedFramePosition(QSize window, QRect available, QMargins frame);

}  // namespace kestrello
