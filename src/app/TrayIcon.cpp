#include "app/TrayIcon.h"

#include <QGuiApplication>
#include <QTimer>

#include "gui/AppIcon.h"
#include "app/StatusNotifierWatch.h"

namespace kestrello {
namespace {

// Qt's tray decides once per process, at its first look, whether it talks to a
// StatusNotifier tray or to an X11 tray of the older kind; what it chose is kept here.
enum class QtTray { kUndecided, kStatusNotifier, kXEmbed };
QtTray qtTray = QtTray::kUndecided;

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

TrayIcon::TrayIcon(Availability available, QObject* parent)
    : QObject(parent), available_(std::move(available)), trayCheck_(new QTimer(this)) {
  trayCheck_->setInterval(1000);
  connect(trayCheck_, &QTimer::timeout, this, &TrayIcon::CheckTray);
  if (!available_) {
    // Asked again every 2 s: the shorter, the less likely Qt's own calls meet a tray that
    // has begun to hang since it last answered.
    watch_ = new StatusNotifierWatch(QDBusConnection::sessionBus(), 1500, 2000, this);
    connect(watch_, &StatusNotifierWatch::Changed, this, [this] {
      CheckTray();
      emit AvailabilityChanged();
    });
  }
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::Known() const {
  return !watch_ || watch_->Current() != StatusNotifierWatch::State::kAsking;
}

bool TrayIcon::Available() const {
  if (available_) return available_();
  const StatusNotifierWatch::State state = watch_->Current();
  // Qt would wait on a tray service that has not answered.
  if (state == StatusNotifierWatch::State::kAsking || state == StatusNotifierWatch::State::kSilent)
    return false;
  const bool statusNotifier =
      state == StatusNotifierWatch::State::kAnswering && watch_->HostRegistered();
  if (statusNotifier && qtTray != QtTray::kXEmbed) return true;
  if (!OnX11()) return false;
  // Qt's XEmbed tray: its look at the D-Bus tray is over (or finds nothing there at once).
  if (qtTray == QtTray::kUndecided) qtTray = QtTray::kXEmbed;
  return QSystemTrayIcon::isSystemTrayAvailable();
}

QSystemTrayIcon& TrayIcon::Tray() {
  if (!tray_) {
    if (watch_ && qtTray == QtTray::kUndecided) {
      qtTray =
          watch_->Current() == StatusNotifierWatch::State::kAnswering && watch_->HostRegistered()
              ? QtTray::kStatusNotifier
              : QtTray::kXEmbed;
    }
    tray_ = new QSystemTrayIcon(this);
    connect(tray_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
    if (menu_) tray_->setContextMenu(menu_);
  }
  return *tray_;
}

void TrayIcon::Fill(const QString& tip, const QIcon& icon) {
  tip_ = tip;
  icon_ = icon;
}

bool TrayIcon::Add() {
  if (!Available()) return false;
  QSystemTrayIcon& tray = Tray();
  tray.setIcon(icon_);
  tray.setToolTip(tip_);
  tray.show();
  shown_ = true;
  trayCheck_->start();
  return true;
}

void TrayIcon::Modify(const QString& tip, const QIcon& icon) {
  Fill(tip, icon);
  if (!shown_) return;
  tray_->setIcon(icon_);
  tray_->setToolTip(tip_);
}

void TrayIcon::Delete() {
  if (tray_) tray_->hide();
  shown_ = false;
  trayCheck_->stop();
}

void TrayIcon::OnActivated(QSystemTrayIcon::ActivationReason why) {
  if (why == QSystemTrayIcon::DoubleClick || why == QSystemTrayIcon::Trigger) emit DoubleClicked();
}

void TrayIcon::CheckTray() {
  if (!shown_ || Available()) return;
  Delete();
  emit TrayLost();
}

void TrayIcon::ShowIdle() { Modify(idleTip_, ApplicationIcon()); }

void TrayIcon::SetMenu(QMenu* menu) {
  menu_ = menu;
  if (tray_) tray_->setContextMenu(menu);
}

}  // namespace kestrello
