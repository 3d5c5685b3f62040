/*
 * Sends a URL to the installed UrlOpener or, when none is installed, to xdg-open started detached,
 * with QDesktopServices used when xdg-open is not on the path.
 */
#include "app/DesktopOpener.h"

#include <utility>

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace kestrello {
namespace {

UrlOpener& Installed() {
  static UrlOpener opener;
  return opener;
}

bool OpenDetached(const QUrl& url) {
  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  // Without xdg-open Qt finds the desktop's own opener.
  if (xdgOpen.isEmpty()) return QDesktopServices::openUrl(url);
  // A local file goes to xdg-open as its plain path, and any other URL as its fully encoded text.
  return QProcess::startDetached(
      xdgOpen, {url.isLocalFile() ? url.toLocalFile() : url.toString(QUrl::FullyEncoded)});
}

}  // namespace

bool OpenWithDesktop(const QUrl& url) {
  const UrlOpener& opener = Installed();
  return opener ? opener(url) : OpenDetached(url);
}

UrlOpener SetUrlOpener(UrlOpener opener) { return std::exchange(Installed(), std::move(opener)); }

}  // namespace kestrello
