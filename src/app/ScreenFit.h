// Where a window of a fixed layout goes on a screen that may be smaller than the layout (a
// laptop at 1024x768 with a 1.5 scale): the whole layout wherever it fits, otherwise as
// much as the screen's free area holds, scrolled, with the title bar always on the screen.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace kestrello {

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
