// WatchService through `systemctl --user`, run with QProcess (an argument list, never a
// shell line) so the GUI thread never waits on systemd. A systemctl that does not answer in
// time is killed and said so.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

#include "app/WatchService.h"
#include "platform/WatchUnit.h"

namespace kestrello {

class SystemctlWatchService : public WatchService {
 public:
  // `systemctl`: the program run (found on PATH unless a path); `unitFolders`: where the
  // unit file is looked for.
  explicit SystemctlWatchService(
      QString systemctl = QStringLiteral("systemctl"),
      std::vector<std::string> unitFolders = UserUnitFolders(),
      std::chrono::milliseconds queryTimeout = std::chrono::seconds(5),
      std::chrono::milliseconds changeTimeout = std::chrono::seconds(20));
  ~SystemctlWatchService() override;

  // Not installed (no unit file where the user's systemd looks) is told without systemctl.
  void Query(StatusAnswer answer) override;
  void SetEnabled(bool enabled, ChangeAnswer answer) override;

 private:
  struct Outcome {
    bool ran = false;  // started and ended within the time
    int exitCode = -1;
    QString output;
    QString problem;  // systemctl's standard error, or why it did not run
  };
  // `command`: how the outcome names the call ("systemctl --user show").
  void Run(const QString& command, const QStringList& arguments, std::chrono::milliseconds timeout,
           std::function<void(const Outcome&)> done);

  QString systemctl_;
  std::vector<std::string> unitFolders_;
  std::chrono::milliseconds queryTimeout_;
  std::chrono::milliseconds changeTimeout_;
  QObject processes_;  // the running systemctl processes, which end with the service
};

}  // namespace kestrello
