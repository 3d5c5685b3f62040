#include "platform/ProcessList.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <utility>

namespace kestrello {
namespace {

// "PID/file", relative to the open /proc folder.
class PidPath {
 public:
  PidPath(int pid, std::string_view file) {
    char* end = std::to_chars(buf_, buf_ + 12, pid).ptr;
    *end++ = '/';
    end = std::copy(file.begin(), file.end(), end);
    *end = '\0';
  }
  operator const char*() const { return buf_; }

 private:
  char buf_[32];
};

bool ParsePid(const char* name, int& pid) {
  const char* end = name;
  while (*end >= '0' && *end <= '9') ++end;
  if (end == name || *end != '\0') return false;
  auto [stop, ec] = std::from_chars(name, end, pid);
  return ec == std::errc() && stop == end && pid > 0;
}

}  // namespace

struct ProcessList::Names {
  ExeLink link = ExeLink::kUnreadable;
  std::string exe, comm;
  CommandNames command;

  bool operator==(const Names&) const = default;
  bool Empty() const { return exe.empty() && command.argv0.empty() && comm.empty(); }
};

struct ProcessList::Entry {
  int pid = 0;
  ino_t ino = 0;
  std::uint64_t start_time = 0;
  // Ended, one of the kernel's threads, or not readable at all: nothing more is read
  // until the PID leaves or names another process.
  bool silent = true;
  bool gone = false;  // found ended by a read: left already, and no longer listed
  int young = 0;      // looks left on which its names are read again
  Names names;        // the listener knows them when not empty
  std::unique_ptr<FileDescriptor> comm_file;  // /proc/PID/comm, kept open
  std::string comm;                           // what it held at the last read

  ProcessNames View() const {
    ProcessNames view;
    view.pid = pid;
    view.exe = names.exe;
    view.argv0 = names.command.argv0;
    view.script = names.command.script;
    view.steam_app = names.command.steam_app;
    if (names.exe.empty() && names.command.argv0.empty()) view.comm = names.comm;
    return view;
  }
};

ProcessList::ProcessList(std::string proc_root, ProcessListener& listener)
    : proc_root_(std::move(proc_root)), listener_(listener) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
    comm_file_limit_ = static_cast<std::size_t>(files.rlim_cur / 4);
  else
    comm_file_limit_ = 1024;
}

ProcessList::~ProcessList() = default;

bool ProcessList::ReadStat(const Entry& entry, ProcessStat& stat) {
  ++reads_.stats;
  return ReadProcessStat(root_, PidPath(entry.pid, "stat"), stat);
}

void ProcessList::Rename(Entry& entry, Names&& names) {
  if (names == entry.names) return;
  if (!entry.names.Empty()) listener_.Left(entry.View());
  entry.names = std::move(names);
  if (!entry.names.Empty()) listener_.Came(entry.View());
}

void ProcessList::Forget(Entry& entry) {
  Rename(entry, Names{});
  if (entry.comm_file) {
    entry.comm_file.reset();
    --comm_files_;
  }
  entry.silent = true;
  if (entry.pid == 2) kthreadd_ = false;
}

// The exe link, and the command line when the process has a memory image. Without one it
// is a zombie, or a leader gone while its threads run on: stat tells which, and gives the
// comm. False when it has ended or is gone.
bool ProcessList::ReadNames(const Entry& entry, Names& names) {
  ++reads_.exes;
  names.link = ReadExeName(root_, PidPath(entry.pid, "exe"), names.exe);
  if (names.link != ExeLink::kNoImage) {
    ++reads_.cmdlines;
    ReadCommandNames(root_, PidPath(entry.pid, "cmdline"), names.exe, names.command);
    return true;
  }
  ProcessStat stat;
  if (!ReadStat(entry, stat) || stat.Ended() || stat.start_time != entry.start_time) return false;
  names.comm = std::move(stat.comm);
  return true;
}

void ProcessList::ReadWhole(Entry& entry) {
  Forget(entry);
  entry.gone = false;
  ProcessStat stat;
  if (!ReadStat(entry, stat) || stat.Ended()) return;
  if (entry.pid == 2) kthreadd_ = stat.comm == "kthreadd" && stat.ppid == 0;
  if ((entry.pid == 2 && kthreadd_) || (kthreadd_ && stat.ppid == 2)) return;
  entry.start_time = stat.start_time;
  Names names;
  names.comm = std::move(stat.comm);
  if (!ReadNames(entry, names)) return;
  entry.silent = false;
  entry.young = kYoungLooks;
  Rename(entry, std::move(names));
  KeepComm(entry);
}

