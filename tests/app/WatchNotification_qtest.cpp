// The watcher without a window tells the desktop what an automatic pass made, as the
// window does: the same notification, on a private session bus with a stand-in service.
#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "convert/ConvertTest_support.h"
#include "convert/PassTest_support.h"
#include "profiles/GamesList.h"
#include "support/FakeNotifications.h"

namespace kestrello {

namespace fs = std::filesystem;

class WatchNotificationTest : public QObject {
  Q_OBJECT

 private slots:
  void automaticPassOfTheWatcherIsNotifiedLikeTheWindowsOwn() {
    FakeNotifications fake;
    QVERIFY(fake.Register());
    QTemporaryDir temp;
    const std::string root = temp.path().toStdString();
    const std::string data = root + "/config/kestrello/";
    fs::create_directories(data);
    fs::create_directories(root + "/in");
    std::ofstream(data + "kestrello.ini") << "[Settings]\nProfile Version=1.0\n";
    // AutoConvert makes the game's end start a pass by itself, with no click.
    GameProfile doom =
        TestProfile("Doom", PictureFormat::kBmp, PictureFormat::kPng, root + "/in", root + "/out");
    doom.ExeFile = "doomgame";
    doom.AutoConvert = true;
    GamesList profiles;
    profiles.Add(doom);
    profiles.SaveToFile(data + "profiles.dat");
    WritePicture(PictureFormat::kBmp, root + "/in/shot.bmp", TestPicture(16, 8));
    // Moves the picture's modification time 60 seconds into the past; UTIME_OMIT in the first
    // entry keeps its access time as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 60, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, (root + "/in/shot.bmp").c_str(), times, 0), 0);
    // A copy of sleep under the profile's ExeFile name gives a real process with that name:
    // started with "1", it runs for one second and ends.
    fs::copy_file("/bin/sleep", root + "/doomgame");

    QProcess watcher;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Points the watcher's configuration at the temporary tree, where kestrello.ini and
    // profiles.dat were written above.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), temp.path() + QStringLiteral("/state"));
    watcher.setProcessEnvironment(env);
    watcher.start(QStringLiteral(KESTRELLO_CONVERT_BINARY), {QStringLiteral("--watch")});
    QVERIFY(watcher.waitForStarted());
    QByteArray out;
    // Each read takes the output away, so it is gathered in out across retries; the game starts
    // only after this line, so the watcher sees it begin and end.
    QTRY_VERIFY_WITH_TIMEOUT((out += watcher.readAllStandardOutput()).contains("Watching the"),
                             30000);
    QProcess game;
    game.start(QString::fromStdString(root + "/doomgame"), {QStringLiteral("1")});
    QVERIFY(game.waitForFinished(10000));

    // Exactly one call: the one pass over one screenshot gives one notification.
    QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), 1, 30000);
    const FakeNotifications::Call& call = fake.calls.front();
    QCOMPARE(call.appName, QStringLiteral("Kestrello"));
    QCOMPARE(call.summary, QStringLiteral("Doom: 1 screenshot converted"));
    QCOMPARE(call.body, QString::fromStdString(root + "/out"));
    QCOMPARE(call.actions,
             (QStringList{QStringLiteral("open-folder"), QStringLiteral("Open folder")}));
    QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(),
             QStringLiteral("kestrello"));
    // terminate sends SIGTERM, and exit code 0 means the watcher treats it as an ordinary stop.
    watcher.terminate();
    QVERIFY(watcher.waitForFinished(30000));
    QCOMPARE(watcher.exitCode(), 0);
  }
};

}  // namespace kestrello

int main(int argc, char** argv) {
  // Runs before the application exists, so everything it connects to uses the private session bus.
  kestrello::RunOnPrivateBus(argv);
  QCoreApplication app(argc, argv);
  kestrello::WatchNotificationTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "WatchNotification_qtest.moc"
