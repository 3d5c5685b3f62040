// Kestrello: one copy per user and data folder, and a second start brings that copy's window
// forward; the main window, the profile editor and the mask help live from start-up to the
// end of the run.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <QIcon>
#include <QStringList>

#include "gui/AppIcon.h"
#include "gui/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/InstanceChannel.h"
#include "app/QuitSignals.h"
#include "app/StartOptions.h"
#include "app/StderrDialogs.h"
#include "app/MainWindow.h"
#include "app/WindowActivation.h"
#include "editor/ProfileEditorDialog.h"
#include "editor/MaskHelpDialog.h"
#include "games/GameFinder.h"
#include "platform/DataFolder.h"
#include "platform/FileError.h"
#include "platform/HistoryFile.h"
#include "platform/LargeBlocks.h"
#include "platform/SingleInstance.h"

using namespace kestrello;

namespace {

// Prints what --help or --version asks for; false when the line asks for neither.
bool Answered(const StartOptions& start) {
  if (!start.help && !start.version) return false;
  const QString text = start.help ? StartHelpText() : StartVersionText();
  std::fputs(text.toLocal8Bit().constData(), stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  kestrello::ReturnLargeBlocksToTheSystem();
  // The launcher's token raises one window once: the running copy's, or this one's.
  const QString launchToken = TakeLaunchToken();
  // Qt aborts where it reaches no display (ssh, a console, a service): a line of our own
  // options alone is read before it starts, so --help and --version answer there too.
  {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    try {
      if (Answered(ParseStartOptions(arguments))) return 0;
    } catch (const StartOptionsError&) {
      // Perhaps one of Qt's options: told below, once Qt has taken out its own.
    }
  }
  KestrelloApplication app(argc, argv);
  StartOptions start;
  try {
    start = ParseStartOptions(QCoreApplication::arguments().mid(1));
  } catch (const StartOptionsError& e) {
    std::fprintf(stderr, "kestrello: %s\nTry 'kestrello --help'.\n", e.what());
    return 2;
  }
  if (Answered(start)) return 0;
  StderrDialogs stderrDialogs;
  if (NoModalRequested()) SetDialogs(&stderrDialogs);
  // Before the data folder appears, where a kill looks for a running copy.
  QuitSignals quitSignals;
  // Until the event loop runs, only start-up's message boxes can be waiting, in loops of
  // their own that quit() leaves running; nothing is unsaved yet, so a logout ends the
  // program there instead of waiting for a click.
  bool eventLoopRunning = false;
  QObject::connect(&quitSignals, &QuitSignals::Received, [&eventLoopRunning] {
    if (eventLoopRunning) return;
    std::fflush(nullptr);
    std::_Exit(0);
  });

  // A copy that cannot keep its profiles does not start, and leaves no process behind.
  std::string dataFolder;
  try {
    dataFolder = DataFolder(ExecutableFolder());
  } catch (...) {
    ShowException(std::current_exception());
    return 1;
  }

  const SingleInstance instance(dataFolder);
  const QString channelPath = InstanceChannel::SocketPath(instance.RuntimeFolder());
  if (instance.AlreadyRunning()) {
    // Started hidden (at login, say): the running copy stays as it is.
    if (start.minimized) return 0;
    // The running copy brings its window forward; only one that does not answer leaves
    // the user with this message.
    if (InstanceChannel::AskToShow(channelPath, launchToken)) return 0;
    CurrentDialogs().Message(
        nullptr, QStringLiteral("doh !"),
        QStringLiteral(
            "Kestrello (Beta) is already running !\rPlease check ure system tray for the icon ;)"),
        MsgIcon::Information, MsgButtons::Ok);
    return 0;
  }
  if (instance.NoLock()) {
    // Two copies over one data folder would save over each other's profiles.
    ShowErrorBox(
        QStringLiteral("Kestrello (Beta) can not make sure that no other copy of it is "
                       "running, so it does not start:\r") +
        QString::fromStdString(instance.Problem()).replace(QLatin1Char('\n'), QLatin1Char('\r')));
    return 1;
  }
  if (instance.HoldingDataFolder()) RemoveLeftoverSaves(dataFolder);

  QApplication::setApplicationName(QStringLiteral("kestrello"));
  // Ties the windows to kestrello.desktop (Wayland app id: the menu entry's name and icon).
  QGuiApplication::setDesktopFileName(QStringLiteral("kestrello"));
  QApplication::setWindowIcon(ApplicationIcon());
  // Hidden in the tray is still running; only the main window's close or "Exit" ends it.
  QApplication::setQuitOnLastWindowClosed(false);

  MainWindowOptions options;
  options.dataFolder = dataFolder;
  options.startHidden = start.minimized;
  options.activationToken = launchToken;
  try {
    options.historyFile = DefaultHistoryPath();
  } catch (const FileError&) {
    // No home folder: the data folder above lies beside the program, the log in the window.
  }
  MainWindow mainWindow(std::move(options));
  ProfileEditorDialog profileEditor(mainWindow.Games(), &mainWindow);
  const GameSearchPlaces gamePlaces = GameSearchPlacesFor(
      HomeFolder(), std::getenv("XDG_DATA_HOME"), std::getenv("XDG_CONFIG_HOME"));
  profileEditor.SetGameFinder([gamePlaces] { return FindInstalledGames(gamePlaces); });
  MaskHelpDialog maskHelp(&mainWindow);  // centred on the main window
  QObject::connect(&quitSignals, &QuitSignals::Received, &mainWindow, &MainWindow::SetClosing);
  mainWindow.SetProfileEditor(&profileEditor);
  profileEditor.SetMaskHelp(&maskHelp);
  if (mainWindow.StartFailedUnseen()) return 1;  // the error box said why
  InstanceChannel instanceChannel(channelPath);
  QObject::connect(&instanceChannel, &InstanceChannel::ShowRequested, &mainWindow,
                   &MainWindow::ShowFromTray);

  eventLoopRunning = true;
  const int result = QApplication::exec();
  mainWindow.SaveAtShutDown();
  return result;
}
