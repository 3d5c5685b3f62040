// The notification after an automatic pass, checked against a fake notification service
// that the test registers on the private session bus of dbus-run-session.
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPixmap>
#include <QtTest>

#include "app/DesktopNotifier.h"
#include "app/DesktopOpener.h"
#include "support/FakeNotifications.h"

using namespace kestrello;

namespace {

// A solid 32x32 red pixmap. The image-data check reads its first pixel back as red.
QIcon RedIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::red);
  return QIcon(pixmap);
}

// Global, because a Qt message handler is a plain function with no user data. It records every
// message except debug and info.
QStringList Warnings;
void RecordWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg) Warnings.append(text);
}

}  // namespace

// fake_ is registered on the bus once in initTestCase. Its calls are cleared before each test, so
// each test counts only its own notifications.
class DesktopNotifierTest : public QObject {
  Q_OBJECT
 private:
  FakeNotifications fake_;

  // Runs a second, sure-to-be-posted notification after `posted` so a call that should not
  // have been made would have arrived before it.
  void Flush(DesktopNotifier& notifier) {
    // The marker converts 1 picture, because a pass with 0 converted and no skips posts nothing,
    // as nothingConvertedPostsNothing shows.
    notifier.AutomaticPassEnded({QStringLiteral("Marker"), QStringLiteral("/m"), 1, {}, {}});
    // Once the marker has arrived, any earlier unwanted call has arrived too, because calls reach
    // the fake in order.
    QTRY_VERIFY(!fake_.calls.isEmpty() && fake_.calls.last().summary.startsWith("Marker"));
  }

 private slots:
  void initTestCase() {
    // Needs a session bus. main() sets up the private bus before QApplication is created.
    QVERIFY(QDBusConnection::sessionBus().isConnected());
    QVERIFY(fake_.Register());
  }
  void init() { fake_.calls.clear(); }

  void convertedScreenshotsGiveOneNotificationWithTheGamesIcon() {
    DesktopNotifier notifier;
    notifier.AutomaticPassEnded({QStringLiteral("Doom 3"),
                                 QStringLiteral("/home/me/Pictures/Doom & co"),
                                 12,
                                 {},
                                 RedIcon()});
    QTRY_COMPARE(fake_.calls.size(), 1);
    const FakeNotifications::Call& call = fake_.calls.first();
    QCOMPARE(call.appName, QStringLiteral("Kestrello"));
    QCOMPARE(call.summary, QStringLiteral("Doom 3: 12 screenshots converted"));
    // The body is sent as markup, so the '&' in the folder name arrives escaped as &amp;.
    QCOMPARE(call.body, QStringLiteral("/home/me/Pictures/Doom &amp; co"));
    QCOMPARE(call.hints.value("desktop-entry").toString(), QStringLiteral("kestrello"));

    // The game's icon as pixels: 32 x 32 RGBA, the first pixel red.
    const QDBusArgument image = call.hints.value("image-data").value<QDBusArgument>();
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray data;
    image.beginStructure();
    // Reads the image-data fields in their struct order: width, height, row stride, has-alpha,
    // bits per sample, channels, pixel bytes.
    image >> width >> height >> stride >> alpha >> bits >> channels >> data;
    image.endStructure();
    QCOMPARE(width, 32);
    QCOMPARE(height, 32);
    QCOMPARE(channels, 4);
    // The pixel bytes fill exactly stride times height, e.g. 32 rows of stride bytes each.
    QCOMPARE(data.size(), stride * height);
    // Bytes 255 then 0 show the data starts with the red channel, then green.
    QCOMPARE(static_cast<unsigned char>(data[0]), 255u);
    QCOMPARE(static_cast<unsigned char>(data[1]), 0u);
  }

