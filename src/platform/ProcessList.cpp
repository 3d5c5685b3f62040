#include "platform/ProcessList.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace kestrello {
namespace {

// Everything is read into fixed buffers: a tick reads every process, and most of them are
// of no interest.
constexpr std::size_t kLinkBuffer = 4096;
constexpr std::size_t kCmdlineBuffer = 4096;
constexpr std::size_t kCmdlineChunk = 512;
constexpr std::size_t kStatBuffer = 512;

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool IsPid(const char* name) {
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p)
    if (*p < '0' || *p > '9') return false;
  return true;
}

ssize_t ReadSome(int fd, char* buf, std::size_t size) {
  for (;;) {
    ssize_t n = read(fd, buf, size);
    if (n >= 0 || errno != EINTR) return n;
  }
}

std::string_view PosixFileName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// File name of the executable behind the `exe` link. `no_image` tells a process without a
// memory image (a kernel thread, one that has ended, or one gone already): the link does
// not exist, which says as much as an empty command line would.
std::string_view ExeName(int root, const char* path, char (&buf)[kLinkBuffer], bool& no_image) {
  ssize_t n = readlinkat(root, path, buf, sizeof buf);
  no_image = n < 0 && errno == ENOENT;
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return {};
  std::string_view target(buf, static_cast<std::size_t>(n));
  // The binary was replaced or removed while running (a game updated in place).
  constexpr std::string_view kDeleted = " (deleted)";
  if (target.size() > kDeleted.size() && target.ends_with(kDeleted))
    target.remove_suffix(kDeleted.size());
  return PosixFileName(target);
}

// File name of argv[0]: the command line up to its first NUL. A long argv[0] is read in
// chunks, keeping only what follows the last separator seen.
std::string_view Argv0Name(int root, const char* path, char (&buf)[kCmdlineBuffer]) {
  Fd fd(openat(root, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return {};
  std::size_t used = 0;
  for (;;) {
    std::size_t want = std::min(kCmdlineChunk, sizeof buf - used);
    ssize_t n = ReadSome(fd.get(), buf + used, want);
    if (n < 0) return {};
    if (n == 0) break;
    const void* nul = std::memchr(buf + used, '\0', static_cast<std::size_t>(n));
    if (nul) {
      used = static_cast<std::size_t>(static_cast<const char*>(nul) - buf);
      break;
    }
    used += static_cast<std::size_t>(n);
    if (used == sizeof buf) {
      std::string_view name = ArgvFileName(std::string_view(buf, used));
      if (name.size() == used) return {};  // no separator in 4 KiB: no file name of any system
      std::memmove(buf, name.data(), name.size());
      used = name.size();
    }
  }
  return ArgvFileName(std::string_view(buf, used));
}

// Whether a process has ended but not been reaped: a zombie whose thread group is gone. (A
// leader that left by pthread_exit is a zombie too while its other threads run on.)
bool HasEnded(std::string_view after_comm) {
  // after_comm: "S ppid pgrp ... num_threads ...", num_threads the 18th field.
  if (after_comm.empty()) return false;
  char state = after_comm[0];
  if (state == 'X') return true;
  if (state != 'Z') return false;
  std::size_t pos = 0;
  for (int field = 0; field < 17; ++field) {
    pos = after_comm.find(' ', pos);
    if (pos == std::string_view::npos) return true;
    ++pos;
  }
  long threads = 0;
  std::from_chars(after_comm.data() + pos, after_comm.data() + after_comm.size(), threads);
  return threads <= 1;
}

// comm and whether the process has ended, from /proc/PID/stat: "pid (comm) S ...". comm may
// hold ')' and spaces, so its end is the last ')'.
bool ReadStat(int root, const char* path, char (&buf)[kStatBuffer], std::string_view& comm,
              long* ppid = nullptr) {
  Fd fd(openat(root, path, O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return false;
  ssize_t n = ReadSome(fd.get(), buf, sizeof buf);
  if (n <= 0) return false;
  std::string_view stat(buf, static_cast<std::size_t>(n));
  std::size_t open = stat.find('(');
  std::size_t close = stat.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open)
    return false;
  if (close + 2 < stat.size() && HasEnded(stat.substr(close + 2))) return false;
  comm = stat.substr(open + 1, std::min(close - open - 1, kCommLength));
  if (ppid) {
    *ppid = -1;
    if (close + 4 < stat.size())
      std::from_chars(stat.data() + close + 4, stat.data() + stat.size(), *ppid);
  }
  return true;
}

// The kernel's own threads, and the helpers it starts, are children of kthreadd (PID 2 when
// it has ppid 0). None of them is a game, and they are a good part of every list: kthreadd
// and its children are left out without reading anything of theirs.
std::vector<int> KernelThreads(int root) {
  std::vector<int> pids;
  char buf[kStatBuffer];
  std::string_view comm;
  long ppid = -1;
  if (!ReadStat(root, "2/stat", buf, comm, &ppid) || comm != "kthreadd" || ppid != 0) return pids;

  Fd fd(openat(root, "2/task/2/children", O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return pids;
  pids.push_back(2);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ReadSome(fd.get(), chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    int pid = 0;
    auto [next, ec] = std::from_chars(p, end, pid);
    if (ec == std::errc()) pids.push_back(pid);
    p = next + 1;
  }
  std::sort(pids.begin(), pids.end());
  return pids;
}

}  // namespace

std::string_view ArgvFileName(std::string_view path) {
  std::size_t sep = path.find_last_of("/\\");
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool ForEachProcess(const std::string& proc_root, const ProcessVisitor& visit) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(proc_root.c_str()));
  if (!dir) return false;
  const int root = dirfd(dir.get());
  const std::vector<int> kernel = KernelThreads(root);

  char link[kLinkBuffer];
  char cmdline[kCmdlineBuffer];
  char stat_buf[kStatBuffer];
  char path[64];
  while (const dirent* entry = readdir(dir.get())) {
    if (!IsPid(entry->d_name) || std::strlen(entry->d_name) > 20) continue;
    ProcessNames names;
    names.pid = std::atoi(entry->d_name);
    if (std::binary_search(kernel.begin(), kernel.end(), names.pid)) continue;
    std::snprintf(path, sizeof path, "%s/exe", entry->d_name);
    bool no_image = false;
    names.exe = ExeName(root, path, link, no_image);
    if (!no_image) {
      std::snprintf(path, sizeof path, "%s/cmdline", entry->d_name);
      names.argv0 = Argv0Name(root, path, cmdline);
    }
    if (names.exe.empty() && names.argv0.empty()) {
      // A kernel thread, a zombie, or another user's process that blanked its command line.
      std::snprintf(path, sizeof path, "%s/stat", entry->d_name);
      if (!ReadStat(root, path, stat_buf, names.comm) || names.comm.empty()) continue;
    }
    visit(names);
  }
  return true;
}

}  // namespace kestrello
