// The session's watch service through systemctl: a stand-in systemctl (a script of the
// test's) records the arguments it is given and answers as the real one does, so what is
// asked and how each answer reads is checked without a user systemd.
#include <signal.h>

#include <cerrno>
#include <string>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <optional>

#include "app/AppTestFiles.h"
#include "app/SystemctlWatchService.h"

using namespace kestrello;
using namespace kestrello::testing;
using namespace std::chrono_literals;

using State = WatchServiceStatus::State;

class SystemctlWatchServiceTest : public QObject {
  Q_OBJECT
 private:
  // One temporary folder serves every test function, and each test rewrites the script and files
  // it needs over the previous ones.
  QTemporaryDir dir_;

  QString Path(const char* name) const { return dir_.path() + QLatin1Char('/') + name; }
  // A systemctl that writes its arguments, one a line, to "arguments" and answers with
  // `output`, `error` and `status`.
  QString FakeSystemctl(const char* output, const char* error, int status) const {
    // The texts are pasted inside printf formats in single quotes, so the \\n in the test data
    // reaches printf as an escape and becomes a newline. Arguments are written one per line with
    // printf '%s\n' "$@".
    const QString script = Path("systemctl");
    WriteText(script.toStdString(), std::string("#!/bin/sh\nprintf '%s\\n' \"$@\" > '") +
                                        Path("arguments").toStdString() + "'\nprintf '" + output +
                                        "'\nprintf '" + error + "' >&2\nexit " +
                                        std::to_string(status) + "\n");
    // Made executable so the service can run it directly by its path.
    QFile::setPermissions(script, QFile::ReadOwner | QFile::ExeOwner);
    return script;
  }
  // The folders where the unit is looked for: one that holds it.
  std::vector<std::string> Installed() const {
    // A unit file in a listed folder lets the service go on to run systemctl, and only its
    // existence matters.
    QDir().mkpath(Path("units"));
    WriteText(Path("units/kestrello-watch.service").toStdString(), "[Service]\n");
    return {Path("units").toStdString()};
  }
  QStringList Arguments() const {
    // SkipEmptyParts drops the empty piece after the final newline.
    return QString::fromStdString(ReadText(Path("arguments").toStdString()))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }
  // The answer, from the event loop; none when none came.
  static WatchServiceStatus Ask(WatchService& service) {
    // Query answers through a callback from the event loop, which qWaitFor spins for up to 30 s.
    // If no answer comes, an unavailable status with "no answer" is returned, so the comparisons
    // fail instead of the test hanging.
    std::optional<WatchServiceStatus> status;
    service.Query([&status](const WatchServiceStatus& s) { status = s; });
    if (!QTest::qWaitFor([&status] { return status.has_value(); }, 30000))
      return {State::kUnavailable, QStringLiteral("no answer")};
    return *status;
  }
  static WatchServiceChange Change(WatchService& service, bool enabled) {
    std::optional<WatchServiceChange> change;
    service.SetEnabled(enabled, [&change](const WatchServiceChange& c) { change = c; });
    // Same waiting scheme for SetEnabled, with done false and "no answer" on timeout.
    if (!QTest::qWaitFor([&change] { return change.has_value(); }, 30000))
      return {false, QStringLiteral("no answer")};
    return *change;
  }

