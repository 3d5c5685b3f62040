/*
 * Starts the real program with a throwaway config and runtime folder and measures its CPU from
 * outside through /proc. MeasureProgram repeats warm-up, sample, measured sleep, sample and
 * SIGTERM, reporting shares of a core from two sources, stat's utime+stime and the threads'
 * schedstat run times. MeasureSessions keeps one instance alive while batches of sleep copies
 * named like the profiles' executables start and end, logging its memory and CPU and counting the
 * passes its log reports. Both rely on ProgramFolders owning and deleting the temporary tree.
 */
#include "ProgramCpu.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Sleepers.h"
#include "profiles/GamesList.h"
#include "profiles/Settings.h"

namespace kestrello::bench {
namespace {

namespace fs = std::filesystem;

constexpr double kTicksPerSecond = 4;  // the watch timer's 250 ms

double WallSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A private data folder (XDG_CONFIG_HOME) and runtime folder, removed at the end.
class ProgramFolders {
 public:
  // Builds root/runtime with mode 0700, owner only regardless of umask, as XDG_RUNTIME_DIR
  // expects, and root/config holding the data folder.
  explicit ProgramFolders(int profiles) {
    std::string pattern = (fs::temp_directory_path() / "kestrello-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(runtime());
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    WriteDataFolder(config(), profiles);
  }
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  ~ProgramFolders() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  ProgramFolders(const ProgramFolders&) = delete;
  ProgramFolders& operator=(const ProgramFolders&) = delete;

  std::string config() const { return (root_ / "config").string(); }
  std::string runtime() const { return (root_ / "runtime").string(); }
  std::string root() const { return root_.string(); }

 private:
  fs::path root_;
};

struct CpuSample {
  double stat_seconds = 0;       // utime + stime, in clock ticks of 10 ms
  double schedstat_seconds = 0;  // the threads' run time, in nanoseconds
};

// Looks for the last ')' because the command name in parentheses may itself contain spaces or ')';
// an empty read, as when the process is gone, finds none and throws.
CpuSample SampleCpu(pid_t pid) {
  CpuSample sample;
  std::string base = "/proc/" + std::to_string(pid);
  std::ifstream stat(base + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("the program has ended");
  // Skipping ') ' leaves field 3 first, so the loop counts from 3 and keeps fields 14 and 15,
  // utime and stime in clock ticks, divided by _SC_CLK_TCK into seconds.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  sample.stat_seconds =
      static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));

  // Adds the first number of each thread's schedstat, its run time in nanoseconds; a missing task
  // folder or unreadable file adds nothing.
  std::unique_ptr<DIR, int (*)(DIR*)> tasks(opendir((base + "/task").c_str()), closedir);
  while (const dirent* entry = tasks ? readdir(tasks.get()) : nullptr) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream schedstat(base + "/task/" + entry->d_name + "/schedstat");
    unsigned long long ns = 0;
    if (schedstat >> ns) sample.schedstat_seconds += static_cast<double>(ns) * 1e-9;
  }
  return sample;
}

struct RunResult {
  double stat_percent = 0;
  double schedstat_percent = 0;
};

RunResult RunOnce(const ProgramRunOptions& options, const ProgramFolders& folders) {
  std::vector<std::string> args{options.program};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  pid_t pid =
      Spawn(args, {"QT_QPA_PLATFORM=offscreen", "KESTRELLO_TEST_NO_MODAL=1",
                   "XDG_CONFIG_HOME=" + folders.config(), "XDG_RUNTIME_DIR=" + folders.runtime()});
  // The warm-up keeps start-up work out of the span; the divisor is the measured wall time between
  // samples, e.g. 0.12 s of CPU over 60.0 s gives 0.2 %.
  sleep(static_cast<unsigned>(options.warm_up_seconds));
  CpuSample before = SampleCpu(pid);
  double start = WallSeconds();
  sleep(static_cast<unsigned>(options.seconds));
  CpuSample after = SampleCpu(pid);
  double wall = WallSeconds() - start;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return {(after.stat_seconds - before.stat_seconds) / wall * 100,
          (after.schedstat_seconds - before.schedstat_seconds) / wall * 100};
}

// Sorts a copy; an even count averages the two middle values. Per tick divides by 100 and 4 ticks
// a second: a median of 0.2 % is 0.0005 s, printed as 500 us.
void PrintSummary(const char* what, std::vector<double> percents) {
  std::sort(percents.begin(), percents.end());
  double median = percents[percents.size() / 2];
  if (percents.size() % 2 == 0) median = (median + percents[percents.size() / 2 - 1]) / 2;
  std::printf("%-22s median %.3f %% of a core (%.1f us per tick), min %.3f, max %.3f\n", what,
              median, median / 100 / kTicksPerSecond * 1e6, percents.front(), percents.back());
}

}  // namespace

