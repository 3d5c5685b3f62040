/*
 * Turns SIGTERM, SIGINT and SIGHUP into an orderly quit. The handler writes one byte to a socket
 * pair, and a notifier on the other end drains it in the event loop, emits Received and quits the
 * application. The destructor restores the default handlers before closing both ends.
 */
#include "app/QuitSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace kestrello {
namespace {

// The handler may only write to the pipe; the event loop reads it.
int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

extern "C" void OnQuitSignal(int) {
  // write may change errno, and the interrupted code could be reading it, so errno is saved and
  // restored.
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  // Non-blocking, so a full buffer makes the handler's write fail instead of hanging, and the
  // drain loop ends once nothing is left.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
    throw std::runtime_error("Unable to set up the signal handlers");
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buffer[16];
    // Reads until empty, so several signals that arrive together give one quit.
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {}
    emit Received();
    QCoreApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  // System calls the signal interrupts are restarted rather than failing.
  action.sa_flags = SA_RESTART;
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  // Defaults are restored before the descriptors close, so a late signal never reaches a closed
  // socket.
  for (int sig : kSignals) ::sigaction(sig, &action, nullptr);
  delete notifier_;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace kestrello
