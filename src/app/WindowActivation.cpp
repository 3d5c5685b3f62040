#include "app/WindowActivation.h"

#include <QWidget>

namespace kestrello {
namespace {

constexpr const char* kTokenVariable = "XDG_ACTIVATION_TOKEN";

}  // namespace

void ActivateWindow(QWidget& window, const QString& token) {
  if (!token.isEmpty()) qputenv(kTokenVariable, token.toLatin1());
  window.raise();
  window.activateWindow();  // the plugin takes the token out when it uses it
  qunsetenv(kTokenVariable);
}

QString TakeLaunchToken() {
  const QString token = qEnvironmentVariable(kTokenVariable);
  qunsetenv(kTokenVariable);
  return token;
}

}  // namespace kestrello
