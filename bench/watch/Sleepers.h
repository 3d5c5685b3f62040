// Idle child processes that stand in for a busy desktop's process list.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kestrello::bench {

// Starts `args` (found on PATH) with `extra_env` ("NAME=value") added to this process's
// environment. Exits the benchmark with a message when it cannot.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {});

// `count` sleeping children, ended and reaped when this goes out of scope.
class Sleepers {
 public:
  explicit Sleepers(int count);
  ~Sleepers();
  Sleepers(const Sleepers&) = delete;
  Sleepers& operator=(const Sleepers&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// Processes the watch reads on this machine now (kernel threads left out).
std::size_t UserProcessCount();

}  // namespace kestrello::bench
