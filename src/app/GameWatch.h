// The game watch in the program: a tick every 250 ms over the profiles on the GUI thread,
// its lines in the window's log, and each pass it asks for queued behind the one under way.
#pragma once

#include <memory>
#include <string>

#include <QObject>

#include "app/PassRunner.h"
#include "watch/WatchCycle.h"

class QTimer;

namespace kestrello {

class GameWatch : public QObject, private WatchHost {
  Q_OBJECT
 public:
  // None of the references is owned.
  GameWatch(GamesList& games, PassRunner& passes, LogSink& log, QObject* parent = nullptr);
  ~GameWatch() override;

  // Tests script the running processes; the default reads /proc.
  void SetProcessQuery(std::unique_ptr<ProcessQuery> processes);
  void Start();
  void Stop();
  // While paused no game's start or end is acted on (see WatchTickPaused).
  void SetPaused(bool paused) { paused_ = paused; }
  bool Paused() const { return paused_; }
  // One tick of the timer.
  void Tick();

 signals:
  // A game with automatic conversion ended: a pass of its profile waits (or already runs).
  void PassQueued(kestrello::ProfileId id);

 private:
  void Log(const std::string& message) override;
  void QueuePass(ProfileId id, const std::string& steam_app) override;

  GamesList& games_;
  PassRunner& passes_;
  LogSink& log_;
  QTimer* timer_;
  std::unique_ptr<ProcessQuery> processes_;
  bool paused_ = false;
};

}  // namespace kestrello
