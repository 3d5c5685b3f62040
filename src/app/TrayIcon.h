// The notification-area icon: a record of tip and icon that add, modify and delete send
// to the desktop's tray. Where the desktop has no tray nothing is shown and Add reports it.
// Whether there is one is followed without waiting on the desktop (StatusNotifierWatch):
// Qt's tray is made and shown only while the tray's service answers.
#pragma once

#include <functional>

#include <QIcon>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;
class QTimer;

namespace kestrello {

class StatusNotifierWatch;

inline constexpr const char* kTrayTipIdle = "Kestrello";
inline constexpr const char* kTrayTipPaused = "Kestrello (watching paused)";
inline constexpr const char* kTrayTipConverting = "Converting";

class TrayIcon : public QObject {
  Q_OBJECT
 public:
  using Availability = std::function<bool()>;
  // An empty `available` follows the desktop's tray: a StatusNotifier tray on the session
  // bus while it answers, or on X11 a tray of the older kind (XEmbed).
  explicit TrayIcon(Availability available = {}, QObject* parent = nullptr);
  ~TrayIcon() override;

  // Asked afresh each time: a tray can come and go with the desktop's panel. Never waits:
  // false while the desktop has not answered yet, or does not answer.
  bool Available() const;
  // Whether the desktop has said yet if it has a tray (at once when `available` is given).
  bool Known() const;

  // Sets the record's tip and icon without sending them.
  void Fill(const QString& tip, const QIcon& icon);
  // Shows the icon with the record's values; false (and nothing shown) without a tray.
  bool Add();
  // Changes the record; an icon on show changes with it, one not shown keeps the values
  // for a later Add.
  void Modify(const QString& tip, const QIcon& icon);
  void Delete();

  // The watch cycle's tip and icon while it converts a game's screenshots, and after.
  void ShowConverting(const QIcon& gameIcon) {
    Modify(QString::fromLatin1(kTrayTipConverting), gameIcon);
  }
  void ShowIdle();
  // The tip ShowIdle shows: kTrayTipIdle, or kTrayTipPaused while watching is paused.
  void SetIdleTip(const QString& tip) { idleTip_ = tip; }
  QString IdleTip() const { return idleTip_; }
  // A new tip beside the icon shown now (a pass's progress).
  void SetTip(const QString& tip) { Modify(tip, icon_); }

  bool Shown() const { return shown_; }
  QString Tip() const { return tip_; }
  QIcon Icon() const { return icon_; }

  // The menu opened by the right mouse button on the icon (not owned).
  void SetMenu(QMenu* menu);

  // What the desktop reports of a click on the icon. StatusNotifierItem desktops (KDE
  // Plasma, GNOME's AppIndicator) report any click as a trigger, never a double click, so
  // a trigger counts as one.
  void OnActivated(QSystemTrayIcon::ActivationReason why);
  // Checks that the tray is still there while the icon is shown; done every second.
  void CheckTray();

 signals:
  // A double click on the icon, or a click where the desktop reports only that.
  void DoubleClicked();
  // The desktop said whether it has a tray, or a tray came or went.
  void AvailabilityChanged();
  // The tray went away (it crashed, the panel restarted) while the icon was shown; the
  // icon counts as deleted.
  void TrayLost();

 private:
  // Qt's icon, made at the first Add: making it asks the desktop's tray.
  QSystemTrayIcon& Tray();

  Availability available_;
  StatusNotifierWatch* watch_ = nullptr;  // without `available_`
  QSystemTrayIcon* tray_ = nullptr;
  QMenu* menu_ = nullptr;
  QTimer* trayCheck_;
  QString tip_;
  QString idleTip_ = QString::fromLatin1(kTrayTipIdle);
  QIcon icon_;
  bool shown_ = false;
};

}  // namespace kestrello
