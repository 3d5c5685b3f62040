// What the main window shows of the passes: their log lines and errors, the progress label
// and bar (and the tray icon's tip and the game's icon) while one runs, the buttons, and at
// a pass's end the profile's Converting state cleared and, after a game, a notification
// (a skipped screenshot only once until it changes); after the passes the user started,
// their result for a few seconds where the progress was.
#pragma once

#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "app/PassRunner.h"

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace kestrello {

class DesktopNotifier;
class ProfileListModel;
class ProfilesPanel;
class TrayIcon;

class PassDisplay : public QObject {
  Q_OBJECT
 public:
  // Places the label and the bar in `area` (the right half of the settings box) and follows
  // the passes of `passes`. None of the references is owned.
  PassDisplay(QWidget* area, PassRunner& passes, GamesList& games, ProfileListModel& model,
              ProfilesPanel& profiles, TrayIcon& tray, LogSink& log);
  ~PassDisplay() override;

 private:
  void Starting(ProfileId id, PassKind kind, const QString& name);
  void Progress(const QString& name, int done, int total);
  void Ended(ProfileId id, PassKind kind, const ConversionResult& result);
  void Idle();
  void ShowWhole(const QString& text);

  GamesList& games_;
  ProfileListModel& model_;
  ProfilesPanel& profiles_;
  TrayIcon& tray_;
  LogSink& log_;
  QLabel* label_;
  QProgressBar* bar_;
  QTimer* resultTimer_;                        // hides the manual passes' result
  std::unique_ptr<DesktopNotifier> notifier_;  // made at the first automatic pass's end
  // The manual passes since the display was last idle.
  struct ManualResults {
    int passes = 0;
    QString lastName;
    int converted = 0;
    int upToDate = 0;
    int skipped = 0;
    bool stopped = false;
  } manual_;
};

}  // namespace kestrello
