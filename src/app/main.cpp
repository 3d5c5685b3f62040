// Kestrello: one copy per user; the main window, the profile editor and the mask help live
// from start-up to the end of the run.
#include <QIcon>

#include "app/AppIcon.h"
#include "app/Dialogs.h"
#include "app/ErrorReport.h"
#include "app/QuitSignals.h"
#include "app/StderrDialogs.h"
#include "app/Unit1.h"
#include "editor/Unit2.h"
#include "editor/Unit3.h"
#include "platform/SingleInstance.h"

using namespace kestrello;

int main(int argc, char** argv) {
  KestrelloApplication app(argc, argv);
  StderrDialogs stderrDialogs;
  if (NoModalRequested()) SetDialogs(&stderrDialogs);

  const SingleInstance instance;
  if (instance.AlreadyRunning()) {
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

  TFrmMain FrmMain;
  TFrmAddEditProfile FrmAddEditProfile(FrmMain.Games(), FrmMain.LargeImages(), &FrmMain);
  Tfrmmaskhelp frmmaskhelp(&FrmMain);  // centred on the main window
  FrmMain.SetProfileEditor(&FrmAddEditProfile);
  FrmAddEditProfile.SetMaskHelp(&frmmaskhelp);

  const int result = QApplication::exec();
  FrmMain.FormDestroy();
  return result;
}
