// The whole program as a user starts it: one copy at a time, a second start brings the
// first forward, and a kill ends it through the normal shut-down that saves profiles and
// settings, a pass under way stopped after its current file. Boxes go to standard error
// (KESTRELLO_TEST_NO_MODAL=1), so no copy waits for a click.
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "app/AppTestFiles.h"

using namespace kestrello;

using namespace kestrello::testing;

class ProgramTest : public QObject {
  Q_OBJECT

  QTemporaryDir config_;
  QTemporaryDir runtime_;
  QTemporaryDir state_;  // the history file's, not the user's own

  QString DataFolder() const { return config_.path() + QStringLiteral("/kestrello"); }

  void Start(QProcess& process, const QString& runtime = QString(),
             const QString& config = QString(), const QStringList& arguments = {},
             const QString& activationToken = QString()) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    if (!activationToken.isEmpty())
      env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), activationToken);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.isEmpty() ? config_.path() : config);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.isEmpty() ? runtime_.path() : runtime);
    env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
    env.insert(QStringLiteral("KESTRELLO_TEST_NO_MODAL"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRELLO_BINARY), arguments);
    QVERIFY(process.waitForStarted());
  }

  // The data folder is made by start-up after the signal handlers are in place.
  void WaitUntilRunning(QProcess& process) {
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(DataFolder()).isDir(), 30000);
    QCOMPARE(process.state(), QProcess::Running);
  }

  // The channel for a second start opens once the window is up, just before the event
  // loop runs.
  void WaitUntilListening(QProcess& process) {
    QTRY_VERIFY_WITH_TIMEOUT(
        QFileInfo::exists(runtime_.path() + QStringLiteral("/KESTRELLOBETA.socket")), 30000);
    QCOMPARE(process.state(), QProcess::Running);
  }

  // The watch has seen `game` start: the line it logs is in the history file.
  void WaitUntilSeenRunning(QProcess& process, const std::string& game) {
    const std::string history = state_.path().toStdString() + "/kestrello/kestrello.log";
    const std::string line = "Game " + game + ": started.";
    QTRY_VERIFY_WITH_TIMEOUT(ReadText(history).find(line) != std::string::npos, 30000);
    QCOMPARE(process.state(), QProcess::Running);
  }

  void Terminate(QProcess& process) {
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
  }

 private slots:
  void secondCopyBringsTheFirstForwardAndSigtermSaves() {
    QProcess first;
    Start(first);
    WaitUntilRunning(first);
    WaitUntilListening(first);
    // The first start records the settings' version at once.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(DataFolder() + QStringLiteral("/kestrello.ini")),
                             30000);
    const QStringList files = QDir(DataFolder()).entryList(QDir::Files);

    // Started from a launcher that gave it a token for the window.
    QProcess second;
    Start(second, QString(), QString(), {}, QStringLiteral("launcher-token_TIME42"));
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(second.readAllStandardError()), QString());  // no box
    QCOMPARE(QDir(DataFolder()).entryList(QDir::Files), files);
    QCOMPARE(first.state(), QProcess::Running);

    Terminate(first);
    const std::string folder = DataFolder().toStdString() + "/";
    QVERIFY(QFileInfo::exists(QString::fromStdString(folder + "profiles.dat")));
    const std::string ini = ReadText(folder + "kestrello.ini");
    QVERIFY2(ini.find("Profile Version=1.0") != std::string::npos, ini.c_str());
  }

  void aFrozenFirstCopyGetsTheOldMessage() {
    QProcess first;
    Start(first);
    WaitUntilListening(first);
    const pid_t pid = static_cast<pid_t>(first.processId());
    ::kill(pid, SIGSTOP);

    QProcess second;
    Start(second);
    const bool finished = second.waitForFinished(30000);
    ::kill(pid, SIGCONT);
    QVERIFY(finished);
    QCOMPARE(second.exitCode(), 0);
    const QString said = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("doh !: Kestrello (Beta) is already running !\n"
                                          "Please check ure system tray for the icon ;)")),
             qPrintable(said));
    Terminate(first);
  }

  // Start-up's message boxes run before the event loop, where quit() does nothing: a
  // logout must still end the program, without a click.
  void sigtermWhileAStartUpBoxWaitsEndsTheProgram() {
    QDir(DataFolder()).removeRecursively();
    const std::string folder = DataFolder().toStdString() + "/";
    QVERIFY(QDir().mkpath(DataFolder()));
    WriteProfiles(folder, {"Doom 3", "Thief"});  // and no kestrello.ini: set aside, with a box
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
    env.remove(QStringLiteral("KESTRELLO_TEST_NO_MODAL"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRELLO_BINARY), {});
    QVERIFY(process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(DataFolder() + QStringLiteral("/profiles.dat.old")),
                             30000);
    // The box follows at once. Should the signal come first, it waits in the handlers' pipe
    // (they are in place before the data folder is used) until the box's own event loop
    // reads it: either way the program ends while the box waits.
    QCOMPARE(process.state(), QProcess::Running);
    Terminate(process);
    QCOMPARE(ReadBytes(folder + "profiles.dat.old").size(), size_t(2 * 916));
    // The version was recorded before the box: the next start sets nothing aside.
    const std::string ini = ReadText(folder + "kestrello.ini");
    QVERIFY2(ini.find("Profile Version=1.0") != std::string::npos, ini.c_str());
  }

  void sigtermDuringAPassStopsAfterTheCurrentFile() {
    // A game (a copy of sleep under its own name) whose end starts an automatic pass.
    QTemporaryDir work;
    const std::string dir = work.path().toStdString() + "/";
    const std::string game = dir + "kestrello-test-game";
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), QString::fromStdString(game)));
    QFile::setPermissions(QString::fromStdString(game), QFile::ReadOwner | QFile::ExeOwner);
    const int total = 60;
    WriteNoisyShots(dir + "in", total);
    const std::string data = DataFolder().toStdString() + "/";
    QDir().mkpath(DataFolder());
    WriteCurrentSettings(data);
    {
      GamesList games;
      games.Add(TestGame("Game", game, dir + "in", dir + "out", true));
      games.SaveToFile(data + "profiles.dat");
    }
    QProcess gameProcess;
    gameProcess.start(QString::fromStdString(game), {QStringLiteral("600")});
    QVERIFY(gameProcess.waitForStarted());

    QProcess program;
    Start(program);
    WaitUntilSeenRunning(program, "Game");
    gameProcess.kill();
    QVERIFY(gameProcess.waitForFinished(30000));
    // The pass makes the output folder at its first screenshot.
    QDeadlineTimer deadline(60000);
    while (!QFileInfo::exists(QString::fromStdString(dir + "out")) && !deadline.hasExpired())
      QThread::msleep(2);

    Terminate(program);
    const int converted = CountFiles(dir + "out", ".png");
    QVERIFY2(converted < total, qPrintable(QString::number(converted)));
    QCOMPARE(CountFiles(dir + "in", ".bmp"), total - converted);
    QCOMPARE(ReadBytes(data + "profiles.dat").size(), size_t(916));
  }

  // ssh and cron sessions have another runtime folder, or none: the data folder's lock
  // still keeps a second copy away from the same profiles.
  void secondCopyWithAnotherRuntimeFolderIsRefused() {
    QDir(DataFolder()).removeRecursively();
    QProcess first;
    Start(first);
    WaitUntilRunning(first);
    QTemporaryDir otherRuntime;
    QProcess second;
    Start(second, otherRuntime.path());
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("doh !")));
    QCOMPARE(first.state(), QProcess::Running);
    Terminate(first);
  }

  // A data folder that cannot be made is named, and no process stays behind.
  void dataFolderThatCannotBeMadeEndsTheProgram() {
    const QString blocked = config_.path() + QStringLiteral("/blocked");
    WriteText(blocked.toStdString(), "a file where a folder should be");
    QProcess process;
    Start(process, QString(), blocked);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString said = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("Unable to create the folder ") + blocked),
             qPrintable(said));
  }

  // The command line: --help, and an argument it does not know, which starts nothing.
  void helpAndUnknownArguments() {
    QDir(DataFolder()).removeRecursively();
    QProcess help;
    Start(help, QString(), QString(), {QStringLiteral("--help")});
    QVERIFY(help.waitForFinished(30000));
    QCOMPARE(help.exitCode(), 0);
    const QString usage = QString::fromUtf8(help.readAllStandardOutput());
    QVERIFY2(usage.startsWith(QStringLiteral("Usage: kestrello [--minimized]")), qPrintable(usage));

    QProcess wrong;
    Start(wrong, QString(), QString(), {QStringLiteral("--hidden")});
    QVERIFY(wrong.waitForFinished(30000));
    QCOMPARE(wrong.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(wrong.readAllStandardError()),
             QStringLiteral("kestrello: unknown argument '--hidden'\n"
                            "Try 'kestrello --help'.\n"));
    QVERIFY(!QFileInfo::exists(DataFolder()));
  }

  // Over ssh, on a console or in a service no display is reachable: --help and --version
  // still answer, before Qt would give up for want of one.
  void helpAndVersionWithoutADisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    const QString version = QStringLiteral("kestrello " KESTRELLO_PROJECT_VERSION "\n");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << version;
    QTest::newRow("--help") << QStringList{QStringLiteral("--help")}
                            << QStringLiteral("Usage: kestrello [--minimized]\n");
    QTest::newRow("-h after --minimized")
        << QStringList{QStringLiteral("--minimized"), QStringLiteral("-h")}
        << QStringLiteral("Usage: kestrello [--minimized]\n");
  }
  void helpAndVersionWithoutADisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QDir(DataFolder()).removeRecursively();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET"})
      env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), state_.path());
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KESTRELLO_BINARY), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString said = QString::fromUtf8(process.readAllStandardOutput());
    QVERIFY2(said.startsWith(output), qPrintable(said));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
    QVERIFY(!QFileInfo::exists(DataFolder()));
  }

  // Temporary files of a save killed half-way are removed at the next start; files of the
  // user's that merely share the data files' names stay.
  void leftoversOfKilledSavesAreRemoved() {
    QDir(DataFolder()).removeRecursively();
    QVERIFY(QDir().mkpath(DataFolder()));
    const std::string folder = DataFolder().toStdString() + "/";
    const std::string leftover = folder + ".profiles.dat.kestrello-Zz09aB";
    const std::string kept[] = {folder + "profiles.dat.q7Rx2a", folder + "profiles.dat.backup",
                                folder + "kestrello.ini.000000"};
    WriteText(leftover, std::string(1000, 'x'));
    for (const std::string& f : kept) WriteText(f, std::string(1000, 'k'));
    QProcess process;
    Start(process);
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QString::fromStdString(leftover)), 30000);
    for (const std::string& f : kept) QVERIFY(QFileInfo::exists(QString::fromStdString(f)));
    Terminate(process);
  }

  void aKilledCopyDoesNotBlockTheNext() {
    QDir(DataFolder()).removeRecursively();
    QProcess crashed;
    Start(crashed);
    WaitUntilRunning(crashed);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(30000));

    QDir(DataFolder()).removeRecursively();
    QProcess next;
    Start(next);
    WaitUntilRunning(next);
    Terminate(next);
    QVERIFY(!QString::fromUtf8(next.readAllStandardError()).contains(QStringLiteral("doh !")));
    QVERIFY(QFileInfo::exists(DataFolder() + QStringLiteral("/kestrello.ini")));
  }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "Program_qtest.moc"
