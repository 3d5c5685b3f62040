// The channel between a running copy and a second start: the request to show the window,
// an answer in time or none, the socket's rights, a dead copy's socket left behind, and
// floods of connections or a program out of descriptors, which must not close it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <future>

#include "app/InstanceChannel.h"

using namespace kestrello;

namespace {

// A second start runs its blocking request on a thread of its own, so the channel on this
// thread can answer it.
std::future<bool> AskInBackground(const QString& path, int timeout_ms = 2000,
                                  const QString& token = {}) {
  return std::async(std::launch::async, [path, timeout_ms, token] {
    return InstanceChannel::AskToShow(path, token, timeout_ms);
  });
}

bool Ready(const std::future<bool>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Lowers this process's soft limit of open files for a test, as desktops set it.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t most) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lower = saved_;
    if (lower.rlim_cur > most) lower.rlim_cur = most;
    ::setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

sockaddr_un AddressOf(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()) + 1);
  return address;
}

// In a forked child: only calls that are safe after fork in a threaded program.
int ConnectTo(const sockaddr_un& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A forked child, reaped once it has ended; asked as often as a QTRY macro likes.
class Child {
 public:
  explicit Child(pid_t pid = -1) : pid_(pid) {}
  bool Ended() {
    if (!ended_ && pid_ > 0) ended_ = ::waitpid(pid_, &status_, WNOHANG) == pid_;
    return ended_;
  }
  bool ExitedWith(int code) const {
    return ended_ && WIFEXITED(status_) && WEXITSTATUS(status_) == code;
  }

 private:
  pid_t pid_;
  bool ended_ = false;
  int status_ = -1;
};

}  // namespace

class InstanceChannelTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString Path() const { return dir_.path() + QStringLiteral("/KESTRELLOBETA.socket"); }

 private slots:
  void socketLiesBesideTheLock() {
    QCOMPARE(InstanceChannel::SocketPath("/run/user/1000"),
             QStringLiteral("/run/user/1000/KESTRELLOBETA.socket"));
    QCOMPARE(InstanceChannel::SocketPath("/tmp/kestrello-1000/", "LOCK"),
             QStringLiteral("/tmp/kestrello-1000/LOCK.socket"));
    QCOMPARE(InstanceChannel::SocketPath(""), QString());
  }

  void aSecondStartIsAnswered() {
    InstanceChannel channel(Path());
    QVERIFY(channel.Listening());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), 0600);

    QSignalSpy shown(&channel, &InstanceChannel::ShowRequested);
    for (int start = 1; start <= 2; ++start) {
      std::future<bool> answer = AskInBackground(Path());
      QTRY_VERIFY(Ready(answer));
      QVERIFY(answer.get());
      QCOMPARE(shown.count(), start);
    }
  }

  void theTokenOfASecondStart_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("received");
    QTest::newRow("none") << QString() << QString();
    const QString wayland = QStringLiteral("kwin-123_TIME4567-abc.def");
    QTest::newRow("a launcher's") << wayland << wayland;
    const QString longest(InstanceChannel::kLongestToken, QLatin1Char('x'));
    QTest::newRow("longest") << longest << longest;
    // Not one word of printable ASCII, or too long: the request goes without it.
    QTest::newRow("space") << QStringLiteral("two words") << QString();
    QTest::newRow("line break") << QStringLiteral("a\nshow") << QString();
    QTest::newRow("not ASCII") << QStringLiteral("jeton-\u00e9") << QString();
    QTest::newRow("too long") << longest + QLatin1Char('x') << QString();
  }
  void theTokenOfASecondStart() {
    QFETCH(QString, token);
    QFETCH(QString, received);
    InstanceChannel channel(Path());
    QSignalSpy shown(&channel, &InstanceChannel::ShowRequested);
    std::future<bool> answer = AskInBackground(Path(), 2000, token);
    QTRY_VERIFY(Ready(answer));
    QVERIFY(answer.get());
    QCOMPARE(shown.count(), 1);
    QCOMPARE(shown.at(0).at(0).toString(), received);
  }

  // A running copy of an older version knows only the request without a token, and closes
  // on any other line at once: it is asked again without.
  void anOlderCopyIsAskedWithoutTheToken() {
    QLocalServer older;
    QVERIFY(older.listen(Path()));
    QList<QByteArray> requests;
    connect(&older, &QLocalServer::newConnection, this, [&older, &requests] {
      QLocalSocket* client = older.nextPendingConnection();
      connect(client, &QLocalSocket::readyRead, client, [client, &requests] {
        if (!client->canReadLine()) return;
        const QByteArray line = client->readLine();
        requests << line;
        if (line == "show\n") client->write("ok\n");
        client->flush();
        client->disconnectFromServer();
      });
    });
    std::future<bool> answer = AskInBackground(Path(), 2000, QStringLiteral("a-token"));
    QTRY_VERIFY(Ready(answer));
    QVERIFY(answer.get());
    QCOMPARE(requests, (QList<QByteArray>{"show a-token\n", "show\n"}));
  }

  void nothingListening() {
    QVERIFY(!InstanceChannel::AskToShow(Path()));
    QVERIFY(!InstanceChannel::AskToShow(QString()));
    InstanceChannel closed{QString()};
    QVERIFY(!closed.Listening());
  }

  void aCopyThatDoesNotAnswer() {
    // A frozen copy: the connection is taken, the request never answered.
    QLocalServer silent;
    QVERIFY(silent.listen(Path()));
    std::future<bool> answer = AskInBackground(Path(), 300);
    QTRY_VERIFY(Ready(answer));
    QVERIFY(!answer.get());
  }

  void otherTalkIsRefused() {
    InstanceChannel channel(Path());
    QSignalSpy shown(&channel, &InstanceChannel::ShowRequested);
    QLocalSocket other;
    other.connectToServer(Path());
    QVERIFY(other.waitForConnected(2000));
    other.write("quit\n");
    QTRY_COMPARE(other.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(other.readAll(), QByteArray());
    QCOMPARE(shown.count(), 0);
  }

  void aDeadCopysSocketIsReplaced() {
    // What a killed copy leaves: a socket file that nobody listens on.
    const QByteArray path = QFile::encodeName(Path());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), path.size() + 1);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFile::exists(Path()));

    InstanceChannel channel(Path());
    QVERIFY(channel.Listening());
    std::future<bool> answer = AskInBackground(Path());
    QTRY_VERIFY(Ready(answer));
    QVERIFY(answer.get());
  }

  // A connection that never speaks is closed after a short while.
  void aSilentConnectionIsClosed() {
    InstanceChannel channel(Path());
    QLocalSocket silent;
    silent.connectToServer(Path());
    QVERIFY(silent.waitForConnected(2000));
    QTRY_COMPARE_WITH_TIMEOUT(silent.state(), QLocalSocket::UnconnectedState,
                              InstanceChannel::kIdleClientMs + 5000);
  }

  // A program that has no descriptor left cannot take a connection: the connection is
  // closed at once, and the channel goes on listening for when descriptors are free again.
  void runningOutOfDescriptorsLeavesTheChannelListening() {
    InstanceChannel channel(Path());
    QSignalSpy shown(&channel, &InstanceChannel::ShowRequested);
    const sockaddr_un address = AddressOf(Path());
    pid_t child = -1;
    {
      DescriptorLimit limit(256);
      std::vector<int> filler;
      filler.reserve(1024);
      for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
      QCOMPARE(errno, EMFILE);
      // The second starts come from another process, which frees descriptors of its own.
      child = ::fork();
      QVERIFY(child >= 0);
      if (child == 0) {
        ::alarm(20);
        for (int fd : filler) ::close(fd);
        int closed = 0;
        for (int start = 0; start < 5; ++start) {
          const int fd = ConnectTo(address);
          char answer = 0;
          if (fd >= 0 && ::write(fd, "show\n", 5) == 5 && ::read(fd, &answer, 1) <= 0) ++closed;
          if (fd >= 0) ::close(fd);
        }
        ::_exit(closed == 5 ? 0 : 1);
      }
      Child starts(child);
      QTRY_VERIFY_WITH_TIMEOUT(starts.Ended(), 30000);
      QVERIFY(starts.ExitedWith(0));  // each one told at once
      for (int fd : filler) ::close(fd);
    }
    QCOMPARE(shown.count(), 0);
    QVERIFY(QFile::exists(Path()));
    std::future<bool> answer = AskInBackground(Path());
    QTRY_VERIFY(Ready(answer));
    QVERIFY(answer.get());
    QCOMPARE(shown.count(), 1);
  }

  // 1100 connections that say nothing, at the usual limit of 1024 open files: the oldest
  // are closed to make room, and a second start among them is answered.
  void aFloodOfConnectionsLeavesRoomForASecondStart() {
    DescriptorLimit limit(1024);
    InstanceChannel channel(Path());
    const sockaddr_un address = AddressOf(Path());
    int ready[2], go[2];
    QCOMPARE(::pipe2(ready, O_CLOEXEC | O_NONBLOCK), 0);
    QCOMPARE(::pipe2(go, O_CLOEXEC), 0);
    // Three processes of 367 connections each, every one within the limit of 1024.
    constexpr int kProcesses = 3, kEach = 367;
    pid_t children[kProcesses];
    for (pid_t& child : children) {
      child = ::fork();
      QVERIFY(child >= 0);
      if (child == 0) {
        ::alarm(60);
        ::close(ready[0]);
        ::close(go[1]);
        int connections[kEach];
        int made = 0;
        for (int& fd : connections) made += (fd = ConnectTo(address)) >= 0;
        const char count = made == kEach ? 'y' : 'n';
        if (::write(ready[1], &count, 1) != 1) ::_exit(2);
        char end;
        while (::read(go[0], &end, 1) > 0) {}
        ::_exit(0);
      }
    }
    ::close(ready[1]);
    ::close(go[0]);
    QByteArray reports;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          char report[kProcesses];
          const ssize_t n = ::read(ready[0], report, sizeof report);
          if (n > 0) reports.append(report, n);
          return reports.size() == kProcesses;
        }(),
        60000);
    QCOMPARE(reports, QByteArray(kProcesses, 'y'));
    QVERIFY(QFile::exists(Path()));
    std::future<bool> answer = AskInBackground(Path());
    QTRY_VERIFY(Ready(answer));
    QVERIFY(answer.get());
    ::close(go[1]);
    ::close(ready[0]);
    for (pid_t pid : children) {
      Child child(pid);
      QTRY_VERIFY(child.Ended());
      QVERIFY(child.ExitedWith(0));
    }
  }
};

QTEST_MAIN(InstanceChannelTest)
#include "InstanceChannel_qtest.moc"
