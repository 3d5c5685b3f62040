#include "app/WindowTray.h"

#include <utility>

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace kestrello {

WindowTray::WindowTray(QWidget& window, TrayIcon::Availability available, bool minimizedUnseen)
    : QObject(&window),
      window_(window),
      icon_(new TrayIcon(std::move(available), this)),
      minimizedUnseen_(minimizedUnseen) {
  connect(icon_, &TrayIcon::DoubleClicked, this, [this] {
    // Kept where the window may be minimized unseen: it is the way back.
    if (!minimizedUnseen_) icon_->Delete();
    emit ShowRequested();
  });
  // Hidden with nowhere to come back from: show the window again.
  connect(icon_, &TrayIcon::TrayLost, this, [this] {
    if (window_.isHidden()) emit ShowRequested();
  });
  connect(icon_, &TrayIcon::AvailabilityChanged, this, &WindowTray::TrayKnown);
  startWait_ = new QTimer(this);
  startWait_->setSingleShot(true);
  startWait_->setInterval(kStartWaitMs);
  connect(startWait_, &QTimer::timeout, this, [this] {
    if (auto show = std::exchange(showInstead_, {})) show();
  });

  auto* menu = new QMenu(&window);
  menu->setObjectName(QStringLiteral("trayMenu"));
  // An entry with the object name tests find it by, wired to its request.
  auto add = [this, menu](const char* caption, const char* name, void (WindowTray::*request)()) {
    QAction* action = menu->addAction(QString::fromUtf8(caption));
    action->setObjectName(QString::fromUtf8(name));
    connect(action, &QAction::triggered, this, request);
    return action;
  };
  add("Show", "showAction", &WindowTray::ShowRequested);
  menu->addSeparator();
  add("Convert All Now", "trayConvertAllAction", &WindowTray::ConvertAllRequested);
  pause_ = menu->addAction(QStringLiteral("Pause watching"));
  pause_->setObjectName(QStringLiteral("pauseAction"));
  pause_->setCheckable(true);
  connect(pause_, &QAction::triggered, this, &WindowTray::PauseRequested);
  history_ = add("Show history", "historyAction", &WindowTray::HistoryRequested);
  menu->addSeparator();
  add("About", "aboutAction", &WindowTray::AboutRequested);
  add("Exit", "exitAction", &WindowTray::ExitRequested);
  icon_->SetMenu(menu);
}

void WindowTray::ShowPaused(bool paused) {
  pause_->setChecked(paused);
  icon_->SetIdleTip(QString::fromLatin1(paused ? kTrayTipPaused : kTrayTipIdle));
}

void WindowTray::OfferHistory(bool offered) { history_->setVisible(offered); }

void WindowTray::StartHidden(std::function<void()> showInstead) {
  if (icon_->Known()) {
    // No tray: the window, never a minimized one that a desktop without a task bar could
    // not give back.
    if (!icon_->Add()) showInstead();
    return;
  }
  showInstead_ = std::move(showInstead);
  startWait_->start();
}

void WindowTray::TrayKnown() {
  if (showInstead_ && icon_->Known()) {
    startWait_->stop();
    auto show = std::exchange(showInstead_, {});
    if (!icon_->Add()) show();
    return;
  }
  // A tray that came while the window is on screen.
  if (window_.isVisible()) WindowShown();
}

void WindowTray::HideMinimized() {
  // Restored meanwhile. Qt's Wayland plugin takes the minimized state back at once, as the
  // compositor never confirms it: there the request alone counts.
  if (!(window_.windowState() & Qt::WindowMinimized) && !minimizedUnseen_) return;
  // No tray: stay minimized the ordinary way.
  if (!icon_->Shown() && !icon_->Add()) return;
  // The minimized state stays until the window is shown again: clearing it on X11 maps
  // the window again, a black frame that answers nothing.
  window_.hide();
}

void WindowTray::WindowShown() {
  if (minimizedUnseen_ && !icon_->Shown()) icon_->Add();
}

}  // namespace kestrello
