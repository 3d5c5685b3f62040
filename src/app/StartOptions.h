// kestrello's own command line: the option that starts it hidden in the tray (the
// autostart entry's), and --help. Qt's options (-platform, -style, ...) are taken out first.
#pragma once

#include <stdexcept>

#include <QString>
#include <QStringList>

namespace kestrello {

struct StartOptions {
  bool minimized = false;  // hidden in the tray, whatever "Start program minimized." says
  bool help = false;
};

// A command line kestrello does not understand; the text names the argument.
class StartOptionsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses the arguments after the program name. Throws StartOptionsError.
StartOptions ParseStartOptions(const QStringList& arguments);

// What --help prints.
QString StartHelpText();

}  // namespace kestrello
