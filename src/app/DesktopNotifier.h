// Tells the user, through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), that an automatic pass has converted a game's screenshots: the
// window is usually hidden when a game ends. The notification's "Open folder" opens the
// folder it names in the desktop's file manager.
#pragma once

#include <map>

#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>

#include "convert/ConvertPass.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// What an automatic pass did, as the notification shows it.
struct PassSummary {
  QString gameName;
  // The folder the notification names and opens: where the pictures went, mask folders
  // included; where none was converted, the screenshots' folder, where the skipped ones stay.
  QString folder;
  int converted = 0;
  QStringList skippedFiles;
  QIcon gameIcon;
};

// What `profile`'s pass did, with the file names (not the paths) of the skipped screenshots.
PassSummary SummaryOfPass(const GameProfile& profile, const ConversionResult& result,
                          const QIcon& gameIcon);

// The key of the "Open folder" action.
inline constexpr const char* kOpenFolderAction = "open-folder";

// The notification's texts: summary line and body (the service may read the body as
// markup, so it is escaped).
struct NotificationText {
  QString summary;
  QString body;
  bool warning = false;
};

// Empty summary: nothing to say (nothing converted, nothing skipped).
NotificationText NotificationFor(const PassSummary& pass);

class DesktopNotifier : public QObject {
  Q_OBJECT
 public:
  explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);

  // Posts one notification for the pass, or none when it converted and skipped nothing.
  // Never waits for the service and reports nothing when there is none: a desktop without
  // notifications simply shows none.
  void AutomaticPassEnded(const PassSummary& pass);

 private slots:
  // The service's signals; only those of our own notifications count.
  void OnActionInvoked(uint id, const QString& action);
  void OnNotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  std::map<uint, QString> folders_;  // by notification id, until it is closed
};

}  // namespace kestrello
