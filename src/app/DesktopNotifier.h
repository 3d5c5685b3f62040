// Tells the user, through the desktop's notification service (org.freedesktop.Notifications
// on the session bus), that an automatic pass has converted a game's screenshots: the
// window is usually hidden when a game ends.
#pragma once

#include <QDBusConnection>
#include <QIcon>
#include <QString>
#include <QStringList>

#include "convert/ConvertPass.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// What an automatic pass did, as the notification shows it.
struct PassSummary {
  QString gameName;
  QString outputFolder;
  int converted = 0;
  QStringList skippedFiles;
  QIcon gameIcon;
};

// What `profile`'s pass did, with the file names (not the paths) of the skipped screenshots.
PassSummary SummaryOfPass(const GameProfile& profile, const ConversionResult& result,
                          const QIcon& gameIcon);

// The notification's texts: summary line and body (the service may read the body as
// markup, so it is escaped).
struct NotificationText {
  QString summary;
  QString body;
  bool warning = false;
};

// Empty summary: nothing to say (nothing converted, nothing skipped).
NotificationText NotificationFor(const PassSummary& pass);

class DesktopNotifier {
 public:
  explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

  // Posts one notification for the pass, or none when it converted and skipped nothing.
  // Never waits for the service and reports nothing when there is none: a desktop without
  // notifications simply shows none.
  void AutomaticPassEnded(const PassSummary& pass);

 private:
  QDBusConnection bus_;
};

}  // namespace kestrello
