// The executable names of the running processes, read from a /proc tree.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrello {

// Longest comm the kernel keeps (TASK_COMM_LEN - 1).
inline constexpr std::size_t kCommLength = 15;

// What one process shows of its names. The views live only during the visit.
struct ProcessNames {
  int pid = 0;
  // File name of the /proc/PID/exe link, " (deleted)" removed; empty when it cannot be read.
  std::string_view exe;
  // File name of argv[0], split at '/' and at '\' (a Windows program under Wine shows
  // "C:\Games\Game.exe"); empty when the command line cannot be read or argv[0] is empty.
  std::string_view argv0;
  // The kernel's short name, at most kCommLength bytes. Read only when exe and argv0 are
  // both empty, since it can differ from either; empty otherwise.
  std::string_view comm;
};

using ProcessVisitor = std::function<void(const ProcessNames&)>;

// Calls `visit` for every running process under `proc_root`. A process that ends while
// being read, or whose names may not be read at all, is skipped; so are zombies, which
// have ended but not been reaped, and the kernel's threads and helpers (kthreadd and its
// children), which are never games. Returns false, with no visit, when the root cannot be
// opened; never throws on its own.
bool ForEachProcess(const std::string& proc_root, const ProcessVisitor& visit);

// The file name part of a path: the text after the last '/' or '\'.
std::string_view ArgvFileName(std::string_view path);

}  // namespace kestrello
