// The main window's fixed layout: its boxes and buttons at set places, and captions that
// are drawn a little smaller rather than cut where the desktop's fonts are wider.
#pragma once

class QGroupBox;
class QPushButton;
class QString;
class QWidget;

namespace kestrello {

// Draws `widget`'s font smaller until `caption` fits in `room` pixels (8 pixels at least).
void FitCaption(QWidget* widget, const QString& caption, int room);

// A box across the window at `top`, its caption on the frame line.
QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const char* caption, int top,
                        int height);

// A button of the profiles box's column at `top`.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int top);

}  // namespace kestrello
