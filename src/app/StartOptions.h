// kestrello's own command line: the option that starts it hidden in the tray (the
// autostart entry's), --help and --version. Qt's options (-platform, -style, ...) are taken
// out first; a line of kestrello's own options alone is read before Qt starts, so --help and
// --version answer where no display can be reached.
#pragma once

#include <stdexcept>

#include <QString>
#include <QStringList>

namespace kestrello {

struct StartOptions {
  bool minimized = false;  // hidden in the tray, whatever "Start program minimized." says
  bool help = false;
  bool version = false;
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
// What --version prints: "kestrello <version>".
QString StartVersionText();

}  // namespace kestrello
