// The "Start with my desktop session" check box of the Settings box: ticked while the
// desktop session's autostart entry for Kestrello exists, and ticking writes or removes it.
// An entry made or removed by hand shows at once while the autostart folder can be watched,
// and whenever the window is shown or activated (a folder made later, no inotify left).
#pragma once

#include <optional>
#include <string>

#include <QCheckBox>

#include "platform/AutostartEntry.h"

class QFileSystemWatcher;

namespace kestrello {

class AutostartCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  // Empty `entryPath` and `program`: the session's autostart folder and this executable.
  explicit AutostartCheckBox(QWidget* parent, std::string entryPath = {}, std::string program = {});

  // Reads the state from the entry's presence, so an entry removed by hand shows unticked.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Apply(bool enabled);
  // Watches the autostart folder once it exists (the first tick may make it).
  void Watch();

  std::optional<AutostartEntry> entry_;  // none when no configuration folder can be found
  QFileSystemWatcher* watcher_ = nullptr;
};

}  // namespace kestrello
