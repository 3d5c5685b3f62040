// The passes in the window: a PassQueue whose reports arrive as signals on the GUI thread,
// so the window touches its widgets only there.
#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <string>

#include <QObject>
#include <QString>

#include "convert/PassQueue.h"

namespace kestrello {

// Used on the GUI thread, which alone reads the profile list (see PassQueue).
class PassRunner : public QObject {
  Q_OBJECT
 public:
  // `closing` is read by the pass between files; neither it nor `games` is owned.
  // `files`: what the passes keep beside the history, read and written on the passes'
  // thread (see PassQueueFiles).
  PassRunner(GamesList& games, RegionalSettings regional, const std::atomic<bool>& closing,
             PassQueueFiles files = {}, QObject* parent = nullptr);
  ~PassRunner() override;

  // See PassQueue.
  void Add(ProfileId id, PassKind kind, const std::string& steam_app = {}) {
    queue_.Add(id, kind, steam_app);
  }
  // Names the profiles left out (already waiting or being converted) in one log line.
  void AddAll();
  bool Busy() const { return queue_.Busy(); }
  bool Running() const { return queue_.Running(); }
  void Stop() { queue_.Stop(); }

 signals:
  // Just before the pass's thread starts.
  void PassStarting(kestrello::ProfileId id, kestrello::PassKind kind, const QString& name);
  void LogLine(const QString& message);
  // Before each file: files done so far of the total.
  void Progress(const QString& name, int done, int total);
  // The pass is over: what it did (also when it stopped at an error), and after an
  // automatic pass which skipped screenshots are news. The list may have lost the profile
  // meanwhile. The next pass starts right after.
  void PassEnded(kestrello::ProfileId id, kestrello::PassKind kind,
                 const kestrello::ConversionResult& result);
  // The pass that just ended stopped at an error; sent after the next pass has started.
  void PassFailed(std::exception_ptr failure);
  // Nothing runs or waits any more.
  void Idle();

 private:
  class Events;

  GamesList& games_;
  // Before the queue, whose pass may still report while it stops.
  std::unique_ptr<Events> events_;
  PassQueue queue_;
};

}  // namespace kestrello

Q_DECLARE_METATYPE(kestrello::PassKind)
Q_DECLARE_METATYPE(kestrello::ProfileId)
