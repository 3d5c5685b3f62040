// The support panel: the title check, the fallback on a page that fails, and the filter that
// keeps right clicks off the page.
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <QTemporaryDir>
#include <QTextDocument>

#include <fstream>

#include "app/MainWindow.h"
#include "app/PageViewer.h"
#include "app/SupportPanel.h"
#include "support/RecordingDialogs.h"

using kestrello::PageViewer;
using kestrello::SupportPanel;

namespace {

// Serves one fixed HTML page on 127.0.0.1, or accepts connections and never answers.
class LocalPage : public QObject {
 public:
  // Port 0 lets the system pick a free port, which Url() reads back. With answer false, each
  // connection is counted and then left open and unread, so the client waits until its own
  // timeout. Otherwise the first readable data gets the whole response and the socket closes.
  explicit LocalPage(QByteArray html, bool answer = true) : html_(std::move(html)) {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this, answer] {
      // Drains every pending connection, since one newConnection signal can stand for several.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        ++requests_;
        if (!answer) continue;  // keeps the socket open and silent
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          // The request is discarded unparsed, so any request gets the same page. Content-Length
          // is the page's byte count, and Connection: close tells the client that nothing follows.
          socket->readAll();
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                        QByteArray::number(html_.size()) + "\r\nConnection: close\r\n\r\n" + html_);
          socket->disconnectFromHost();
        });
      }
    });
  }
  int Requests() const { return requests_; }
  // The port comes from the listening server, so the address is only good while this object lives.
  QUrl Url() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/donate.html?program=Kestrello%201.0")
                    .arg(server_.serverPort()));
  }

 private:
  QTcpServer server_;
  QByteArray html_;
  int requests_ = 0;
};

class EventCounter : public QObject {
 public:
  // Only counts, and returning false lets each event go on to the widget.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++presses;
    if (event->type() == QEvent::MouseButtonRelease) ++releases;
    if (event->type() == QEvent::MouseButtonDblClick) ++doubleClicks;
    return false;
  }
  int presses = 0, releases = 0, doubleClicks = 0;
};

// Places the fallback label at (16, 40) and the SupportPanel as siblings in a shown group box, so
// the isVisible checks are meaningful. The 500 ms page timeout ends the never-answering case well
// inside the 5 s waits.
struct Panel {
  Panel() {
    box.setGeometry(0, 0, 592, 81);
    label2 = new QLabel(QStringLiteral("Failed loading donate button!"), &box);
    label2->move(16, 40);
    support = new SupportPanel(&box);
    support->DonatePage()->SetTimeoutMs(500);
    box.show();
  }
  // Parent of label2 and support, which are created as its children and go with it.
  QGroupBox box{QStringLiteral(" Support ")};
  QLabel* label2;
  SupportPanel* support;
};

}  // namespace

class SupportPanelTest : public QObject {
  Q_OBJECT
 private slots:
  void pageTitleDecidesVisibility_data() {
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<bool>("visible");
    QTest::newRow("exact") << QByteArray("Donate") << true;
    QTest::newRow("other case") << QByteArray("donate") << false;
    QTest::newRow("other title") << QByteArray("Page not found") << false;
  }
  // titleChanged is the cue that loading finished. Visibility follows an exact, case-sensitive
  // match with "Donate", so "donate" stays hidden.
  void pageTitleDecidesVisibility() {
    QFETCH(QByteArray, title);
    QFETCH(bool, visible);
    LocalPage page("<html><head><title>" + title + "</title></head><body>Give</body></html>");
    Panel panel;
    QSignalSpy titles(panel.support->DonatePage(), &PageViewer::titleChanged);
    panel.support->Navigate(page.Url());
    QVERIFY(titles.wait(5000));
    QCOMPARE(titles.at(0).at(0).toString(), QString::fromUtf8(title));
    QCOMPARE(panel.support->DonatePage()->isVisible(), visible);
  }

