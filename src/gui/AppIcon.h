// The application's own icon: the window, the tray, and every profile whose executable
// has no icon of its own.
#pragma once

#include <QIcon>

namespace kestrello {

QIcon ApplicationIcon();

}  // namespace kestrello
