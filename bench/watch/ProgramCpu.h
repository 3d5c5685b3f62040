// CPU time of the real program left running idle with a data folder of game profiles,
// none of whose games runs.
#pragma once

#include <string>
#include <vector>

namespace kestrello::bench {

struct ProgramRunOptions {
  std::string program;                 // path of the kestrello (or kestrello-convert) executable
  std::vector<std::string> arguments;  // e.g. --watch for kestrello-convert
  int profiles = 50;                   // profiles in its data folder
  int processes = 0;  // sleeping processes added until the machine shows this many (0: none)
  int seconds = 60;   // measured span of each run
  int runs = 3;
  int warm_up_seconds = 5;
};

// Writes `profiles` profiles and the settings into `config`/kestrello, for XDG_CONFIG_HOME.
void WriteDataFolder(const std::string& config, int profiles);

// Runs the program `runs` times and prints the CPU it used in each run (utime + stime of
// /proc/PID/stat, and the nanosecond sum of its threads' schedstat), as % of one core and
// per watch tick, with the median and spread.
void MeasureProgram(const ProgramRunOptions& options);

// Runs the program once while `sessions` short game sessions come and go (each profile's
// game, a copy of sleep, runs 0.3 s, all profiles' games at once, then a pause of 1.2 s so
// that the next one is a session of its own), and prints its memory (VmRSS) and CPU time
// as they go and the passes it started, one per session.
void MeasureSessions(const ProgramRunOptions& options, int sessions);

}  // namespace kestrello::bench
