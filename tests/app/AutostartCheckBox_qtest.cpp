// "Start with my desktop session" in the main window's Settings box: where it sits, the
// autostart entry it writes and removes, and its state read back from the entry's presence.
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdlib>
#include <filesystem>

#include "app/AppTestFiles.h"
#include "app/AutostartCheckBox.h"
#include "app/MainWindow.h"
#include "support/RecordingDialogs.h"

using namespace kestrello;
using namespace kestrello::testing;

class AutostartCheckBoxTest : public QObject {
  Q_OBJECT
 private:
  QTemporaryDir dir_;
  std::string data_;
  std::string entry_;

  MainWindowOptions Options() const {
    MainWindowOptions options;
    options.dataFolder = data_;
    options.trayAvailable = [] { return false; };
    return options;
  }

 private slots:
  void init() {
    std::filesystem::remove_all(dir_.path().toStdString());
    std::filesystem::create_directories(dir_.path().toStdString() + "/data");
    data_ = dir_.path().toStdString() + "/data/";
    entry_ = dir_.path().toStdString() + "/config/autostart/kestrello.desktop";
    WriteCurrentSettings(data_);
    ::setenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit().constData(), 1);
  }

  void sitsInTheSettingsBoxUnderStartMinimized() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    auto* box = window.findChild<QGroupBox*>(QStringLiteral("settingsBox"));
    auto* minimized = window.findChild<QCheckBox*>(QStringLiteral("startMinimized"));
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    QVERIFY(box && minimized && session);
    QCOMPARE(session->parentWidget(), box);
    QCOMPARE(session->text(), QStringLiteral("Start with my desktop session"));
    QVERIFY(session->isVisible());
    QVERIFY(box->rect().contains(session->geometry()));
    QVERIFY(!session->geometry().intersects(minimized->geometry()));
    QCOMPARE(session->x(), minimized->x());
    // Under it, in the left half: the right half shows a running pass's progress.
    QVERIFY(session->y() >= minimized->geometry().bottom());
    QVERIFY(session->geometry().right() < 296);
    // The whole caption fits beside its box.
    QVERIFY(session->fontMetrics().horizontalAdvance(session->text()) + 22 <= session->width());
    // The fixed layout is unchanged around it.
    QCOMPARE(box->geometry(), QRect(1, 398, 592, 83));
    QCOMPARE(minimized->geometry(), QRect(8, 24, 137, 17));
  }

  void tickingWritesTheEntryAndUntickingRemovesIt() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    QVERIFY(!session->isChecked());

    QTest::mouseClick(session, Qt::LeftButton);
    QVERIFY(session->isChecked());
    QVERIFY(std::filesystem::exists(entry_));
    const std::string text = ReadText(entry_);
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    // At login the program starts hidden in the tray, whatever "Start program minimized."
    // says.
    QVERIFY2(text.find("\nExec=" + program + " --minimized\n") != std::string::npos, text.c_str());

    QTest::mouseClick(session, Qt::LeftButton);
    QVERIFY(!session->isChecked());
    QVERIFY(!std::filesystem::exists(entry_));
    QVERIFY(dialogs.messages.empty());
  }

  void stateFollowsTheEntryMadeOrRemovedByHand() {
    std::filesystem::create_directories(std::filesystem::path(entry_).parent_path());
    WriteText(entry_, "[Desktop Entry]\nType=Application\nName=Kestrello\nExec=kestrello\n");
    RecordingDialogs dialogs;
    MainWindow window(Options());
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    QVERIFY(session->isChecked());

    std::filesystem::remove(entry_);
    window.hide();  // to the tray and back
    window.show();
    QVERIFY(!session->isChecked());
  }

  // While the window is on screen: the autostart folder is watched.
  void stateFollowsTheEntryWhileTheWindowShows() {
    std::filesystem::create_directories(std::filesystem::path(entry_).parent_path());
    RecordingDialogs dialogs;
    MainWindow window(Options());
    window.show();
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    QVERIFY(!session->isChecked());
    WriteText(entry_, "[Desktop Entry]\nType=Application\nName=Kestrello\nExec=kestrello\n");
    QTRY_VERIFY(session->isChecked());
    std::filesystem::remove(entry_);
    QTRY_VERIFY(!session->isChecked());

    // Ticked again: the entry comes back and is followed as before.
    QTest::mouseClick(session, Qt::LeftButton);
    QVERIFY(std::filesystem::exists(entry_));
    std::filesystem::remove(entry_);
    QTRY_VERIFY(!session->isChecked());
  }

  // The autostart folder did not exist at start, so nothing watched it: coming back to the
  // window reads the entry again.
  void stateFollowsAnEntryInANewFolderWhenTheWindowIsActivated() {
    RecordingDialogs dialogs;
    MainWindow window(Options());
    window.show();
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    std::filesystem::create_directories(std::filesystem::path(entry_).parent_path());
    WriteText(entry_, "[Desktop Entry]\nType=Application\nName=Kestrello\nExec=kestrello\n");
    QVERIFY(!session->isChecked());
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    QVERIFY(session->isChecked());
    // Watched from then on.
    std::filesystem::remove(entry_);
    QTRY_VERIFY(!session->isChecked());
  }

  void anEntryThatCannotBeWrittenIsReportedAndLeftUnticked() {
    WriteText(dir_.path().toStdString() + "/config", "a file where the folder should be");
    RecordingDialogs dialogs;
    MainWindow window(Options());
    auto* session = window.findChild<QCheckBox*>(QStringLiteral("startWithSession"));
    QTest::mouseClick(session, Qt::LeftButton);
    QVERIFY(!session->isChecked());
    QCOMPARE(dialogs.messages.size(), 1u);
    QVERIFY2(dialogs.messages[0].text.contains(QString::fromStdString(entry_)),
             qPrintable(dialogs.messages[0].text));
    QCOMPARE(dialogs.messages[0].icon, MsgIcon::Stop);
  }
};

QTEST_MAIN(AutostartCheckBoxTest)
#include "AutostartCheckBox_qtest.moc"
