/*
 * Implements WatchService through systemctl --user. Query answers "not installed" straight from
 * the unit folders when no unit file is there, otherwise runs show and maps the parsed state to a
 * status with a reason; SetEnabled runs enable or disable with --now. Both go through Run, which
 * starts a QProcess under processes_, kills it when its single-shot timer fires, and hands one
 * Outcome to the callback. The destructor ends what still runs without answering.
 */
#include "app/SystemctlWatchService.h"

#include <memory>
#include <utility>

#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include "platform/WatchUnit.h"

namespace kestrello {
namespace {

QString UnitName() { return QString::fromLatin1(kWatchUnitName); }

}  // namespace

SystemctlWatchService::SystemctlWatchService(QString systemctl,
                                             std::vector<std::string> unitFolders,
                                             std::chrono::milliseconds queryTimeout,
                                             std::chrono::milliseconds changeTimeout)
    : systemctl_(std::move(systemctl)),
      unitFolders_(std::move(unitFolders)),
      queryTimeout_(queryTimeout),
      changeTimeout_(changeTimeout) {}

SystemctlWatchService::~SystemctlWatchService() {
  // A systemctl still running is ended unheard: its answer would reach an asker that is
  // going too. A killed process is reaped at once.
  for (QProcess* process : processes_.findChildren<QProcess*>()) {
    // Disconnected first, so the finished that kill and the wait produce reaches no callback.
    process->disconnect();
    process->kill();
    process->waitForFinished(1000);
  }
}

void SystemctlWatchService::Query(StatusAnswer answer) {
  // No unit file where the user's systemd looks: no process is started at all.
  if (FindUserUnit(kWatchUnitName, unitFolders_).empty()) {
    // Queued on processes_, so Query returns before answering, and the answer is dropped if the
    // service is destroyed first.
    QMetaObject::invokeMethod(
        &processes_,
        [answer] {
          answer({WatchServiceStatus::State::kUnavailable,
                  UnitName() + QStringLiteral(" is not installed")});
        },
        Qt::QueuedConnection);
    return;
  }
  Run(QStringLiteral("systemctl --user show"),
      {QStringLiteral("--user"), QStringLiteral("--no-pager"), QStringLiteral("show"),
       QStringLiteral("--property=LoadState,UnitFileState"), UnitName()},
      queryTimeout_, [answer](const Outcome& outcome) {
        WatchServiceStatus status;
        // A run that failed or timed out keeps the default state and carries only the reason.
        if (!outcome.ran) {
          status.why = outcome.problem;
          answer(status);
          return;
        }
        // Output of a failed run is not trusted: an empty text is parsed in its place.
        const QString printed = outcome.exitCode == 0 ? outcome.output : QString();
        switch (ParseUnitShow(printed.toStdString())) {
          case UnitFileState::kEnabled: status.state = WatchServiceStatus::State::kEnabled; break;
          case UnitFileState::kDisabled: status.state = WatchServiceStatus::State::kDisabled; break;
          // Masked and not-found keep the default state; only the reason differs.
          case UnitFileState::kMasked:
            status.why = UnitName() + QStringLiteral(" is masked (systemctl --user unmask ") +
                         UnitName() + QLatin1Char(')');
            break;
          case UnitFileState::kNotFound:
            status.why = UnitName() + QStringLiteral(" is not installed");
            break;
          case UnitFileState::kOther:
            // The reason comes from the printed output if any, else systemctl's standard error,
            // else the exit status: exit 1 with nothing on either gives "systemctl --user show
            // ended with status 1".
            status.why = !printed.trimmed().isEmpty()
                             ? UnitName() + QStringLiteral(" cannot be turned on and off here (") +
                                   printed.simplified() + QLatin1Char(')')
                         : !outcome.problem.isEmpty()
                             // "Failed to connect to bus: ...": no systemd runs for the session.
                             ? QStringLiteral("The systemd of your session did not answer: ") +
                                   outcome.problem
                             : QStringLiteral("systemctl --user show ended with status %1")
                                   .arg(outcome.exitCode);
            break;
        }
        answer(status);
      });
}

void SystemctlWatchService::SetEnabled(bool enabled, ChangeAnswer answer) {
  Run(enabled ? QStringLiteral("systemctl --user enable --now")
              : QStringLiteral("systemctl --user disable --now"),
      {QStringLiteral("--user"), QStringLiteral("--no-pager"), QStringLiteral("--no-ask-password"),
       QStringLiteral("--quiet"), enabled ? QStringLiteral("enable") : QStringLiteral("disable"),
       QStringLiteral("--now"), UnitName()},
      changeTimeout_, [answer](const Outcome& outcome) {
        WatchServiceChange change;
        // Exit 1 with an empty standard error gives "systemctl ended with status 1"; a timeout
        // passes on Run's text.
        change.done = outcome.ran && outcome.exitCode == 0;
        if (!change.done) {
          change.problem =
              !outcome.problem.isEmpty()
                  ? outcome.problem
                  : QStringLiteral("systemctl ended with status %1").arg(outcome.exitCode);
        }
        answer(change);
      });
}

void SystemctlWatchService::Run(const QString& command, const QStringList& arguments,
                                std::chrono::milliseconds timeout,
                                std::function<void(const Outcome&)> done) {
  // Parented to processes_, so the destructor finds it and it dies with the service.
  auto* process = new QProcess(&processes_);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));  // its words, as documented
  process->setProcessEnvironment(environment);
  // Standard input is the null device, so systemctl never waits on input.
  process->setStandardInputFile(QProcess::nullDevice());
  // A child of the process, so it goes with it and cannot fire on a deleted process.
  auto* timer = new QTimer(process);
  timer->setSingleShot(true);
  // Each process answers once: from finished, or from a start that failed.
  auto answered = std::make_shared<bool>(false);
  // Both handlers may call finish; the flag runs done at most once per process, and deleteLater is
  // used because this runs inside the process's own signal.
  auto finish = [process, answered, done = std::move(done)](const Outcome& outcome) {
    if (*answered) return;
    *answered = true;
    process->deleteLater();
    done(outcome);
  };
  auto timedOut = std::make_shared<bool>(false);
  // The kill makes the process emit finished, whose handler checks timedOut first, so a kill is
  // told as a timeout rather than a crash.
  QObject::connect(timer, &QTimer::timeout, process, [process, timedOut] {
    *timedOut = true;
    process->kill();
  });
  QObject::connect(
      process, &QProcess::finished, process,
      [process, finish, timedOut, timeout, command](int exitCode, QProcess::ExitStatus status) {
        Outcome outcome;
        if (*timedOut) {
          outcome.problem = QStringLiteral("%1 did not answer within %2 s")
                                .arg(command)
                                .arg(std::chrono::duration<double>(timeout).count());
        } else if (status == QProcess::CrashExit) {
          outcome.problem = command + QStringLiteral(" ended abnormally");
        } else {
          outcome.ran = true;
          outcome.exitCode = exitCode;
          outcome.output = QString::fromLocal8Bit(process->readAllStandardOutput());
          // Trimmed, so standard error of whitespace only counts as empty and callers fall back to
          // the exit status.
          outcome.problem = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        }
        finish(outcome);
      });
  QObject::connect(process, &QProcess::errorOccurred, process,
                   [process, finish, command](QProcess::ProcessError error) {
                     if (error != QProcess::FailedToStart) return;  // finished follows
                     Outcome outcome;
                     outcome.problem = command + QStringLiteral(" could not be started: ") +
                                       process->errorString();
                     finish(outcome);
                   });
  process->start(systemctl_, arguments);
  timer->start(timeout);
}

}  // namespace kestrello
