// Lets a second start bring the running copy forward instead of only refusing: the running
// copy listens on a local socket beside its single-instance lock, and a second start asks
// it there to show its window.
#pragma once

#include <string>

#include <QObject>
#include <QString>

class QLocalServer;

namespace kestrello {

class InstanceChannel : public QObject {
  Q_OBJECT
 public:
  // The socket beside the lock `lock_name` in `lock_folder` (the user's runtime folder);
  // "" when there is no such folder.
  static QString SocketPath(const std::string& lock_folder,
                            const std::string& lock_name = "KESTRELLOBETA");

  // The running copy, which holds the lock: listens on `path`, readable and writable by
  // the user only. A socket left by a copy that died is replaced. An empty path, or a
  // socket that cannot be made, leaves the channel closed (Listening() is false): a second
  // start then says that this copy runs, as it always did.
  explicit InstanceChannel(const QString& path, QObject* parent = nullptr);
  ~InstanceChannel() override;
  bool Listening() const;

  // A second start: asks the copy listening on `path` to show its window. True when it
  // answered within `timeout_ms`; false at once when nothing listens there.
  static bool AskToShow(const QString& path, int timeout_ms = 2000);

 signals:
  // A second start asked for the window.
  void ShowRequested();

 private:
  void Accept();

  QLocalServer* server_;
};

}  // namespace kestrello
