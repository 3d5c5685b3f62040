// CPU cost of the game watch.
//   bench_watch [--extra N] [--live S]
//       one watch tick in this process, on this machine's process list (N sleeping
//       children added first), against one `pgrep -x`; with --live, ticks 250 ms apart on
//       the real clock for S seconds and the reads they make;
//   bench_watch --program PATH [--processes N] [--profiles P] [--seconds S] [--runs R]
//       the real program left idle with P profiles (50) while the machine shows N
//       processes (sleeping children added), its own CPU time over S seconds (60), R runs (3);
//   bench_watch --program PATH --arg --watch --sessions N [--profiles P]
//       kestrello-convert --watch while N short game sessions come and go: its memory and
//       CPU as they go, and one pass per session;
//   bench_watch --write-data DIR [--profiles P]
//       the data folder of that run in DIR/kestrello, for XDG_CONFIG_HOME=DIR.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ProgramCpu.h"
#include "Sleepers.h"
#include "platform/ProcessList.h"
#include "profiles/GamesList.h"
#include "watch/WatchCycle.h"

namespace {

using kestrello::GamesList;
using kestrello::bench::Spawn;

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
  void QueuePass(kestrello::ProfileId, const std::string&) override {}
};

// Mean CPU of one tick over `ticks` ticks 250 ms apart, profiles watching games that do not
// run (the usual tick: nothing starts or ends). The ticks run back to back on a clock that
// moves 250 ms a tick, or, `live`, 250 ms apart on the real clock, so the processes the
// machine starts meanwhile are read as the program reads them. `reads` gets the reads of
// each kind per tick.
double TickCpu(int profiles, int ticks, kestrello::ProcessReadCounts* reads = nullptr,
               bool live = false) {
  GamesList games;
  for (int i = 0; i < profiles; ++i) {
    std::string exe =
        "C:\\Games\\Game " + std::to_string(i) + "\\game" + std::to_string(i) + ".exe";
    kestrello::GameProfile p;
    p.GameName = "Game " + std::to_string(i);
    p.ExeFile = exe;
    p.AutoConvert = true;
    p.JpegQuality = 90;
    p.InputFolder = "/in";
    p.OutputFolder = "/out";
    games.Add(p);
  }
  auto now = std::chrono::steady_clock::now();
  kestrello::ProcProcessQuery query("/proc", [&] { return now; });
  QuietHost host;
  auto next = [&] {
    now += std::chrono::milliseconds(250);
    if (live) std::this_thread::sleep_until(now);
  };
  // Past the first look, and the young looks of every process it found.
  for (int t = 0; t < 4 * kestrello::ProcessList::kYoungLooks; ++t) {
    kestrello::WatchTick(games, query, host);
    next();
  }
  kestrello::ProcessReadCounts before = query.reads();
  double start = ThreadCpuSeconds();
  double asleep = 0;
  for (int t = 0; t < ticks; ++t) {
    kestrello::WatchTick(games, query, host);
    const double slept = ThreadCpuSeconds();
    next();
    asleep += ThreadCpuSeconds() - slept;  // the sleep's own system call
  }
  double cpu = (ThreadCpuSeconds() - start - asleep) / ticks;
  if (reads) {
    const kestrello::ProcessReadCounts& after = query.reads();
    *reads = {after.listings - before.listings, after.stats - before.stats,
              after.exes - before.exes,         after.cmdlines - before.cmdlines,
              after.comms - before.comms,       after.last_pids - before.last_pids};
  }
  return cpu;
}