  void summaryTexts_data() {
    QTest::addColumn<int>("converted");
    QTest::addColumn<QStringList>("skipped");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("body");
    QTest::newRow("one converted") << 1 << QStringList() << "Doom 3: 1 screenshot converted"
                                   << "/out";
    // Skipped files switch the summary to the skipped count. The body escapes < and > in the file
    // name and reports the 4 converted on a second line.
    QTest::newRow("one skipped") << 4 << QStringList{"shot<1>.tga"}
                                 << "Doom 3: 1 screenshot skipped"
                                 << "Not converted: shot&lt;1&gt;.tga\n4 converted to /out";
    // With none converted, the body's second line reads "Left in" the folder instead of "converted
    // to".
    QTest::newRow("all skipped") << 0 << QStringList{"a.tga", "b.tga"}
                                 << "Doom 3: 2 screenshots skipped"
                                 << "Not converted: a.tga, b.tga\nLeft in /out";
    // Seven skipped names list the first five, then "and 2 more" for the remaining 7 − 5.
    QTest::newRow("many skipped")
        << 0 << QStringList{"1.tga", "2.tga", "3.tga", "4.tga", "5.tga", "6.tga", "7.tga"}
        << "Doom 3: 7 screenshots skipped"
        << "Not converted: 1.tga, 2.tga, 3.tga, 4.tga, 5.tga and 2 more\nLeft in /out";
  }
  void summaryTexts() {
    QFETCH(int, converted);
    QFETCH(QStringList, skipped);
    QFETCH(QString, summary);
    QFETCH(QString, body);
    DesktopNotifier notifier;
    notifier.AutomaticPassEnded(
        {QStringLiteral("Doom 3"), QStringLiteral("/out"), converted, skipped, RedIcon()});
    QTRY_COMPARE(fake_.calls.size(), 1);
    QCOMPARE(fake_.calls.first().summary, summary);
    QCOMPARE(fake_.calls.first().body, body);
    // A warning icon is expected only when something was skipped.
    if (!skipped.isEmpty()) QCOMPARE(fake_.calls.first().appIcon, QStringLiteral("dialog-warning"));
  }

  // The folder named is the one the pictures went to, mask folders included; with none
  // converted, the one the skipped screenshots stay in.
  void passResultBecomesTheSummary() {
    GameProfile profile;
    profile.GameName = "Doom 3";
    profile.OutputFolder = "/home/me/Pictures/Doom 3";
    ConversionResult result;
    result.converted = 7;
    result.picture_folder = "/home/me/Pictures/Doom 3/2026/12";
    // Full paths with reasons; the summary keeps only the file names.
    result.skipped = {{"/home/me/.doom3/shots/shot0001.tga", "cut short"},
                      {"/home/me/.doom3/shots/shot0002.tga", "not a TGA file"}};
    PassSummary pass = SummaryOfPass(profile, result, RedIcon());
    QCOMPARE(pass.gameName, QStringLiteral("Doom 3"));
    QCOMPARE(pass.folder, QStringLiteral("/home/me/Pictures/Doom 3/2026/12"));
    QCOMPARE(pass.converted, 7);
    QCOMPARE(pass.skippedFiles, QStringList({"shot0001.tga", "shot0002.tga"}));
    QVERIFY(!pass.gameIcon.isNull());

    result.converted = 0;
    result.picture_folder.clear();
    // With 0 converted and picture_folder empty, the folder becomes the first skipped file's
    // folder: "/home/me/.doom3/shots".
    pass = SummaryOfPass(profile, result, RedIcon());
    QCOMPARE(pass.folder, QStringLiteral("/home/me/.doom3/shots"));
  }

