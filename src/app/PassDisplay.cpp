#include "app/PassDisplay.h"

#include <utility>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include "app/DesktopNotifier.h"
#include "app/ErrorReport.h"
#include "app/ProfileListModel.h"
#include "app/ProfilesPanel.h"
#include "app/TrayIcon.h"

namespace kestrello {
namespace {

// How long the manual passes' result stays where their progress was.
constexpr int kResultTime = 6000;

QString ConvertingText(const QString& name, int done, int total) {
  QString text = QStringLiteral("Converting ") + name;
  if (total > 0) text += QStringLiteral(": %1 of %2").arg(done).arg(total);
  return text;
}

}  // namespace

PassDisplay::PassDisplay(QWidget* area, PassRunner& passes, GamesList& games,
                         ProfileListModel& model, ProfilesPanel& profiles, TrayIcon& tray,
                         LogSink& log)
    : QObject(area),
      games_(games),
      model_(model),
      profiles_(profiles),
      tray_(tray),
      log_(log),
      label_(new QLabel(area)),
      bar_(new QProgressBar(area)),
      resultTimer_(new QTimer(this)) {
  // The pass under way, shown only while one runs.
  label_->setObjectName(QStringLiteral("progressLabel"));
  label_->setGeometry(296, 14, 289, 16);
  bar_->setObjectName(QStringLiteral("progressBar"));
  bar_->setGeometry(296, 33, 289, 17);
  bar_->setTextVisible(false);
  label_->hide();
  bar_->hide();
  resultTimer_->setObjectName(QStringLiteral("passResultTimer"));
  resultTimer_->setSingleShot(true);
  resultTimer_->setInterval(kResultTime);
  connect(resultTimer_, &QTimer::timeout, label_, &QLabel::hide);

  connect(&passes, &PassRunner::PassStarting, this, &PassDisplay::Starting);
  connect(&passes, &PassRunner::LogLine, this,
          [this](const QString& line) { log_.Log(line.toStdString()); });
  connect(&passes, &PassRunner::Progress, this, &PassDisplay::Progress);
  connect(&passes, &PassRunner::PassEnded, this, &PassDisplay::Ended);
  connect(&passes, &PassRunner::PassFailed, this, &ShowException);
  connect(&passes, &PassRunner::Idle, this, &PassDisplay::Idle);
}

PassDisplay::~PassDisplay() = default;

void PassDisplay::Starting(ProfileId id, PassKind kind, const QString& name) {
  resultTimer_->stop();
  profiles_.DisableDuringPass(kind);
  if (kind == PassKind::Manual) {
    log_.Log(ManualStartLine(name.toStdString()));
  } else {
    // The watch logged the game's end when it queued the pass.
    tray_.ShowConverting(model_.Icon(id));
  }
  Progress(name, 0, 0);
  bar_->setRange(0, 0);  // busy until the pass has counted its files
  label_->show();
  bar_->show();
}

void PassDisplay::Progress(const QString& name, int done, int total) {
  const QString text = ConvertingText(name, done, total);
  ShowWhole(text);
  if (total > 0) {
    bar_->setRange(0, total);
    bar_->setValue(done);
  }
  tray_.SetTip(text);
}

void PassDisplay::Ended(ProfileId id, PassKind kind, const ConversionResult& result) {
  const GameProfile* profile = games_.Find(id);  // gone when deleted meanwhile
  tray_.ShowIdle();
  profiles_.EnableAfterPass();
  if (kind == PassKind::Manual) {
    ++manual_.passes;
    manual_.lastName = profile ? QString::fromStdString(profile->GameName) : QString();
    manual_.converted += result.converted;
    manual_.upToDate += result.up_to_date;
    manual_.skipped += static_cast<int>(result.skipped.size());
    manual_.stopped = manual_.stopped || result.stopped;
  }
  // The user who started a pass at the window sees it end; after a game, or a pass started
  // from the tray while the window is hidden, nobody is looking at it.
  const QWidget* window = label_->window();
  const bool unseen = !window->isVisible() || window->isMinimized();
  if ((kind == PassKind::Automatic || unseen) && profile) {
    // A screenshot that stays damaged is announced once after a game, not after every
    // session (the passes' thread sorted them out); the log names it each time all the same.
    ConversionResult news = result;
    if (kind == PassKind::Automatic) news.skipped = result.unannounced;
    if (!notifier_) notifier_ = std::make_unique<DesktopNotifier>();
    notifier_->AutomaticPassEnded(SummaryOfPass(*profile, news, model_.Icon(id)));
  }
}

// A long game name is cut in its middle to fit, its counts kept; the tooltip has it whole.
void PassDisplay::ShowWhole(const QString& text) {
  label_->setText(label_->fontMetrics().elidedText(text, Qt::ElideMiddle, label_->width()));
  label_->setToolTip(text);
}

void PassDisplay::Idle() {
  bar_->hide();
  const ManualResults done = std::exchange(manual_, {});
  if (done.passes == 0) {
    label_->hide();
    return;
  }
  // Where the progress was: what the passes the user started did, for a few seconds.
  QString text = done.passes == 1 ? done.lastName : QStringLiteral("%1 games").arg(done.passes);
  text += QStringLiteral(": %1 converted").arg(done.converted);
  if (done.upToDate > 0) text += QStringLiteral(", %1 up to date").arg(done.upToDate);
  if (done.skipped > 0) text += QStringLiteral(", %1 skipped").arg(done.skipped);
  if (done.stopped) text += QStringLiteral(", stopped");
  ShowWhole(text);
  label_->show();
  resultTimer_->start();
}

}  // namespace kestrello
