/*
 * Turns kestrello's own arguments into StartOptions flags and builds the texts for --help and
 * --version. Each known argument sets its flag, a repeat changes nothing, and any other argument
 * throws.
 */
#include "app/StartOptions.h"

#include "app/AboutDialog.h"
#include "platform/AutostartEntry.h"

namespace kestrello {

StartOptions ParseStartOptions(const QStringList& arguments) {
  StartOptions options;
  for (const QString& argument : arguments) {
    // The same constant fills %1 in the help text, so the option printed and the option accepted
    // are spelled alike.
    if (argument == QLatin1String(kStartMinimizedOption)) {
      options.minimized = true;
    } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
      options.help = true;
    } else if (argument == QLatin1String("--version")) {
      options.version = true;
    } else {
      // Parsing stops at the first unknown argument; a shortened "--min" is rejected, not taken as
      // a prefix.
      throw StartOptionsError("unknown argument '" + argument.toStdString() + "'");
    }
  }
  // An empty list leaves all three flags false; several may be set at once.
  return options;
}

QString StartHelpText() {
  return QStringLiteral(
             "Usage: kestrello [%1]\n"
             "       kestrello --help | --version\n"
             "\n"
             "Watches your games and converts the screenshots they leave behind.\n"
             "\n"
             "  %1  start hidden in the system tray (minimized where the desktop\n"
             "               has none), whatever \"Start program minimized.\" says; the\n"
             "               autostart entry starts Kestrello so\n"
             "  -h, --help   show this text\n"
             "  --version    show the version\n"
             "\n"
             "kestrello-convert converts from the command line or a script.\n")
      .arg(QLatin1String(kStartMinimizedOption));
}

QString StartVersionText() {
  return QStringLiteral("kestrello %1\n").arg(QLatin1String(kProgramVersion));
}

}  // namespace kestrello
