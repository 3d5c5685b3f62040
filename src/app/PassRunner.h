// Runs the conversion passes off the GUI thread, one at a time, in the order they were
// asked for. The pass reports through signals delivered on the GUI thread, so the window
// touches its widgets only there.
#pragma once

#include <atomic>
#include <deque>
#include <exception>
#include <string>
#include <thread>

#include <QObject>
#include <QString>

#include "convert/ConvertPass.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"

namespace kestrello {

enum class PassKind { Manual, Automatic };

// The profile list is not thread-safe: a pass works on a copy of its profile taken on the
// GUI thread when it starts, and the list's Converting flag is cleared there when it ends.
// Edits of the list while a pass runs therefore never reach the pass. Passes wait by
// profile id: one whose profile is deleted meanwhile is dropped when its turn comes.
class PassRunner : public QObject {
  Q_OBJECT
 public:
  // `closing` is read by the pass between files; neither it nor `games` is owned.
  PassRunner(const GamesList& games, RegionalSettings regional,
             const std::atomic<bool>& closing, QObject* parent = nullptr);
  ~PassRunner() override;

  // Queues a pass for profile `id`. An automatic pass for a profile that already waits
  // for one is not queued twice. Passes start in order, the first at once when none runs.
  void Add(ProfileId id, PassKind kind);
  // Queues a manual pass for every profile, in list order; an error ends the rest of them.
  void AddAll();

  // A pass runs or waits.
  bool Busy() const { return running_ || !waiting_.empty(); }
  bool Running() const { return running_; }

  // Shut-down: drops the waiting passes and waits until the running one has stopped (the
  // caller has set `closing`, so after the file being converted); then reports its end
  // as usual.
  void Stop();

 signals:
  // On the GUI thread, just before the pass's thread starts.
  void PassStarting(kestrello::ProfileId id, kestrello::PassKind kind, const QString& name);
  void LogLine(const QString& message);
  // Before each file: files done so far of the total.
  void Progress(const QString& name, int done, int total);
  // The pass is over: what it did (also when it stopped at an error). The list may have
  // lost the profile meanwhile. The next pass starts right after.
  void PassEnded(kestrello::ProfileId id, kestrello::PassKind kind,
                 const kestrello::ConversionResult& result);
  // The pass that just ended stopped at an error; sent after the next pass has started.
  void PassFailed(std::exception_ptr failure);
  // Nothing runs or waits any more.
  void Idle();

 private:
  struct Request {
    ProfileId id{};
    PassKind kind = PassKind::Manual;
    int batch = 0;  // passes of one "Convert All Now" share a number; 0 for the others
  };

  void StartNext();
  void ThreadDone(int serial);
  void Finish();
  void Join();

  const GamesList& games_;
  const RegionalSettings regional_;
  const std::atomic<bool>& closing_;
  std::deque<Request> waiting_;
  Request current_;
  bool running_ = false;
  int lastBatch_ = 0;
  int serial_ = 0;
  std::atomic<bool> abandon_ = false;
  // Written by the pass's thread, read on the GUI thread after the join.
  ConversionResult result_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace kestrello

Q_DECLARE_METATYPE(kestrello::PassKind)
Q_DECLARE_METATYPE(kestrello::ProfileId)
