// The running processes and the names they show, kept up to date from a /proc tree at a
// small cost per look: names are read for new processes, and read again only for young
// ones and where the process has exec'd or renamed itself.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/ProcessReads.h"

namespace kestrello {

// What one process shows of its names. The views live only during the call they are
// handed to.
struct ProcessNames {
  int pid = 0;
  // File name of the /proc/PID/exe link, " (deleted)" removed; empty when it cannot be read.
  std::string_view exe;
  // File name of argv[0], split at '/' and at '\'; empty when the command line cannot be
  // read or argv[0] is empty.
  std::string_view argv0;
  // File name of the script a known interpreter runs (`sh start.sh`, `python3 game.py`):
  // its first argument after argv[0] not starting with '-'. Empty for other processes.
  std::string_view script;
  // The Steam app id of Steam's `reaper` that runs a game (see CommandNames); else empty.
  std::string_view steam_app;
  // The kernel's short name, at most kCommLength bytes. Given only when exe and argv0 are
  // both empty, since it can differ from either; empty otherwise.
  std::string_view comm;
};

// Told of every change: a process that ends (or is no longer what it was) leaves with the
// names it had; a process that starts, or whose names change, comes with its new ones.
class ProcessListener {
 public:
  virtual ~ProcessListener() = default;
  virtual void Came(const ProcessNames& names) = 0;
  virtual void Left(const ProcessNames& names) = 0;
};

// How much each kind of read costs a look; for the benchmark.
struct ProcessReadCounts {
  std::uint64_t listings = 0;   // readings of the /proc folder
  std::uint64_t stats = 0;      // /proc/PID/stat
  std::uint64_t exes = 0;       // /proc/PID/exe links
  std::uint64_t cmdlines = 0;   // /proc/PID/cmdline
  std::uint64_t comms = 0;      // /proc/PID/comm, through a descriptor kept open
  std::uint64_t last_pids = 0;  // /proc/loadavg, through a descriptor kept open
};

class ProcessList {
 public:
  // Reads a process's names again on this many looks after it is first seen or has
  // exec'd: Wine and Proton rewrite argv[0] shortly after a game starts.
  static constexpr int kYoungLooks = 4;
  // Every this many looks, a process whose comm has not changed has its exe link read
  // too: an exec of a program of the same file name leaves the comm as it was.
  static constexpr int kExeLinkLooks = 4;
  // On a real /proc, every this many looks list the whole tree; the others list only the
  // PIDs handed out since and read the known processes through what they kept.
  static constexpr int kWholeListingLooks = 8;

  ProcessList(std::string proc_root, ProcessListener& listener);
  ~ProcessList();
  ProcessList(const ProcessList&) = delete;
  ProcessList& operator=(const ProcessList&) = delete;

  // One look at the whole tree. A PID gone from it has left; a new one is read whole
  // (stat, exe link, command line: argv[0], and the script of an interpreter). Young
  // processes have their exe link and command line read again. The others have their
  // comm read, through a descriptor kept open, which costs a third of a path walk in
  // /proc: the kernel changes it on an exec, and Wine on renaming a game's process. A
  // change of comm, or of the exe link read every kExeLinkLooks looks, has the names read
  // again and makes the process young again. A PID whose folder is new (its inode
  // changed) while its start time changed too is another process. Zombies have left
  // (an old one is found out by its exe link), as have the kernel's threads and helpers
  // (kthreadd and its children), which are never games. Returns false when the root
  // cannot be read: every process has then left. Never throws on its own. Descriptors
  // are kept for at most a quarter of the files this process may open; the processes
  // beyond have their exe link read on every look.
  bool Look();

  // A listing of the tree for the processes started since: a new PID is read whole, a PID
  // gone from the part listed has left, the known ones are not read (an exec or a rename
  // of theirs shows at the next Look). /proc/loadavg tells the PID handed out last: when
  // none was handed out since the look before the last (a PID is handed out a moment
  // before its process shows in /proc), that one read is all; otherwise only the PIDs
  // handed out since are listed, /proc keeping its PIDs in order. A tree without the file
  // is listed whole every time. Returns false when the root cannot be read, as Look does.
  bool LookForNew();

  // Looks at one known process now: whether it is still the process it was (same start
  // time, not ended) under the same names; a change is reported as Look would. For an
  // answer about a game that must hold this tick.
  bool LookAt(int pid);

  const ProcessReadCounts& reads() const noexcept { return reads_; }

 private:
  struct Names;
  struct Entry;
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };

  void ReadWhole(Entry& entry);
  bool ReadAgain(Entry& entry, bool now);
  bool Unchanged(Entry& entry, bool exe_link_too);
  bool CommChanged(Entry& entry);
  void KeepComm(Entry& entry);
  bool ReadNames(const Entry& entry, Names& names);
  void Rename(Entry& entry, Names&& names);
  void Forget(Entry& entry);
  bool ReadStat(const Entry& entry, ProcessStat& stat);
  bool OpenRoot();
  std::optional<int> NewPidsFrom();
  std::optional<int> ReadListing(int from);
  bool List(bool known_too, int from);

  std::string proc_root_;
  ProcessListener& listener_;
  std::unique_ptr<DIR, DirCloser> dir_;
  int root_ = -1;                      // its descriptor
  std::vector<Entry> entries_, next_;  // sorted by PID
  std::vector<std::pair<int, ino_t>> listing_;
  bool kthreadd_ = false;  // PID 2 is the kernel's thread starter (not so in a PID namespace)
  std::size_t comm_files_ = 0, comm_file_limit_ = 0;  // descriptors kept open
  std::uint64_t looks_ = 0;
  std::unique_ptr<FileDescriptor> loadavg_;  // /proc/loadavg, kept open
  bool no_loadavg_ = false;
  int last_pids_[2] = {};  // the last PID handed out, at the last two looks
  int last_pids_known_ = 0;
  bool procfs_ = false;             // the root is a proc file system
  std::optional<long> pid_offset_;  // position of PID p's entry in the listing, less p
  std::string scratch_;
  ProcessReadCounts reads_;
};

}  // namespace kestrello
