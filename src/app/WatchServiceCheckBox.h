// The "Keep watching when Kestrello is closed" check box of the Settings box: ticked while
// the user unit of the watch without the window starts with the session; ticking enables and
// starts it, unticking disables and stops it. Its state is asked again whenever the window is
// shown or activated, and after each change. Where the service cannot be had (no user
// systemd, the unit not installed) the box is greyed and its tooltip says why.
#pragma once

#include <memory>

#include <QCheckBox>
#include <QString>

#include "app/WatchService.h"

namespace kestrello {

class WatchServiceCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  WatchServiceCheckBox(QWidget* parent, std::unique_ptr<WatchService> service);
  ~WatchServiceCheckBox() override;

  // Asks the service's state; a question already out is not asked twice.
  void Refresh();

 signals:
  // A line for the log: what a tick or an untick did, or why it failed.
  void Said(const QString& line);

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void Apply(bool enabled);
  void Show(const WatchServiceStatus& status);

  std::unique_ptr<WatchService> service_;
  bool asking_ = false;
  bool changing_ = false;
  // Counts questions and changes: an answer to a question asked before the last change is
  // stale.
  int generation_ = 0;
};

}  // namespace kestrello