 private slots:
  void theStateIsTheUserManagers_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("why");
    QTest::newRow("enabled") << "LoadState=loaded\\nUnitFileState=enabled\\n"
                             << "" << 0 << int(State::kEnabled) << "";
    QTest::newRow("disabled") << "LoadState=loaded\\nUnitFileState=disabled\\n"
                              << "" << 0 << int(State::kDisabled) << "";
    // A masked unit is unavailable, and the reason includes the command that lifts the mask.
    QTest::newRow("masked") << "LoadState=masked\\nUnitFileState=masked\\n"
                            << "" << 0 << int(State::kUnavailable)
                            << "kestrello-watch.service is masked (systemctl --user unmask "
                               "kestrello-watch.service)";
    // systemd has not seen the unit installed since it started.
    QTest::newRow("not found") << "LoadState=not-found\\nUnitFileState=\\n"
                               << "" << 0 << int(State::kUnavailable)
                               << "kestrello-watch.service is not installed";
    // Non-zero exit with error output: the reason is a fixed phrase followed by systemctl's
    // stderr, with the trailing newline dropped.
    QTest::newRow("no user systemd")
        << ""
        << "Failed to connect to bus: No such file or directory\\n"
        << 1 << int(State::kUnavailable)
        << "The systemd of your session did not answer: Failed to connect to bus: No such file "
           "or directory";
  }
  void theStateIsTheUserManagers() {
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(int, status);
    QFETCH(int, state);
    QFETCH(QString, why);
    SystemctlWatchService service(
        FakeSystemctl(output.toUtf8().constData(), error.toUtf8().constData(), status),
        Installed());
    const WatchServiceStatus answer = Ask(service);
    QCOMPARE(int(answer.state), state);
    QCOMPARE(answer.why, why);
    // Every query runs the same show command, asking only for LoadState and UnitFileState.
    QCOMPARE(Arguments(),
             (QStringList{"--user", "--no-pager", "show", "--property=LoadState,UnitFileState",
                          "kestrello-watch.service"}));
  }

  void aUnitNotInstalledIsToldWithoutSystemctl() {
    // Removed first so a file left by an earlier test cannot affect the final check.
    QFile::remove(Path("arguments"));
    SystemctlWatchService service(
        FakeSystemctl("LoadState=loaded\\nUnitFileState=enabled\\n", "", 0),
        {Path("empty").toStdString()});
    const WatchServiceStatus answer = Ask(service);
    QCOMPARE(int(answer.state), int(State::kUnavailable));
    QCOMPARE(answer.why, QStringLiteral("kestrello-watch.service is not installed"));
    QVERIFY(!QFile::exists(Path("arguments")));
  }

  void enableAndDisableStartAndStopAtOnce() {
    SystemctlWatchService service(FakeSystemctl("", "", 0), Installed());
    // enable --now turns the unit on and starts it in one call, and --no-ask-password keeps
    // systemctl from prompting.
    QVERIFY(Change(service, true).done);
    QCOMPARE(Arguments(), (QStringList{"--user", "--no-pager", "--no-ask-password", "--quiet",
                                       "enable", "--now", "kestrello-watch.service"}));
    QVERIFY(Change(service, false).done);
    // Elements 4 and 5 follow the four fixed options, so only the verb and --now are checked for
    // disable.
    QCOMPARE(Arguments().mid(4, 2), (QStringList{"disable", "--now"}));
  }

  void aFailureCarriesSystemctlsWords() {
    SystemctlWatchService service(
        FakeSystemctl("", "Failed to enable unit: Unit file kestrello-watch.service is masked.\\n",
                      1),
        Installed());
    // Exit 1 with error output gives done false and a problem equal to stderr without its trailing
    // newline.
    const WatchServiceChange change = Change(service, true);
    QVERIFY(!change.done);
    QCOMPARE(change.problem,
             QStringLiteral("Failed to enable unit: Unit file kestrello-watch.service is masked."));
  }

  void aSystemctlThatCannotBeRunOrHangsIsSaid() {
    // No file at this path, so the process fails to start. The reason ends with the platform's own
    // error text, which is why only the prefix is compared.
    SystemctlWatchService missing(Path("no-such-systemctl"), Installed());
    const WatchServiceStatus answer = Ask(missing);
    QCOMPARE(int(answer.state), int(State::kUnavailable));
    QVERIFY2(answer.why.startsWith(QStringLiteral("systemctl --user show could not be "
                                                  "started: ")),
             qPrintable(answer.why));

    const QString hanging = Path("hanging-systemctl");
    WriteText(hanging.toStdString(), "#!/bin/sh\nexec sleep 600\n");
    QFile::setPermissions(hanging, QFile::ReadOwner | QFile::ExeOwner);
    // The two durations are the query and change timeouts, and 50 ms appears in the messages as
    // 0.05 s.
    SystemctlWatchService stuck(hanging, Installed(), 50ms, 50ms);
    QCOMPARE(Ask(stuck).why, QStringLiteral("systemctl --user show did not answer within 0.05 s"));
    const WatchServiceChange change = Change(stuck, true);
    QVERIFY(!change.done);
    QCOMPARE(change.problem,
             QStringLiteral("systemctl --user enable --now did not answer within 0.05 s"));
  }

  // The window closes while systemctl runs: it is ended, and its answer reaches nobody.
  void aServiceGoneBeforeTheAnswerEndsItsSystemctlUnheard() {
    // Any warning fails the test, such as one about destroying a process object that is still
    // running.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    const QString slow = Path("slow-systemctl");
    // The script writes its PID and then exec turns the shell into sleep, so that PID is the
    // process the service must end.
    WriteText(slow.toStdString(),
              "#!/bin/sh\necho $$ > '" + Path("pid").toStdString() + "'\nexec sleep 600\n");
    QFile::setPermissions(slow, QFile::ReadOwner | QFile::ExeOwner);
    QFile::remove(Path("pid"));
    bool answered = false;
    {
      // With 600 s timeouts, only the destruction of the service can end the process in time.
      SystemctlWatchService service(slow, Installed(), 600s, 600s);
      service.Query([&answered](const WatchServiceStatus&) { answered = true; });
      // Waits until the script has run far enough to write its PID.
      QTRY_VERIFY_WITH_TIMEOUT(!ReadText(Path("pid").toStdString()).empty(), 30000);
    }
    const pid_t pid = std::stoi(ReadText(Path("pid").toStdString()));
    // Signal 0 only checks existence. -1 with ESRCH means no such process, so the process was
    // ended and reaped, not left behind as a zombie.
    QCOMPARE(::kill(pid, 0), -1);  // ended and reaped
    QCOMPARE(errno, ESRCH);
    // Delivers queued events so that any late callback would run before the check.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
  }
};

QTEST_GUILESS_MAIN(SystemctlWatchServiceTest)
#include "SystemctlWatchService_qtest.moc"
