#include "app/WindowTray.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace kestrello {

WindowTray::WindowTray(QWidget& window, TrayIcon::Availability available)
    : QObject(&window), window_(window), icon_(new TrayIcon(std::move(available), this)) {
  connect(icon_, &TrayIcon::DoubleClicked, this, [this] {
    icon_->Delete();
    emit ShowRequested();
  });
  // Hidden with nowhere to come back from: show the window again.
  connect(icon_, &TrayIcon::TrayLost, this, [this] {
    if (window_.isHidden()) emit ShowRequested();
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

void WindowTray::HideMinimized() {
  if (!(window_.windowState() & Qt::WindowMinimized)) return;
  if (!icon_->Add()) return;  // no tray: stay minimized the ordinary way
  // The minimized state stays until the window is shown again: clearing it on X11 maps
  // the window again, a black frame that answers nothing.
  window_.hide();
}

}  // namespace kestrello
