// CPU cost of one watch tick on this machine's process list, against one `pgrep -x`.
//   bench_watch [extra_processes]
// extra_processes: sleeping children started first, to stand in for a busy desktop.
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "profiles/GamesList.h"
#include "watch/ProcessCheck.h"
#include "watch/WatchCycle.h"

extern char** environ;

namespace {

using kestrello::TGamesList;

double ThreadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double Seconds(const timeval& tv) {
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

// CPU of this process and of its reaped children, user + system.
double AllCpuSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  return Seconds(self.ru_utime) + Seconds(self.ru_stime) + Seconds(children.ru_utime) +
         Seconds(children.ru_stime);
}

class QuietHost : public kestrello::WatchHost {
 public:
  void Log(const std::string&) override {}
  void ShowConverting(int) override {}
  void ShowIdle() override {}
  void DisableButtons() override {}
  void ConvertProfile(int) override {}
};

pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawn");
    std::exit(1);
  }
  return pid;
}

// Mean CPU of one tick over `ticks` ticks, profiles watching games that do not run
// (the usual tick: nothing starts or ends).
double TickCpu(int profiles, int ticks) {
  TGamesList games;
  for (int i = 0; i < profiles; ++i) {
    std::string exe = "C:\\Games\\Game " + std::to_string(i) + "\\game" + std::to_string(i) + ".exe";
    games.AddProfile("Game " + std::to_string(i), exe, 1, 0, "/in", "/out", "", true, false,
                     false, false, 0, 0, 90);
  }
  kestrello::ProcProcessQuery query;
  QuietHost host;
  kestrello::WatchTick(games, query, host);  // warm up
  double start = ThreadCpuSeconds();
  for (int t = 0; t < ticks; ++t) kestrello::WatchTick(games, query, host);
  return (ThreadCpuSeconds() - start) / ticks;
}

// The same with a fresh reading per profile, the way a check per name would go.
double PerProfileReadingCpu(int profiles, int ticks) {
  double start = ThreadCpuSeconds();
  for (int t = 0; t < ticks; ++t)
    for (int i = 0; i < profiles; ++i)
      kestrello::IsProcessRunning("game" + std::to_string(i) + ".exe");
  return (ThreadCpuSeconds() - start) / ticks;
}

double PgrepCpu(int runs) {
  double start = AllCpuSeconds();
  for (int r = 0; r < runs; ++r) {
    pid_t pid = Spawn({"pgrep", "-x", "game0.exe"});
    waitpid(pid, nullptr, 0);
  }
  return (AllCpuSeconds() - start) / runs;
}

}  // namespace

int main(int argc, char** argv) {
  int extra = argc > 1 ? std::atoi(argv[1]) : 0;
  std::vector<pid_t> sleepers;
  for (int i = 0; i < extra; ++i) sleepers.push_back(Spawn({"sleep", "600"}));
  usleep(200000);

  kestrello::ProcessSnapshot snapshot;
  snapshot.Read();
  std::printf("processes: %zu\n", snapshot.ProcessCount());

  const int ticks = 400;
  double pgrep = PgrepCpu(100);
  std::printf("pgrep -x NAME, fork+exec+wait:   %8.1f us CPU\n", pgrep * 1e6);
  for (int profiles : {1, 10, 50}) {
    double tick = TickCpu(profiles, ticks);
    std::printf("tick, %2d profiles:               %8.1f us CPU  (%.3f%% of a core at 4 Hz, "
                "%.2f pgrep)\n",
                profiles, tick * 1e6, tick * 4 * 100, tick / pgrep);
  }
  for (int profiles : {1, 10, 50}) {
    double per = PerProfileReadingCpu(profiles, profiles == 50 ? 20 : 100);
    std::printf("a reading per profile, %2d:       %8.1f us CPU\n", profiles, per * 1e6);
  }

  for (pid_t pid : sleepers) kill(pid, SIGTERM);
  for (pid_t pid : sleepers) waitpid(pid, nullptr, 0);
  return 0;
}