  // "Open folder" opens the folder of that notification in the file manager; a click on
  // another program's notification, or on one already closed, opens nothing.
  void openFolderOpensTheFolderItNames() {
    QList<QUrl> opened;
    // Captures opened URLs instead of starting a file manager. The previous opener is kept and put
    // back at the end of the test.
    const UrlOpener previous = SetUrlOpener([&opened](const QUrl& url) {
      opened.append(url);
      return true;
    });
    DesktopNotifier notifier;
    notifier.AutomaticPassEnded(
        {QStringLiteral("Doom 3"), QStringLiteral("/pics/Doom 3/2026"), 2, {}, RedIcon()});
    notifier.AutomaticPassEnded({QStringLiteral("Thief"),
                                 QStringLiteral("/pics/Thief"),
                                 0,
                                 {QStringLiteral("bad.bmp")},
                                 RedIcon()});
    // The fake numbers notifications in posting order, as the opens below show: Doom 3 gets 1,
    // Thief gets 2.
    QTRY_COMPARE(fake_.calls.size(), 2);
    for (const FakeNotifications::Call& call : fake_.calls) {
      QCOMPARE(call.actions,
               QStringList({QStringLiteral("open-folder"), QStringLiteral("Open folder")}));
    }
    // The ids come back with the replies: a marker's reply comes after them.
    Flush(notifier);

    emit fake_.ActionInvoked(2, QStringLiteral("open-folder"));
    QTRY_COMPARE(opened.size(), 1);
    QCOMPARE(opened[0], QUrl::fromLocalFile(QStringLiteral("/pics/Thief")));
    emit fake_.ActionInvoked(1, QStringLiteral("open-folder"));
    QTRY_COMPARE(opened.size(), 2);
    QCOMPARE(opened[1], QUrl::fromLocalFile(QStringLiteral("/pics/Doom 3/2026")));

    // Notification 1 is closed. From here on, clicks on it open nothing.
    emit fake_.NotificationClosed(1, 2);
    emit fake_.ActionInvoked(1, QStringLiteral("open-folder"));
    emit fake_.ActionInvoked(99, QStringLiteral("open-folder"));
    emit fake_.ActionInvoked(2, QStringLiteral("default"));
    // Of the four signals above, only this click on the still-open notification 2 opens a folder,
    // so the count reaches 3 with Thief's folder again.
    emit fake_.ActionInvoked(2, QStringLiteral("open-folder"));  // still open: a second click
    QTRY_COMPARE(opened.size(), 3);
    QCOMPARE(opened[2], QUrl::fromLocalFile(QStringLiteral("/pics/Thief")));
    SetUrlOpener(previous);
  }

  void nothingConvertedPostsNothing() {
    DesktopNotifier notifier;
    notifier.AutomaticPassEnded({QStringLiteral("Doom 3"), QStringLiteral("/out"), 0, {}, {}});
    Flush(notifier);
    // The Doom 3 call with 0 converted and nothing skipped posted nothing.
    QCOMPARE(fake_.calls.size(), 1);  // the marker only
  }

  void noServiceIsSilent() {
    // With the fake gone, no service owns the notification name, so the post gets an error reply.
    QVERIFY(fake_.Unregister());
    Warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(RecordWarnings);
    {
      DesktopNotifier onBus;
      onBus.AutomaticPassEnded({QStringLiteral("Doom 3"), QStringLiteral("/out"), 3, {}, {}});
      // A ping's answer comes after any error reply to the notification, which then waits
      // in the event queue.
      QDBusMessage ping = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
          QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
      // A blocking ping whose reply comes after any error reply to the notification. processEvents
      // then handles that error reply while the recording handler is still installed.
      QDBusConnection::sessionBus().call(ping);
      QCoreApplication::processEvents();
      // A connection by an unknown name is not connected. This notifier must also post nothing and
      // warn nothing.
      DesktopNotifier noBus(QDBusConnection(QStringLiteral("no-such-connection")));
      noBus.AutomaticPassEnded({QStringLiteral("Doom 3"), QStringLiteral("/out"), 3, {}, {}});
    }
    qInstallMessageHandler(previous);
    // Registers the fake again so later tests in the run find the service.
    QVERIFY(fake_.Register());
    QVERIFY2(Warnings.isEmpty(), qPrintable(Warnings.join('\n')));
    QVERIFY(fake_.calls.isEmpty());
  }
};

int main(int argc, char** argv) {
  // Sets up the private dbus-run-session bus before QApplication and the test connect to a session
  // bus.
  RunOnPrivateBus(argv);
  QApplication app(argc, argv);
  DesktopNotifierTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "DesktopNotifier_qtest.moc"
