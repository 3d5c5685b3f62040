/*
 * Computes how big a window may be and where its frame goes on a screen that may be smaller than
 * its layout. UsableArea picks the rectangle to trust, FittedWindowSize shrinks the content to it
 * after the frame and scroll bars, and FittedFramePosition centres the frame inside it.
 */
#include "app/ScreenFit.h"

#include <algorithm>

namespace kestrello {

QRect UsableArea(QRect screen, QRect available, bool areaTold) {
  // A free area that differs from the whole screen has plainly come from the window system, so it
  // is used even when areaTold is false.
  if (areaTold || available != screen) return available;
  // On a 1024x768 screen this takes off min(48, 192) = 48 rows, leaving 720.
  return screen.adjusted(0, 0, 0, -std::min(kUntoldPanelsHeight, screen.height() / 4));
}

QMargins LikelyWindowFrame() { return {4, 30, 4, 4}; }

QSize FittedWindowSize(QSize content, QRect available, QMargins frame, int scrollBar) {
  const int width = available.width() - frame.left() - frame.right();
  const int height = available.height() - frame.top() - frame.bottom();
  // The two bars depend on each other: with 1000x700 free, content 1010x690 and scrollBar 16 first
  // needs a bar for width (1010 > 1000), which then makes the height 706 > 700, so both are set
  // and the result is 1000x700.
  bool across = content.height() > height;  // a vertical bar beside the layout
  const bool down = content.width() + (across ? scrollBar : 0) > width;
  across = across || content.height() + (down ? scrollBar : 0) > height;
  // Clamped to at least 1 so a tiny area never gives an empty or negative size.
  return {std::max(1, std::min(content.width() + (across ? scrollBar : 0), width)),
          std::max(1, std::min(content.height() + (down ? scrollBar : 0), height))};
}

QPoint FittedFramePosition(QSize window, QRect available, QMargins frame) {
  const int frameWidth = window.width() + frame.left() + frame.right();
  const int frameHeight = window.height() + frame.top() + frame.bottom();
  return {available.x() + std::max(0, (available.width() - frameWidth) / 2),
          available.y() + std::max(0, (available.height() - frameHeight) / 2)};
}

}  // namespace kestrello
