#include "app/InstanceChannel.h"

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace kestrello {
namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShowAnswer[] = "ok\n";
// A request is one short line; anything longer is not ours.
constexpr qint64 kLongestLine = 64;
// A client that says nothing is dropped after this long.
constexpr int kClientTimeoutMs = 5000;

}  // namespace

QString InstanceChannel::SocketPath(const std::string& lock_folder, const std::string& lock_name) {
  if (lock_folder.empty()) return {};
  QString path = QFile::decodeName(lock_folder.c_str());
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + QString::fromStdString(lock_name) + QStringLiteral(".socket");
}

InstanceChannel::InstanceChannel(const QString& path, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
  if (path.isEmpty()) return;
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!server_->listen(path)) {
    // Only the holder of the lock listens here, so a socket in the way is a dead copy's.
    QLocalServer::removeServer(path);
    server_->listen(path);
  }
  if (!server_->isListening()) return;
  // Nobody else needs to run it: read and write for the user only.
  ::chmod(QFile::encodeName(server_->fullServerName()).constData(), S_IRUSR | S_IWUSR);
  connect(server_, &QLocalServer::newConnection, this, &InstanceChannel::Accept);
}

InstanceChannel::~InstanceChannel() = default;

bool InstanceChannel::Listening() const { return server_->isListening(); }

void InstanceChannel::Accept() {
  while (QLocalSocket* client = server_->nextPendingConnection()) {
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    QTimer::singleShot(kClientTimeoutMs, client, [client] { client->abort(); });
    connect(client, &QLocalSocket::readyRead, this, [this, client] {
      if (!client->canReadLine()) {
        if (client->bytesAvailable() > kLongestLine) client->abort();
        return;
      }
      const QByteArray line = client->readLine(kLongestLine);
      if (line == kShowRequest) {
        emit ShowRequested();
        client->write(kShowAnswer);
      }
      client->disconnectFromServer();
    });
  }
}

bool InstanceChannel::AskToShow(const QString& path, int timeout_ms) {
  if (path.isEmpty()) return false;
  const QDeadlineTimer deadline(timeout_ms);
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return false;
  socket.write(kShowRequest);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return false;
  QByteArray answer;
  while (!answer.endsWith('\n') && answer.size() < kLongestLine) {
    if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime())))
      return false;
    answer += socket.read(kLongestLine - answer.size());
  }
  return answer == kShowAnswer;
}

}  // namespace kestrello