  void pageThatFailsShowsTheFallback_data() {
    QTest::addColumn<bool>("listening");
    QTest::newRow("refused") << false;
    QTest::newRow("never answers") << true;
  }
  void pageThatFailsShowsTheFallback() {
    QFETCH(bool, listening);
    // Its connections are accepted but never answered, so in the listening case only the viewer's
    // 500 ms timeout ends the load.
    LocalPage silent("", /*answer=*/false);
    QUrl url = silent.Url();
    // For the refused case, a free port is bound and released, so connecting there is refused.
    if (!listening) {
      QTcpServer probe;
      probe.listen(QHostAddress::LocalHost, 0);
      url.setPort(probe.serverPort());
      probe.close();  // nothing listens there any more
    }
    Panel panel;
    QSignalSpy titles(panel.support->DonatePage(), &PageViewer::titleChanged);
    panel.support->Navigate(url);
    // Both kinds of failure still emit titleChanged, and after it the viewer is hidden and the
    // fallback label shown.
    QVERIFY(titles.wait(5000));
    QVERIFY(!panel.support->DonatePage()->isVisible());
    QVERIFY(panel.label2->isVisible());
  }

  // Once a title other than "Donate" arrives, a later "Donate" does not bring the page back.
  void anyOtherTitleHidesForGood() {
    Panel panel;
    panel.support->PageTitleChanged(QStringLiteral("Donate"));
    QVERIFY(panel.support->DonatePage()->isVisible());
    panel.support->PageTitleChanged(QStringLiteral("about:blank"));
    panel.support->PageTitleChanged(QStringLiteral("Donate"));
    QVERIFY(!panel.support->DonatePage()->isVisible());
  }

  void rightClicksOnThePageAreSwallowed() {
    Panel panel;
    QWidget* content = panel.support->DonatePage()->viewport();
    EventCounter counter;
    content->installEventFilter(&counter);
    // Right press and release must not reach the counter, while the left ones below arrive once
    // each.
    QTest::mousePress(content, Qt::RightButton);
    QTest::mouseRelease(content, Qt::RightButton);
    QCOMPARE(counter.presses, 0);
    QCOMPARE(counter.releases, 0);
    QTest::mousePress(content, Qt::LeftButton);
    QTest::mouseRelease(content, Qt::LeftButton);
    QCOMPARE(counter.presses, 1);
    QCOMPARE(counter.releases, 1);
    // A right double click is not one of the two filtered messages.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), content->mapToGlobal(QPointF(5, 5)),
                    Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // Sent directly as a right-button double click, which the counter receives.
    QApplication::sendEvent(content, &dbl);
    QCOMPARE(counter.doubleClicks, 1);
    // Right clicks elsewhere pass.
    EventCounter elsewhere;
    // A right press on the label is counted, so the swallowing is bound to the page's viewport,
    // not the whole box.
    panel.label2->installEventFilter(&elsewhere);
    QTest::mousePress(panel.label2, Qt::RightButton);
    QCOMPARE(elsewhere.presses, 1);
  }

