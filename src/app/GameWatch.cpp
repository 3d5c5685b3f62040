/*
 * Drives the watch cycle from a timer, acting as its WatchHost. Each tick hands the games and the
 * process query to WatchTick, or to WatchTickPaused while paused. A pass the cycle asks for is
 * queued as automatic and announced through PassQueued.
 */
#include "app/GameWatch.h"

#include <QTimer>

namespace kestrello {
namespace {

constexpr int kTimerInterval = 250;

}  // namespace

GameWatch::GameWatch(GamesList& games, PassRunner& passes, LogSink& log, QObject* parent)
    : QObject(parent), games_(games), passes_(passes), log_(log), timer_(new QTimer(this)) {
  timer_->setObjectName(QStringLiteral("watchTimer"));
  timer_->setInterval(kTimerInterval);
  connect(timer_, &QTimer::timeout, this, &GameWatch::Tick);
}

GameWatch::~GameWatch() = default;

void GameWatch::SetProcessQuery(std::unique_ptr<ProcessQuery> processes) {
  processes_ = std::move(processes);
}

void GameWatch::Start() { timer_->start(); }
void GameWatch::Stop() { timer_->stop(); }

void GameWatch::Tick() {
  // The process query is made on the first tick when none was set, so one that a test sets before
  // Start is kept.
  if (!processes_) processes_ = std::make_unique<ProcProcessQuery>();
  if (paused_) {
    WatchTickPaused(games_, *processes_);
    return;
  }
  WatchTick(games_, *processes_, *this);
}

void GameWatch::Log(const std::string& message) { log_.Log(message); }

void GameWatch::QueuePass(ProfileId id, const std::string& steam_app) {
  passes_.Add(id, PassKind::Automatic, steam_app);
  emit PassQueued(id);
}

}  // namespace kestrello
