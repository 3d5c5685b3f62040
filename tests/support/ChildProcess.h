// Runs a piece of a test in a forked child: with a time limit, so a call that would block
// for ever fails instead of hanging the suite, and optionally as the user "nobody", so
// permission checks apply although the tests run as root in CI.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace kestrello {

// The user "nobody" (65534 where the password database does not know it).
inline uid_t NobodyUid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_uid : 65534;
}
inline gid_t NobodyGid() {
  const passwd* pw = ::getpwnam("nobody");
  return pw != nullptr ? pw->pw_gid : 65534;
}

// The child's exit status: what `body` returns, 126 when the privileges could not be
// dropped, 128 + the signal that ended it (SIGALRM after `seconds`).
inline int RunInChild(const std::function<int()>& body, bool as_nobody = false,
                      unsigned seconds = 10) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::alarm(seconds);
    if (as_nobody && ::geteuid() == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setgid(NobodyGid()) != 0 ||
          ::setuid(NobodyUid()) != 0) {
        ::_exit(126);
      }
    }
    int status = 1;
    try {
      status = body();
    } catch (...) {
      status = 125;
    }
    ::_exit(status);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace kestrello
