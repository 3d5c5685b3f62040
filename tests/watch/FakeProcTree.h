// A /proc look-alike in a temporary folder: PID folders holding exe links, cmdline and stat,
// and the last PID handed out in loadavg.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace kestrello {

class FakeProcTree {
 public:
  std::string root() const { return root_.string(); }

  // exe_target for an exe that may not be read (another user's process). An empty
  // exe_target leaves out the link, as for a process without a memory image.
  static constexpr const char* kUnreadable = "?";
  static constexpr std::uint64_t kStartTime = 4242;

  // A process: cmdline holds its NULs. An empty comm is the kernel's, the file name of the
  // exe or of argv[0] cut at 15 characters; with neither, stat is left out (a process gone
  // while being read).
  void Add(int pid, const std::string& exe_target, const std::string& cmdline,
           const std::string& comm = "", char state = 'S', int threads = 1, int ppid = 1,
           std::uint64_t start_time = kStartTime) {
    Build(root_ / std::to_string(pid), pid, exe_target, cmdline, comm, state, threads, ppid,
          start_time);
  }
  // Another process taking a PID between two looks: a new folder, as the kernel makes one.
  void Replace(int pid, const std::string& exe_target, const std::string& cmdline,
               std::uint64_t start_time) {
    auto aside = root_ / ("new-" + std::to_string(pid));
    Build(aside, pid, exe_target, cmdline, "", 'S', 1, 1, start_time);
    Remove(pid);
    std::filesystem::rename(aside, root_ / std::to_string(pid));
  }
  // An exec: the same folder with a new exe link, command line and comm.
  void Exec(int pid, const std::string& exe_target, const std::string& cmdline,
            std::uint64_t start_time = kStartTime) {
    auto dir = root_ / std::to_string(pid);
    std::filesystem::remove(dir / "exe");
    Build(dir, pid, exe_target, cmdline, "", 'S', 1, 1, start_time);
  }
  // A process that has ended and waits to be reaped: no image, an empty command line, Z.
  void MakeZombie(int pid, const std::string& comm) {
    auto dir = root_ / std::to_string(pid);
    std::filesystem::remove(dir / "exe");
    Write(dir / "cmdline", "");
    WriteStat(dir, pid, comm, 'Z', 1, 1, kStartTime);
  }
  // What Wine does once it has started a game: argv[0] becomes the Windows path, comm the
  // file name.
  void RenameAsWine(int pid, const std::string& windows_path) {
    auto dir = root_ / std::to_string(pid);
    Write(dir / "cmdline", windows_path + '\0');
    Write(dir / "comm", windows_path.substr(windows_path.rfind('\\') + 1).substr(0, 15) + "\n");
  }
  void AddFile(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((root_ / relative).parent_path());
    Write(root_ / relative, bytes);
  }
  void Remove(int pid) { std::filesystem::remove_all(root_ / std::to_string(pid)); }
  // The last field of /proc/loadavg: the PID handed out last. Without the file, the watch
  // lists the tree on every tick.
  void SetLastPid(int pid) {
    Write(root_ / "loadavg", "0.08 0.03 0.01 1/97 " + std::to_string(pid) + "\n");
  }
  void AddFolder(const std::string& name) { std::filesystem::create_directories(root_ / name); }

 private:
  static void Build(const std::filesystem::path& dir, int pid, const std::string& exe_target,
                    const std::string& cmdline, std::string comm, char state, int threads, int ppid,
                    std::uint64_t start_time) {
    std::filesystem::create_directories(dir);
    if (exe_target == kUnreadable)
      Write(dir / "exe", "");  // not a link: readlink fails, but not with ENOENT
    else if (!exe_target.empty())
      std::filesystem::create_symlink(exe_target, dir / "exe");
    Write(dir / "cmdline", cmdline);
    if (comm.empty()) {
      std::string from = exe_target != kUnreadable && !exe_target.empty()
                             ? exe_target
                             : cmdline.substr(0, cmdline.find('\0'));
      comm = from.substr(from.find_last_of("/\\") + 1).substr(0, 15);
    }
    if (comm.empty()) return;
    WriteStat(dir, pid, comm, state, threads, ppid, start_time);
    Write(dir / "comm", comm + "\n");
  }
  static void WriteStat(const std::filesystem::path& dir, int pid, const std::string& comm,
                        char state, int threads, int ppid, std::uint64_t start_time) {
    // Fields 1-3, ppid (4), 15 more, num_threads (20), itrealvalue (21), starttime (22).
    std::string stat =
        std::to_string(pid) + " (" + comm + ") " + state + " " + std::to_string(ppid);
    for (int field = 5; field <= 19; ++field) stat += " 0";
    stat += " " + std::to_string(threads) + " 0 " + std::to_string(start_time) + " 0 0\n";
    Write(dir / "stat", stat);
  }
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  TempDir dir_;
  std::filesystem::path root_{dir_.Path()};
};

}  // namespace kestrello
