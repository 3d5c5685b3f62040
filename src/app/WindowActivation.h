// Brings a shown window forward. On Wayland only an activation token (given by the
// launcher that started a program) lets a window take the focus; Qt's Wayland plugin reads
// it from XDG_ACTIVATION_TOKEN when the window asks to be activated.
#pragma once

#include <QString>

class QWidget;

namespace kestrello {

// Raises `window` and asks for the focus with `token` (none where empty). The token is
// gone from the environment afterwards, used or not, so no program started later
// inherits it.
void ActivateWindow(QWidget& window, const QString& token);

// Takes the launcher's token out of this process's environment and returns it ("" when
// there is none): it is for one window, once.
QString TakeLaunchToken();

}  // namespace kestrello
