#include "app/DesktopOpener.h"

#include <utility>

#include <QDesktopServices>

namespace kestrello {
namespace {

UrlOpener& Installed() {
  static UrlOpener opener;
  return opener;
}

}  // namespace

bool OpenWithDesktop(const QUrl& url) {
  const UrlOpener& opener = Installed();
  return opener ? opener(url) : QDesktopServices::openUrl(url);
}

UrlOpener SetUrlOpener(UrlOpener opener) { return std::exchange(Installed(), std::move(opener)); }

}  // namespace kestrello
