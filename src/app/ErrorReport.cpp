/*
 * Turns an error message or a caught exception into a stop box through the dialog seam, and makes
 * the application object report any exception thrown while an event is delivered.
 */
#include "app/ErrorReport.h"

#include "gui/Dialogs.h"

namespace kestrello {

QString ErrorBoxText(const QString& message) {
  // "No such file" ends in 'e' and becomes "No such file.", while "Failed!" stays as it is because
  // '!' lies below '.'.
  if (!message.isEmpty() && message.back().unicode() > u'.') return message + QLatin1Char('.');
  return message;
}

void ShowErrorBox(const QString& message) {
  CurrentDialogs().Message(nullptr, QString::fromLatin1(kApplicationTitle), ErrorBoxText(message),
                           MsgIcon::Stop, MsgButtons::Ok);
}

void ShowException(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowErrorBox(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowErrorBox(QStringLiteral("Unknown error"));
  }
}

KestrelloApplication::KestrelloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KestrelloApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(std::current_exception());
  }
  return false;
}

}  // namespace kestrello
