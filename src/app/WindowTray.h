// The main window in the notification area: the tray icon with its menu ("Show", "Convert
// All Now", "Pause watching", "Show history", "About", "Exit"), the minimized window hidden
// there, and a click on the icon bringing it back.
#pragma once

#include <QObject>

#include "app/TrayIcon.h"

class QAction;
class QWidget;

namespace kestrello {

class WindowTray : public QObject {
  Q_OBJECT
 public:
  // `window` is the main window, which owns this; an empty `available` asks the desktop.
  WindowTray(QWidget& window, TrayIcon::Availability available);

  TrayIcon& Icon() { return *icon_; }

  // After the window was minimized: hides it in the tray; without a tray the window stays
  // minimized.
  void HideMinimized();
  // Ticks "Pause watching" without asking for the change, and gives the idle tip that says so.
  void ShowPaused(bool paused);
  // "Show history" is offered only where there is a history file.
  void OfferHistory(bool offered);

 signals:
  // "Show", a click on the icon, or a tray that went away while the window was hidden.
  void ShowRequested();
  void ConvertAllRequested();
  // "Pause watching" ticked or unticked by the user.
  void PauseRequested(bool paused);
  void HistoryRequested();
  void AboutRequested();
  void ExitRequested();

 private:
  QWidget& window_;
  TrayIcon* icon_;
  QAction* pause_ = nullptr;
  QAction* history_ = nullptr;
};

}  // namespace kestrello
