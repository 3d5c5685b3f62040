// The application's error report: the one place that shows an error nobody handled, and
// the application object that catches whatever escapes an event handler.
#pragma once

#include <exception>

#include <QApplication>
#include <QString>

namespace kestrello {

// Caption of the error box and the application's title.
inline constexpr const char* kApplicationTitle = "Kestrello (Beta)";

// The error's text with a full stop added when its last character lies above '.'.
QString ErrorBoxText(const QString& message);

// Shows `message` through the dialog seam: caption kApplicationTitle, stop icon, OK.
void ShowErrorBox(const QString& message);
// The same for a caught exception (its what(), UTF-8).
void ShowException(const std::exception_ptr& error);

class KestrelloApplication : public QApplication {
 public:
  KestrelloApplication(int& argc, char** argv);
  // Delivers the event; an exception escaping its handler is reported and the program
  // goes on with the next event.
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kestrello
