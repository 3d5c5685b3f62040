// Lets a second start bring the running copy forward instead of only refusing: the running
// copy listens on a local socket beside its single-instance lock, and a second start asks
// it there to show its window, handing over the activation token its launcher gave it
// (Wayland raises a window only with one).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "platform/FileDescriptor.h"

class QSocketNotifier;
class QTimer;

namespace kestrello {

class InstanceChannel : public QObject {
  Q_OBJECT
 public:
  // Connections served at once; a new one beyond closes the oldest, which has had its
  // chance to speak (a second start sends its request as soon as it is connected).
  static constexpr int kMostClients = 16;
  // A connection that has not sent its request by then is closed.
  static constexpr int kIdleClientMs = 2000;

  // The socket beside the lock `lock_name` in `lock_folder` (the user's runtime folder);
  // "" when there is no such folder.
  static QString SocketPath(const std::string& lock_folder,
                            const std::string& lock_name = "KESTRELLOBETA");

  // The running copy, which holds the lock: listens on `path`, readable and writable by
  // the user only. A socket left by a copy that died is replaced. An empty path, or a
  // socket that cannot be made, leaves the channel closed (Listening() is false): a second
  // start then says that this copy runs, as it always did. Once listening, it listens
  // until it is destroyed, whatever its clients do: when the program has no descriptor
  // left, a waiting connection is closed at once rather than the channel.
  explicit InstanceChannel(const QString& path, QObject* parent = nullptr);
  ~InstanceChannel() override;
  bool Listening() const { return listener_.has_value(); }

  // Longest activation token handed over; a longer one is left out of the request.
  static constexpr int kLongestToken = 1024;

  // A second start: asks the copy listening on `path` to show its window, with
  // `activationToken` where it is one (printable ASCII without spaces, at most
  // kLongestToken bytes). A copy of an older version, which knows only the request without
  // a token, closes on it at once and is asked again without. True when it answered
  // within `timeout_ms`; false at once when nothing listens there.
  static bool AskToShow(const QString& path, const QString& activationToken = {},
                        int timeout_ms = 2000);

 signals:
  // A second start asked for the window; `activationToken` is empty when it had none.
  void ShowRequested(const QString& activationToken);

 private:
  class Client;

  void Accept();
  bool Shed();
  void Serve(int fd);
  void Forget(Client* client);

  QByteArray path_;
  std::optional<FileDescriptor> listener_;
  dev_t device_ = 0;  // of the socket file, removed at the end only while it is still ours
  ino_t inode_ = 0;
  // Given up to take, and close, a connection when no descriptor is left.
  std::optional<FileDescriptor> reserve_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* resume_ = nullptr;
  std::vector<Client*> clients_;  // oldest first
};

}  // namespace kestrello
