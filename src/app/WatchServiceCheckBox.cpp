/*
 * Keeps the check box in step with the watch service. Refresh asks for the state and Show puts the
 * answer on the box, while a click goes to Apply, which asks for the change and then refreshes.
 * asking_ stops a second question while one is out, and changing_ stops questions while a change
 * runs. generation_ goes up with each change, so a question asked before the change is dropped
 * when its answer comes.
 */
#include "app/WatchServiceCheckBox.h"

#include <utility>

#include <QEvent>

#include "platform/WatchUnit.h"

namespace kestrello {
namespace {

QString AvailableTip() {
  return QStringLiteral(
             "Runs kestrello-convert --watch as the service %1 of your session: it "
             "converts after games while this window is closed")
      .arg(QLatin1String(kWatchUnitName));
}

}  // namespace

WatchServiceCheckBox::WatchServiceCheckBox(QWidget* parent, std::unique_ptr<WatchService> service)
    : QCheckBox(QStringLiteral("Keep watching when Kestrello is closed"), parent),
      service_(std::move(service)) {
  setObjectName(QStringLiteral("keepWatching"));
  // Greyed until systemd has answered.
  setEnabled(false);
  setToolTip(AvailableTip());
  // clicked, not toggled: Show's own setChecked must not change the service.
  connect(this, &QCheckBox::clicked, this, &WatchServiceCheckBox::Apply);
}

WatchServiceCheckBox::~WatchServiceCheckBox() = default;

void WatchServiceCheckBox::Refresh() {
  // Skipped while a change runs, because the change's answer calls Refresh itself.
  if (asking_ || changing_) return;
  asking_ = true;
  // Example: question 3 goes out and the user clicks. Apply makes the count 4, so the answer to 3
  // is thrown away, and Apply's own Refresh asks as 5.
  const int asked = ++generation_;
  service_->Query([this, asked](const WatchServiceStatus& status) {
    if (asked != generation_) return;  // a change came since; its own question follows
    asking_ = false;
    Show(status);
  });
}

void WatchServiceCheckBox::Show(const WatchServiceStatus& status) {
  // When the service is unavailable, the box is left unticked and greyed, and the tooltip gives
  // the reason.
  const bool available = status.state != WatchServiceStatus::State::kUnavailable;
  setChecked(status.state == WatchServiceStatus::State::kEnabled);
  setEnabled(available);
  setToolTip(available ? AvailableTip() : status.why);
}

void WatchServiceCheckBox::Apply(bool enabled) {
  changing_ = true;
  // Clearing asking_ lets the Refresh after the change ask at once, even while the dropped
  // question is still out.
  asking_ = false;
  ++generation_;
  setEnabled(false);  // until systemctl has done it
  service_->SetEnabled(enabled, [this, enabled](const WatchServiceChange& change) {
    changing_ = false;
    const QString unit = QLatin1String(kWatchUnitName);
    if (change.done) {
      emit Said(enabled ? QStringLiteral("Watching goes on when Kestrello is closed (%1 "
                                         "enabled and started).")
                              .arg(unit)
                        : QStringLiteral("Watching ends with Kestrello (%1 disabled and "
                                         "stopped).")
                              .arg(unit));
    } else {
      emit Said((enabled ? QStringLiteral("%1 could not be enabled: %2")
                         : QStringLiteral("%1 could not be disabled: %2"))
                    .arg(unit, change.problem));
    }
    Refresh();  // what systemd really has now, after a failure too
  });
}

void WatchServiceCheckBox::showEvent(QShowEvent* event) {
  Refresh();
  QCheckBox::showEvent(event);
}

bool WatchServiceCheckBox::event(QEvent* event) {
  // Each activation of the window asks again, so the box shows what systemd has at that moment.
  if (event->type() == QEvent::WindowActivate) Refresh();
  return QCheckBox::event(event);
}

}  // namespace kestrello
