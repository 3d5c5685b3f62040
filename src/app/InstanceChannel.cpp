#include "app/InstanceChannel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QDeadlineTimer>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>

namespace kestrello {
namespace {

// "show\n", or "show <token>\n": the token is a word of printable ASCII. Older copies
// know only the first, and close on anything else without an answer.
constexpr char kShowRequest[] = "show\n";
constexpr char kShowWithToken[] = "show ";
constexpr char kShowAnswer[] = "ok\n";
// A request is one line; anything longer is not ours.
constexpr qint64 kLongestLine = 6 + InstanceChannel::kLongestToken;
// Connections taken from the queue per wake-up, so a flood cannot hold up the window.
constexpr int kBacklog = 64;
// How long accepting rests when the program is out of descriptors or memory.
constexpr int kRestMs = 100;

int AcceptFrom(int listener) {
  return ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
}

int OpenReserve() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool IsToken(QByteArrayView token) {
  if (token.isEmpty() || token.size() > InstanceChannel::kLongestToken) return false;
  return std::all_of(token.begin(), token.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

// The token of a request line (without its '\n'); nullopt when the line is not a request.
std::optional<QString> RequestedToken(QByteArrayView line) {
  if (line == QByteArrayView(kShowRequest).chopped(1)) return QString();
  const QByteArrayView prefix(kShowWithToken);
  if (!line.startsWith(prefix) || !IsToken(line.sliced(prefix.size()))) return std::nullopt;
  return QString::fromLatin1(line.sliced(prefix.size()));
}

enum class Asked { kAnswered, kClosed, kNoAnswer };

// One request on a connection of its own.
Asked Ask(const QString& path, const QByteArray& request, const QDeadlineTimer& deadline) {
  QLocalSocket socket;
  socket.connectToServer(path);
  if (!socket.waitForConnected(int(deadline.remainingTime()))) return Asked::kNoAnswer;
  socket.write(request);
  if (!socket.waitForBytesWritten(int(deadline.remainingTime()))) return Asked::kNoAnswer;
  QByteArray answer;
  while (!answer.endsWith('\n') && answer.size() < kLongestLine) {
    if (!socket.bytesAvailable() && !socket.waitForReadyRead(int(deadline.remainingTime()))) {
      // Closed by the other side before it answered, or silent till the end.
      return socket.state() == QLocalSocket::ConnectedState ? Asked::kNoAnswer : Asked::kClosed;
    }
    answer += socket.read(kLongestLine - answer.size());
  }
  return answer == kShowAnswer ? Asked::kAnswered : Asked::kClosed;
}

}  // namespace

// One connection: reads its one-line request, answers a request to show the window, and
// closes.
class InstanceChannel::Client : public QObject {
 public:
  Client(int fd, InstanceChannel* channel)
      : QObject(channel), channel_(channel), fd_(fd), notifier_(fd, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { Read(); });
    QTimer::singleShot(kIdleClientMs, this, [this] { Close(); });
  }

  // Takes what has come; answers and closes once a whole line is there.
  void Read() {
    char buffer[kLongestLine];
    while (!closed_) {
      const ssize_t n = ::recv(fd_.get(), buffer, std::size_t(kLongestLine - line_.size()), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (n <= 0) break;  // gone
      line_.append(buffer, n);
      const qsizetype end = line_.indexOf('\n');
      if (end >= 0) {
        if (const std::optional<QString> token = RequestedToken(QByteArrayView(line_).first(end))) {
          emit channel_->ShowRequested(*token);
          ::send(fd_.get(), kShowAnswer, std::strlen(kShowAnswer), MSG_NOSIGNAL);
        }
        break;
      }
      if (line_.size() >= kLongestLine) break;
    }
    Close();
  }

  void Close() {
    if (closed_) return;
    closed_ = true;
    notifier_.setEnabled(false);
    channel_->Forget(this);
    deleteLater();
  }

 private:
  InstanceChannel* channel_;
  FileDescriptor fd_;
  QSocketNotifier notifier_;
  QByteArray line_;
  bool closed_ = false;
};

QString InstanceChannel::SocketPath(const std::string& lock_folder, const std::string& lock_name) {
  if (lock_folder.empty()) return {};
  QString path = QFile::decodeName(lock_folder.c_str());
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path + QString::fromStdString(lock_name) + QStringLiteral(".socket");
}

InstanceChannel::InstanceChannel(const QString& path, QObject* parent)
    : QObject(parent), path_(QFile::encodeName(path)) {
  sockaddr_un address{};
  if (path_.isEmpty() || std::size_t(path_.size()) >= sizeof address.sun_path) return;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.constData(), std::size_t(path_.size()) + 1);
  listener_.emplace(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int fd = listener_->get();
  // Nobody else may connect or needs to run it: read and write for the user only, from
  // the moment the name appears.
  ::fchmod(fd, S_IRUSR | S_IWUSR);
  auto bind = [&] {
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  };
  bool bound = fd >= 0 && bind();
  struct stat st {};
  if (!bound && errno == EADDRINUSE && ::lstat(path_.constData(), &st) == 0 &&
      S_ISSOCK(st.st_mode)) {
    // Only the holder of the lock listens here, so a socket in the way is a dead copy's.
    ::unlink(path_.constData());
    bound = bind();
  }
  if (!bound || ::chmod(path_.constData(), S_IRUSR | S_IWUSR) != 0 ||
      ::stat(path_.constData(), &st) != 0 || ::listen(fd, kBacklog) != 0) {
    if (bound) ::unlink(path_.constData());
    listener_.reset();
    return;
  }
  device_ = st.st_dev;
  inode_ = st.st_ino;
  reserve_.emplace(OpenReserve());
  notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &InstanceChannel::Accept);
  resume_ = new QTimer(this);
  resume_->setSingleShot(true);
  resume_->setInterval(kRestMs);
  connect(resume_, &QTimer::timeout, this, [this] {
    if (reserve_->get() < 0) reserve_.emplace(OpenReserve());
    notifier_->setEnabled(true);
  });
}

InstanceChannel::~InstanceChannel() {
  if (!listener_) return;
  delete notifier_;  // before the descriptor it watches is closed
  // Removed only while it is still this copy's: a later copy may have replaced it.
  struct stat st {};
  if (::stat(path_.constData(), &st) == 0 && st.st_dev == device_ && st.st_ino == inode_)
    ::unlink(path_.constData());
}

void InstanceChannel::Accept() {
  for (int taken = 0; taken < kBacklog; ++taken) {
    const int fd = AcceptFrom(listener_->get());
    if (fd >= 0) {
      Serve(fd);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if ((errno == EMFILE || errno == ENFILE) && Shed()) continue;
    // Out of memory, or of descriptors with none in reserve: the listener stays, and
    // accepting rests a moment instead of spinning on a queue it cannot take from.
    notifier_->setEnabled(false);
    resume_->start();
    return;
  }
}

// No descriptor is left for a waiting connection: the reserve is given up to take it,
// and it is closed at once, so its client learns now instead of waiting in the queue.
bool InstanceChannel::Shed() {
  if (reserve_->get() < 0) return false;
  reserve_.reset();
  const int fd = AcceptFrom(listener_->get());
  if (fd >= 0) ::close(fd);
  reserve_.emplace(OpenReserve());
  return fd >= 0;
}

void InstanceChannel::Serve(int fd) {
  if (clients_.size() >= std::size_t(kMostClients)) clients_.front()->Close();
  auto* client = new Client(fd, this);
  clients_.push_back(client);
  client->Read();  // a second start has usually sent its request by now
}

void InstanceChannel::Forget(Client* client) {
  clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
}

bool InstanceChannel::AskToShow(const QString& path, const QString& activationToken,
                                int timeout_ms) {
  if (path.isEmpty()) return false;
  const QDeadlineTimer deadline(timeout_ms);
  const QByteArray token = activationToken.toLatin1();
  if (IsToken(token) && QString::fromLatin1(token) == activationToken) {
    const Asked asked = Ask(path, kShowWithToken + token + '\n', deadline);
    if (asked != Asked::kClosed) return asked == Asked::kAnswered;
    // Closed without an answer: a copy that knows no token; it still shows its window.
  }
  return Ask(path, kShowRequest, deadline) == Asked::kAnswered;
}

}  // namespace kestrello
