// Reading one process's files under a /proc tree: its stat line, the file name of its
// executable, and the file names of its command-line arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kestrello {

// Longest comm the kernel keeps (TASK_COMM_LEN - 1).
inline constexpr std::size_t kCommLength = 15;

// The fields of /proc/PID/stat the watch uses.
struct ProcessStat {
  std::string comm;  // at most kCommLength bytes
  char state = '?';
  long ppid = -1;
  long threads = 0;
  std::uint64_t start_time = 0;  // clock ticks after boot; with the PID, names one process

  // A zombie whose thread group is gone, or a dead task: it has ended but may still be
  // listed. (A leader that left by pthread_exit is a zombie too while its threads run on.)
  bool Ended() const { return state == 'X' || (state == 'Z' && threads <= 1); }
};

// Reads `path` (relative to the open /proc folder `root`); false when the process is gone
// or the line cannot be read.
bool ReadProcessStat(int root, const char* path, ProcessStat& stat);

enum class ExeLink { kRead, kNoImage, kUnreadable };

// File name of the executable behind the `exe` link at `path`, " (deleted)" removed.
// kNoImage: the link does not exist (no memory image: a kernel thread, a zombie, a process
// gone); kUnreadable: it may not be read (another user's process).
ExeLink ReadExeName(int root, const char* path, std::string& name);

// Takes one argument of a command line: its index, whether it starts with '-', and its
// text after the last '/' or '\' (a Windows program under Wine shows "C:\Games\Game.exe";
// empty when 4 KiB of it hold no separator). Returns false to stop.
using ArgumentTaker =
    std::function<bool(std::size_t index, bool dashed, std::string_view file_name)>;

// Hands the arguments of the command line at `path` to `take` in order. False when the
// command line cannot be read.
bool ReadArguments(int root, const char* path, const ArgumentTaker& take);

// File name of argv[0]; empty when the command line cannot be read or argv[0] is empty.
std::string ReadArgv0Name(int root, const char* path);

// Whether an executable's file name is that of a known interpreter of scripts (a shell,
// python3.11, perl, ...): games started through a launcher script run as `sh start.sh`.
bool IsScriptInterpreter(std::string_view file_name);

// What a command line tells of the program a process runs.
struct CommandNames {
  std::string argv0;  // the file name of argv[0]
  // When the executable is a known interpreter: the file name of its script, the first
  // later argument not starting with '-'.
  std::string script;
  // When the executable is Steam's `reaper`, which runs every game Steam starts (its own
  // and the non-Steam ones) as "reaper SteamLaunch AppId=<id> -- <game>": the decimal id.
  std::string steam_app;

  bool operator==(const CommandNames&) const = default;
};

// Reads `names` from the command line at `path`; `exe` is the process's executable file
// name, or empty where the exe link cannot be read (argv[0] stands in). False when the
// command line cannot be read.
bool ReadCommandNames(int root, const char* path, std::string_view exe, CommandNames& names);

}  // namespace kestrello
