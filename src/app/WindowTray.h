// The main window in the notification area: the tray icon with its menu ("Show", "Convert
// All Now", "Pause watching", "Show history", "About", "Exit"), the minimized window hidden
// there, and a click on the icon bringing it back. Where the window system can minimize
// the window without telling the program (Wayland), the icon stays while the window is
// shown, so the window can always be brought back.
#pragma once

#include <functional>

#include <QObject>

#include "app/TrayIcon.h"

class QAction;
class QTimer;
class QWidget;

namespace kestrello {

class WindowTray : public QObject {
  Q_OBJECT
 public:
  // How long a start in the tray waits for the desktop to say whether it has one.
  static constexpr int kStartWaitMs = 4000;

  // `window` is the main window, which owns this; an empty `available` asks the desktop.
  // `minimizedUnseen`: the window system may minimize the window without a word (Wayland).
  WindowTray(QWidget& window, TrayIcon::Availability available, bool minimizedUnseen);

  TrayIcon& Icon() { return *icon_; }
  bool MinimizedUnseen() const { return minimizedUnseen_; }

  // Hides the window in the tray at start, once the desktop has said it has one; where it
  // has none, or says nothing within kStartWaitMs, `showInstead` shows the window.
  void StartHidden(std::function<void()> showInstead);
  // After the window was minimized: hides it in the tray; without a tray the window stays
  // minimized.
  void HideMinimized();
  // The window is on screen: where it may be minimized unseen, the icon is added.
  void WindowShown();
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
  void TrayKnown();

  QWidget& window_;
  TrayIcon* icon_;
  bool minimizedUnseen_;
  QAction* pause_ = nullptr;
  QAction* history_ = nullptr;
  std::function<void()> showInstead_;  // while a start in the tray waits for the desktop
  QTimer* startWait_ = nullptr;
};

}  // namespace kestrello
