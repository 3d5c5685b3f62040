#include "app/TrayIcon.h"

#include <QTimer>

#include "app/AppIcon.h"

namespace kestrello {

TrayIcon::TrayIcon(Availability available, QObject* parent)
    : QObject(parent),
      available_(std::move(available)),
      tray_(new QSystemTrayIcon(this)),
      trayCheck_(new QTimer(this)) {
  connect(tray_, &QSystemTrayIcon::activated, this, &TrayIcon::OnActivated);
  trayCheck_->setInterval(1000);
  connect(trayCheck_, &QTimer::timeout, this, &TrayIcon::CheckTray);
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::Available() const {
  return available_ ? available_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::Fill(const QString& tip, const QIcon& icon) {
  tip_ = tip;
  icon_ = icon;
}

bool TrayIcon::Add() {
  if (!Available()) return false;
  tray_->setIcon(icon_);
  tray_->setToolTip(tip_);
  tray_->show();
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
  tray_->hide();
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

void TrayIcon::SetMenu(QMenu* menu) { tray_->setContextMenu(menu); }

}  // namespace kestrello
