// Kestrello: one copy per user, and a second start brings that copy's window forward; the
// main window, the profile editor and the mask help live from start-up to the end of the run.
#include <QIcon>

#include "app/AppIcon.h"
#include "app/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/InstanceChannel.h"
#include "app/QuitSignals.h"
#include "app/StderrDialogs.h"
#include "app/MainWindow.h"
#include "editor/ProfileEditorDialog.h"
#include "editor/MaskHelpDialog.h"
#include "platform/SingleInstance.h"

using namespace kestrello;

int main(int argc, char** argv) {
  KestrelloApplication app(argc, argv);
  StderrDialogs stderrDialogs;
  if (NoModalRequested()) SetDialogs(&stderrDialogs);

  const SingleInstance instance;
  const QString channelPath = InstanceChannel::SocketPath(SingleInstance::DefaultLockFolder());
  if (instance.AlreadyRunning()) {
    // The running copy brings its window forward; only one that does not answer leaves
    // the user with this message.
    if (InstanceChannel::AskToShow(channelPath)) return 0;
    CurrentDialogs().Message(
        nullptr, QStringLiteral("doh !"),
        QStringLiteral(
            "Kestrello (Beta) is already running !\rPlease check ure system tray for the icon ;)"),
        MsgIcon::Information, MsgButtons::Ok);
    return 0;
  }

  QApplication::setApplicationName(QStringLiteral("kestrello"));
  QApplication::setWindowIcon(ApplicationIcon());
  // Hidden in the tray is still running; only the main window's close or "Exit" ends it.
  QApplication::setQuitOnLastWindowClosed(false);
  QuitSignals quitSignals;

  MainWindow mainWindow;
  ProfileEditorDialog profileEditor(mainWindow.Games(), mainWindow.LargeImages(), &mainWindow);
  MaskHelpDialog maskHelp(&mainWindow);  // centred on the main window
  QObject::connect(&quitSignals, &QuitSignals::Received, &mainWindow, &MainWindow::SetClosing);
  mainWindow.SetProfileEditor(&profileEditor);
  profileEditor.SetMaskHelp(&maskHelp);
  InstanceChannel instanceChannel(channelPath);
  QObject::connect(&instanceChannel, &InstanceChannel::ShowRequested, &mainWindow,
                   &MainWindow::ShowFromTray);

  const int result = QApplication::exec();
  mainWindow.SaveAtShutDown();
  return result;
}