  void linksTakeThePalettesColours() {
    // A dark theme: light text on dark ground, links in a colour of its own.
    QPalette dark;
    // Green links on a dark ground let rendered link pixels be told apart from the text and the
    // background.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::Link, QColor(0, 255, 0));
    dark.setColor(QPalette::LinkVisited, QColor(0, 255, 0));
    Panel panel;
    // Set on the box so that its child labels inherit the palette.
    panel.box.setPalette(dark);
    // Both labels are found by object name, and each must be reachable for keyboard link
    // navigation and drawn in the palette's link colour.
    for (const char* name : {"siteLink", "mailLink"}) {
      auto* link = panel.box.findChild<QLabel*>(QString::fromLatin1(name));
      QVERIFY2(link, name);
      QVERIFY(link->textInteractionFlags() & Qt::LinksAccessibleByKeyboard);  // reached by Tab
      const QImage shot = link->grab().toImage();
      // Counts clearly green pixels, the palette's link colour, and navy ones, which a colour not
      // taken from the palette would give. At least one green pixel and no navy pixel are
      // required.
      int linkColoured = 0, navy = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          // For example, (0, 255, 0) meets the first test, and (0, 0, 128) would meet the second.
          if (c.green() > 150 && c.red() < 100 && c.blue() < 100) ++linkColoured;
          if (c.blue() > 80 && c.red() < 60 && c.green() < 60) ++navy;
        }
      QVERIFY2(linkColoured > 0, name);
      QCOMPARE(navy, 0);
    }
  }

  void donatePageAddressFromTheSettings_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("url");
    // The rows show what DonatePageUrl does: surrounding spaces trimmed, program=Kestrello%201.0
    // appended (after & when a query exists), a given program parameter kept, typed spaces
    // encoded, and an empty URL for anything but http or https with a host.
    QTest::newRow("none") << QString() << QString();
    QTest::newRow("https") << QStringLiteral(" https://example.net/give.html ")
                           << QStringLiteral(
                                  "https://example.net/give.html?program=Kestrello%201.0");
    QTest::newRow("a query of its own")
        << QStringLiteral("http://example.net/give?lang=en")
        << QStringLiteral("http://example.net/give?lang=en&program=Kestrello%201.0");
    QTest::newRow("program given") << QStringLiteral("https://example.net/?program=Other")
                                   << QStringLiteral("https://example.net/?program=Other");
    QTest::newRow("as typed") << QStringLiteral("https://example.net/give?program=Kestrello 1.0")
                              << QStringLiteral("https://example.net/give?program=Kestrello%201.0");
    // Only a web page: never a local file or another scheme.
    QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QString();
    QTest::newRow("ftp") << QStringLiteral("ftp://example.net/give") << QString();
    QTest::newRow("no host") << QStringLiteral("https:///give") << QString();
    QTest::newRow("not an address") << QStringLiteral("donate here") << QString();
  }
  void donatePageAddressFromTheSettings() {
    QFETCH(QString, address);
    QFETCH(QString, url);
    // Compared fully encoded, so a literal space and %20 differ.
    QCOMPARE(SupportPanel::DonatePageUrl(address).toString(QUrl::FullyEncoded), url);
  }

  // Nothing is asked of the network unless kestrello.ini names a page: the fallback shows
  // at once. Named, the page is asked for once and its title decides.
  void theWindowAsksForThePageOnlyWhenOneIsSet_data() {
    QTest::addColumn<bool>("set");
    QTest::newRow("not set") << false;
    QTest::newRow("set") << true;
  }
  void theWindowAsksForThePageOnlyWhenOneIsSet() {
    QFETCH(bool, set);
    // Served in both cases; when no page is set, it is there to show that no request arrives.
    LocalPage page("<html><head><title>Donate</title></head><body>Give</body></html>");
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString() + "/";
    // Written before the window is built so the window finds it in dataFolder.
    std::ofstream(folder + "kestrello.ini")
        << "[Settings]\nMinimized=0\nfirstrun=0\nProfile Version=1.0\n"
        << (set ? "DonatePage=" + page.Url().toString().toStdString() + "\n" : "");
    kestrello::RecordingDialogs dialogs;
    kestrello::MainWindowOptions options;
    options.dataFolder = folder;
    options.trayAvailable = [] { return false; };
    kestrello::MainWindow window(options);
    auto* viewer = window.findChild<PageViewer*>(QStringLiteral("donatePage"));
    auto* fallback = window.findChild<QLabel*>(QStringLiteral("donateFailedLabel"));
    if (!set) {
      QVERIFY(!viewer->isVisible());
      QVERIFY(fallback->isVisible());
      // A short wait gives any stray request time to arrive before zero requests are asserted.
      QTest::qWait(300);
      QCOMPARE(page.Requests(), 0);
      return;
    }
    // Polls the event loop until exactly one request is counted.
    QTRY_COMPARE(page.Requests(), 1);
    QTRY_VERIFY(!viewer->document()->isEmpty());
    QVERIFY(viewer->isVisible());
    // Loading raised no dialog.
    QVERIFY(dialogs.messages.empty());
  }
};

QTEST_MAIN(SupportPanelTest)
#include "SupportPanel_qtest.moc"
