// The channel between a running copy and a second start: the request to show the window,
// an answer in time or none, the socket's rights and a dead copy's socket left behind.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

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
std::future<bool> AskInBackground(const QString& path, int timeout_ms = 2000) {
  return std::async(std::launch::async, [path, timeout_ms] {
    return InstanceChannel::AskToShow(path, timeout_ms);
  });
}

bool Ready(const std::future<bool>& answer) {
  return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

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
};

QTEST_MAIN(InstanceChannelTest)
#include "InstanceChannel_qtest.moc"