// The same with a fresh reading per profile, the way a check per name would go.
double PerProfileReadingCpu(int profiles, int ticks) {
  double start = ThreadCpuSeconds();
  for (int t = 0; t < ticks; ++t)
    for (int i = 0; i < profiles; ++i)
      kestrello::ProcProcessQuery().IsRunning("game" + std::to_string(i) + ".exe");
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

void PrintReads(const kestrello::ProcessReadCounts& reads, int ticks) {
  auto per_tick = [&](std::uint64_t n) { return static_cast<double>(n) / ticks; };
  std::printf(
      "reads per tick: %.2f loadavg, %.2f listings of /proc, %.2f comm, %.2f stat, "
      "%.2f exe, %.2f cmdline\n",
      per_tick(reads.last_pids), per_tick(reads.listings), per_tick(reads.comms),
      per_tick(reads.stats), per_tick(reads.exes), per_tick(reads.cmdlines));
}

// Ticks 250 ms apart on the real clock for `seconds`, 50 profiles.
void MeasureLiveTicks(int extra, int seconds) {
  kestrello::bench::Sleepers sleepers(extra);
  std::printf("processes: %zu\n", kestrello::bench::UserProcessCount());
  const int ticks = seconds * 4;
  kestrello::ProcessReadCounts reads;
  const double tick = TickCpu(50, ticks, &reads, true);
  PrintReads(reads, ticks);
  std::printf("live tick, 50 profiles:          %8.1f us CPU  (%.3f%% of a core at 4 Hz)\n",
              tick * 1e6, tick * 4 * 100);
}

void MeasureTicks(int extra) {
  kestrello::bench::Sleepers sleepers(extra);
  std::printf("processes: %zu\n", kestrello::bench::UserProcessCount());

  const int ticks = 400;
  double pgrep = PgrepCpu(100);
  std::printf("pgrep -x NAME, fork+exec+wait:   %8.1f us CPU\n", pgrep * 1e6);
  kestrello::ProcessReadCounts reads;
  TickCpu(50, ticks, &reads);
  PrintReads(reads, ticks);
  for (int profiles : {1, 10, 50}) {
    double tick = TickCpu(profiles, ticks);
    std::printf(
        "tick, %2d profiles:               %8.1f us CPU  (%.3f%% of a core at 4 Hz, "
        "%.2f pgrep)\n",
        profiles, tick * 1e6, tick * 4 * 100, tick / pgrep);
  }
  for (int profiles : {1, 10, 50}) {
    double per = PerProfileReadingCpu(profiles, profiles == 50 ? 20 : 100);
    std::printf("a reading per profile, %2d:       %8.1f us CPU\n", profiles, per * 1e6);
  }
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: bench_watch [--extra N] [--live S]\n"
               "       bench_watch --program PATH [--arg ARG]... [--processes N] [--profiles P] "
               "[--seconds S] [--runs R]\n"
               "       bench_watch --program PATH [--arg ARG]... --sessions N [--profiles P]\n"
               "       bench_watch --write-data DIR [--profiles P]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int extra = 0;
  int live = 0;
  int sessions = 0;
  std::string data_folder;
  kestrello::bench::ProgramRunOptions program;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) Usage();
    std::string value = argv[++i];
    if (arg == "--program" || arg == "--write-data") {
      (arg == "--program" ? program.program : data_folder) = value;
      continue;
    }
    if (arg == "--arg") {
      program.arguments.push_back(value);
      continue;
    }
    int number = std::atoi(value.c_str());
    if (arg == "--extra")
      extra = number;
    else if (arg == "--live")
      live = number;
    else if (arg == "--processes")
      program.processes = number;
    else if (arg == "--profiles")
      program.profiles = number;
    else if (arg == "--seconds")
      program.seconds = number;
    else if (arg == "--runs")
      program.runs = number;
    else if (arg == "--sessions")
      sessions = number;
    else
      Usage();
  }
  if (!data_folder.empty())
    kestrello::bench::WriteDataFolder(data_folder, program.profiles);
  else if (!program.program.empty() && sessions > 0)
    kestrello::bench::MeasureSessions(program, sessions);
  else if (!program.program.empty())
    kestrello::bench::MeasureProgram(program);
  else if (live > 0)
    MeasureLiveTicks(extra, live);
  else
    MeasureTicks(extra);
  return 0;
}