void ProcessList::KeepComm(Entry& entry) {
  if (comm_files_ >= comm_file_limit_) return;
  int fd = openat(root_, PidPath(entry.pid, "comm"), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return;
  entry.comm_file = std::make_unique<FileDescriptor>(fd);
  ++comm_files_;
  CommChanged(entry);
}

// Reads the comm again and keeps it. A failed read (the process has gone) counts as a
// change.
bool ProcessList::CommChanged(Entry& entry) {
  ++reads_.comms;
  char buf[64];
  ssize_t n = pread(entry.comm_file->get(), buf, sizeof buf, 0);
  if (n < 0) {
    entry.comm.clear();
    return true;
  }
  std::string_view now(buf, static_cast<std::size_t>(n));
  if (now == entry.comm) return false;
  entry.comm.assign(now);
  return true;
}

// Whether the names read last time still hold, by the cheapest read that would show a
// change: the comm where its descriptor is kept; the exe link, which an exec changes;
// argv[0] where the link may not be read; the stat line of a process without a memory
// image.
bool ProcessList::Unchanged(Entry& entry, bool exe_link_too) {
  if (entry.comm_file) {
    if (CommChanged(entry)) return false;
    if (!exe_link_too) return true;
  }
  ++reads_.exes;
  ExeLink link = ReadExeName(root_, PidPath(entry.pid, "exe"), scratch_);
  if (link != entry.names.link) return false;
  switch (link) {
    case ExeLink::kRead: return scratch_ == entry.names.exe;
    case ExeLink::kUnreadable:
      ++reads_.cmdlines;
      return ReadArgv0Name(root_, PidPath(entry.pid, "cmdline")) == entry.names.command.argv0;
    case ExeLink::kNoImage: {
      ProcessStat stat;
      return ReadStat(entry, stat) && !stat.Ended() && stat.start_time == entry.start_time &&
             stat.comm == entry.names.comm;
    }
  }
  return false;
}

// True when nothing changed.
bool ProcessList::ReadAgain(Entry& entry, bool now) {
  if (entry.silent) return false;
  if (now) {
    ProcessStat stat;
    if (!ReadStat(entry, stat) || stat.Ended()) {
      Forget(entry);
      return false;
    }
    if (stat.start_time != entry.start_time) {  // the PID was reused
      ReadWhole(entry);
      return false;
    }
  }
  if (entry.young > 0 && !now) {
    --entry.young;
    if (entry.comm_file) CommChanged(entry);  // keeps the comm a rename will be told by
  } else {
    const bool exe_link_too =
        now || (looks_ + static_cast<unsigned>(entry.pid)) % kExeLinkLooks == 0;
    if (Unchanged(entry, exe_link_too)) return true;
    entry.young = kYoungLooks;  // it has exec'd: Wine may rename it again
  }
  Names names;
  names.comm = entry.names.comm;
  if (!ReadNames(entry, names)) {
    Forget(entry);
    entry.gone = true;
    return false;
  }
  bool same = names == entry.names;
  Rename(entry, std::move(names));
  return same;
}

bool ProcessList::OpenRoot() {
  if (!dir_) {
    dir_.reset(opendir(proc_root_.c_str()));
    if (!dir_) return false;
    root_ = dirfd(dir_.get());
    struct statfs fs {};
    procfs_ = fstatfs(root_, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
  }
  return true;
}

// The lowest PID a process started since the look before the last can have, by the last
// field of /proc/loadavg ("0.12 0.08 0.03 1/412 52817"): the PID handed out last. A fork
// takes its PID a moment before the new process shows in /proc, so PIDs handed out before
// the last look are listed once more. Nothing when no PID was handed out since; 0 when
// the whole tree is to be listed (no such file, or the PIDs have wrapped around).
std::optional<int> ProcessList::NewPidsFrom() {
  if (no_loadavg_ || !OpenRoot()) return 0;
  if (!loadavg_) {
    const int fd = openat(root_, "loadavg", O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      no_loadavg_ = true;
      return 0;
    }
    loadavg_ = std::make_unique<FileDescriptor>(fd);
  }
  ++reads_.last_pids;
  char buf[128];
  const ssize_t n = pread(loadavg_->get(), buf, sizeof buf, 0);
  std::string_view line(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  const std::size_t space = line.rfind(' ');
  int pid = 0;
  const char* first = line.data() + (space == std::string_view::npos ? 0 : space + 1);
  const auto [end, ec] = std::from_chars(first, line.data() + line.size(), pid);
  if (line.empty() || ec != std::errc() || end != line.data() + line.size() || pid < 0) {
    last_pids_known_ = 0;
    return 0;
  }
  const bool known = last_pids_known_ == 2;
  const int before_last = last_pids_[1];
  const bool handed_out = !known || pid != last_pids_[0] || last_pids_[0] != before_last;
  last_pids_[1] = last_pids_[0];
  last_pids_[0] = pid;
  if (last_pids_known_ < 2) ++last_pids_known_;
  if (!handed_out) return std::nullopt;
  return known && pid >= before_last ? before_last + 1 : 0;
}

bool ProcessList::Look() {
  ++looks_;
  const std::optional<int> from = NewPidsFrom();  // also keeps the record LookForNew goes by
  // A process that has gone fails its next read of a real /proc, so the tree is listed
  // only from the PIDs handed out since, and whole now and then: the listing was a quarter
  // of the watch's cost. A process that ended before it could be read leaves an entry that
  // only a listing clears.
  const bool whole = !procfs_ || (from && *from == 0) || looks_ % kWholeListingLooks == 0;
  if (whole) return List(true, 0);
  if (from && !List(true, *from)) return false;
  for (Entry& entry : entries_) {
    if (from && entry.pid >= *from) break;  // the listing has read them
    ReadAgain(entry, false);
  }
  std::erase_if(entries_, [](const Entry& entry) { return entry.gone; });
  return true;
}

bool ProcessList::LookForNew() {
  const std::optional<int> from = NewPidsFrom();
  return !from || List(false, *from);
}

// Reads the PIDs of the tree from `from` on, or all of them for 0 or where the tree cannot
// be listed from a PID on; returns from which PID it read, nothing on a failure. /proc
// lists its PIDs in order, and the position of PID p's entry is p plus a constant, which
// every whole listing checks: a listing from a PID on then starts there.
std::optional<int> ProcessList::ReadListing(int from) {
  listing_.clear();
  if (from > 0 && pid_offset_) {
    seekdir(dir_.get(), *pid_offset_ + from);
  } else {
    from = 0;
    rewinddir(dir_.get());
  }
  std::optional<long> offset;
  bool consistent = procfs_ && from == 0;
  long previous_end = -1;  // d_off of the previous entry when it was a PID's
  errno = 0;
  while (const dirent* d = readdir(dir_.get())) {
    int pid = 0;
    if (!ParsePid(d->d_name, pid)) {
      previous_end = -1;
      continue;
    }
    listing_.emplace_back(pid, d->d_ino);
    if (consistent && previous_end >= 0) {
      const long found = previous_end - pid;
      consistent = !offset || *offset == found;
      offset = found;
    }
    previous_end = static_cast<long>(d->d_off);
  }
  if (errno != 0) return std::nullopt;
  ++reads_.listings;
  if (from == 0) pid_offset_ = consistent ? offset : std::nullopt;
  return from;
}

bool ProcessList::List(bool known_too, int from) {
  const std::optional<int> read_from = OpenRoot() ? ReadListing(from) : std::nullopt;
  if (!read_from) {
    for (Entry& entry : entries_) Forget(entry);
    entries_.clear();
    return false;
  }
  from = *read_from;
  // /proc lists its PIDs in order; another tree may not.
  if (!std::is_sorted(listing_.begin(), listing_.end()))
    std::sort(listing_.begin(), listing_.end());

  // Only the entries from `from` on are merged with the listing; those before stay.
  const auto first = std::lower_bound(entries_.begin(), entries_.end(), from,
                                      [](const Entry& e, int p) { return e.pid < p; });
  std::vector<Entry>& next = next_;
  next.clear();
  auto old = first;
  for (auto [pid, ino] : listing_) {
    for (; old != entries_.end() && old->pid < pid; ++old) Forget(*old);  // gone
    if (old != entries_.end() && old->pid == pid) {
      Entry& entry = next.emplace_back(std::move(*old++));
      if (entry.ino != ino) {
        // A new folder for the PID: the same process (its dentry was dropped and made
        // again) or another one that took the PID.
        entry.ino = ino;
        ProcessStat stat;
        if (entry.silent || !ReadStat(entry, stat) || stat.start_time != entry.start_time) {
          ReadWhole(entry);
          continue;
        }
      }
      if (known_too) ReadAgain(entry, false);
    } else {
      Entry& entry = next.emplace_back();
      entry.pid = pid;
      entry.ino = ino;
      ReadWhole(entry);
    }
  }
  for (; old != entries_.end(); ++old) Forget(*old);
  if (first == entries_.begin()) {
    entries_.swap(next);
  } else {
    entries_.erase(first, entries_.end());
    std::move(next.begin(), next.end(), std::back_inserter(entries_));
  }
  return true;
}

bool ProcessList::LookAt(int pid) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), pid,
                             [](const Entry& e, int p) { return e.pid < p; });
  return it != entries_.end() && it->pid == pid && ReadAgain(*it, true);
}

}  // namespace kestrello