// Each profile gets its own name, a Windows-style ExeFile ending in gameN.exe, and input and
// output folders inside the data folder.
void WriteDataFolder(const std::string& config, int profiles) {
  const std::string folder = config + "/kestrello";
  fs::create_directories(folder);
  GamesList games;
  for (int i = 0; i < profiles; ++i) {
    std::string n = std::to_string(i);
    GameProfile p;
    p.GameName = "Game " + n;
    p.ExeFile = "C:\\Games\\Game " + n + "\\game" + n + ".exe";
    p.AutoConvert = true;
    p.JpegQuality = 90;
    p.InputFolder = folder + "/shots" + n;
    p.OutputFolder = folder + "/out" + n;
    games.Add(p);
  }
  games.SaveToFile(folder + "/profiles.dat");
  Settings settings;
  settings.Minimized = true;
  SaveSettings(folder + "/kestrello.ini", settings);
}

void MeasureProgram(const ProgramRunOptions& options) {
  ProgramFolders folders(options.profiles);
  // The program itself is one more process.
  long missing = static_cast<long>(options.processes) - static_cast<long>(UserProcessCount()) - 1;
  Sleepers sleepers(static_cast<int>(std::max(0L, missing)));
  std::printf("program %s, %d profiles, %zu processes besides it, %d s per run after %d s\n",
              options.program.c_str(), options.profiles, UserProcessCount(), options.seconds,
              options.warm_up_seconds);
  std::vector<double> stat, schedstat;
  for (int run = 0; run < options.runs; ++run) {
    RunResult result = RunOnce(options, folders);
    std::printf("run %d: utime+stime %.3f %% of a core, schedstat %.3f %%\n", run + 1,
                result.stat_percent, result.schedstat_percent);
    std::fflush(stdout);
    stat.push_back(result.stat_percent);
    schedstat.push_back(result.schedstat_percent);
  }
  PrintSummary("utime+stime:", stat);
  PrintSummary("schedstat:", schedstat);
}

namespace {

// Returns the number after VmRSS: in kB, since atol skips the padding and stops at the unit; -1
// when the line or file is absent.
long RssKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Starts `args` with its standard output in `out`.
pid_t SpawnLogged(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& out) {
  // The parent gets the child's pid, or -1 if fork failed; everything below runs in the child
  // only.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // execv takes args[0] as a path without searching PATH, unlike Spawn; _exit(127) ends a child
  // whose exec failed without running the parent's exit handlers.
  execv(argv[0], argv.data());
  _exit(127);
}

}  // namespace

void MeasureSessions(const ProgramRunOptions& options, int sessions) {
  ProgramFolders folders(options.profiles);
  const std::string games = folders.root() + "/games";
  fs::create_directories(games);
  // Each copy of sleep is named like the file part of profile N's ExeFile from WriteDataFolder.
  for (int i = 0; i < options.profiles; ++i) {
    fs::copy_file("/bin/sleep", games + "/game" + std::to_string(i) + ".exe");
  }
  std::vector<std::string> args{options.program};
  args.insert(args.end(), options.arguments.begin(), options.arguments.end());
  const std::string log = folders.root() + "/out.log";
  const pid_t pid = SpawnLogged(
      args,
      {"QT_QPA_PLATFORM=offscreen", "KESTRELLO_TEST_NO_MODAL=1",
       "XDG_CONFIG_HOME=" + folders.config(), "XDG_STATE_HOME=" + folders.root() + "/state",
       "XDG_RUNTIME_DIR=" + folders.runtime()},
      log);
  sleep(2);
  const CpuSample start = SampleCpu(pid);
  const double wall_start = WallSeconds();
  std::printf("program %s, %d profiles, %d sessions\n", options.program.c_str(), options.profiles,
              sessions);
  std::printf("%9s %10s %12s\n", "sessions", "VmRSS kB", "CPU s");
  std::printf("%9d %10ld %12.3f\n", 0, RssKilobytes(pid), 0.0);
  // E.g. 1000 sessions with 50 profiles makes 20 batches of 50; fewer sessions than profiles still
  // runs one full batch.
  const int batches = std::max(1, sessions / options.profiles);
  for (int batch = 1; batch <= batches; ++batch) {
    std::vector<pid_t> running;
    for (int i = 0; i < options.profiles; ++i) {
      running.push_back(Spawn({games + "/game" + std::to_string(i) + ".exe", "0.3"}));
    }
    for (pid_t game : running) waitpid(game, nullptr, 0);
    usleep(1'200'000);
    // Prints a row every tenth of the batches, e.g. every 2nd of 20, and after the last; under 10
    // batches, after each.
    if (batch % std::max(1, batches / 10) == 0 || batch == batches) {
      std::printf("%9d %10ld %12.3f\n", batch * options.profiles, RssKilobytes(pid),
                  SampleCpu(pid).stat_seconds - start.stat_seconds);
      std::fflush(stdout);
    }
  }
  sleep(2);
  const CpuSample end = SampleCpu(pid);
  const double wall = WallSeconds() - wall_start;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::ifstream in(log);
  std::string line;
  // Counts log lines announcing a pass; the program's standard output went to this log through
  // SpawnLogged.
  int passes = 0;
  while (std::getline(in, line)) passes += line.find("automatic converting starts") != line.npos;
  std::printf("passes started: %d of %d sessions; CPU %.3f s in %.0f s: %.3f %% of a core\n",
              passes, batches * options.profiles, end.stat_seconds - start.stat_seconds, wall,
              (end.stat_seconds - start.stat_seconds) / wall * 100);
}

}  // namespace kestrello::bench
