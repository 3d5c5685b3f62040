// Where a dialog of the editor opens: the same place at every opening, centred on its
// parent's window.
#pragma once

class QWidget;

namespace kestrello {

// Puts the window of `dialog`, about to be shown, with its client area centred on its
// parent window's (on the screen's free area without a shown parent), its title bar on
// that screen. Qt's own placement goes by the frame, which the window system reports only
// after a first showing: a dialog placed by it opens lower from its second showing on, by
// the height of its title bar.
void CentreOnParent(QWidget* dialog);

}  // namespace kestrello
