// The "Start with my desktop session" check box of the Settings box: ticked while the
// desktop session's autostart entry for Kestrello exists, and ticking writes or removes it.
#pragma once

#include <optional>
#include <string>

#include <QCheckBox>

#include "platform/AutostartEntry.h"

namespace kestrello {

class AutostartCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  // Empty `entryPath` and `program`: the session's autostart folder and this executable.
  explicit AutostartCheckBox(QWidget* parent, std::string entryPath = {},
                             std::string program = {});

  // Reads the state from the entry's presence, so an entry removed by hand shows unticked.
  void Refresh();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Apply(bool enabled);

  std::optional<AutostartEntry> entry_;  // none when no configuration folder can be found
};

}  // namespace kestrello
