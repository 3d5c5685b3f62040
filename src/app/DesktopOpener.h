// Opens a file or a folder in the desktop's own program for it (the text viewer, the file
// manager) through xdg-open, started on its own: the desktop's answer is never waited for
// (QDesktopServices asks a portal synchronously, for up to 25 s, in a sandbox). Tests
// install a recorder, so nothing opens on a developer's desktop.
#pragma once

#include <functional>

#include <QUrl>

namespace kestrello {

// True when the desktop took the request.
using UrlOpener = std::function<bool(const QUrl&)>;

bool OpenWithDesktop(const QUrl& url);

// Installs `opener` and returns the one before; an empty one restores the real.
UrlOpener SetUrlOpener(UrlOpener opener);

}  // namespace kestrello
