/*
 * Starts child processes by PATH search with extra environment entries, keeps a set of long sleeps
 * alive for a scope, and counts the processes ProcessList reports in one look.
 */
#include "Sleepers.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/ProcessList.h"

extern char** environ;

namespace kestrello::bench {

// Copies args and extra_env so posix_spawnp can be given mutable char pointers; the extra entries
// are placed ahead of the inherited environ ones.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
  std::vector<std::string> arg_copies = args;
  std::vector<char*> argv;
  for (auto& a : arg_copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_copies = extra_env;
  std::vector<char*> envp;
  for (auto& e : env_copies) envp.push_back(e.data());
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) {
    std::perror(("posix_spawn " + args[0]).c_str());
    std::exit(1);
  }
  return pid;
}

Sleepers::Sleepers(int count) {
  for (int i = 0; i < count; ++i) pids_.push_back(Spawn({"sleep", "100000"}));
  usleep(200000);  // until they have exec'd
}

Sleepers::~Sleepers() {
  // Signals every child first and reaps afterwards, so they end together rather than one after
  // another.
  for (pid_t pid : pids_) kill(pid, SIGTERM);
  for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
}

std::size_t UserProcessCount() {
  struct Counting : ProcessListener {
    void Came(const ProcessNames&) override { ++count; }
    void Left(const ProcessNames&) override {}
    std::size_t count = 0;
  } counting;
  ProcessList("/proc", counting).Look();
  return counting.count;
}

}  // namespace kestrello::bench
