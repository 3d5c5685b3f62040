// A /proc look-alike in a temporary folder: PID folders holding exe links, cmdline and stat.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace kestrello {

class FakeProcTree {
 public:
  FakeProcTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "fakeproc-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
  }
  ~FakeProcTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  FakeProcTree(const FakeProcTree&) = delete;
  FakeProcTree& operator=(const FakeProcTree&) = delete;

  std::string root() const { return root_.string(); }

  // exe_target for an exe that may not be read (another user's process). An empty
  // exe_target leaves out the link, as for a process without a memory image.
  static constexpr const char* kUnreadable = "?";

  // A process: cmdline holds its NULs, an empty comm leaves out stat.
  void Add(int pid, const std::string& exe_target, const std::string& cmdline,
           const std::string& comm = "", char state = 'S', int threads = 1) {
    auto dir = root_ / std::to_string(pid);
    std::filesystem::create_directories(dir);
    if (exe_target == kUnreadable)
      Write(dir / "exe", "");  // not a link: readlink fails, but not with ENOENT
    else if (!exe_target.empty())
      std::filesystem::create_symlink(exe_target, dir / "exe");
    Write(dir / "cmdline", cmdline);
    if (!comm.empty()) {
      std::string stat = std::to_string(pid) + " (" + comm + ") " + state;
      for (int field = 1; field <= 16; ++field) stat += " 0";
      stat += " " + std::to_string(threads) + " 0 4242 0 0\n";
      Write(dir / "stat", stat);
    }
  }
  void AddFile(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories((root_ / relative).parent_path());
    Write(root_ / relative, bytes);
  }
  void Remove(int pid) { std::filesystem::remove_all(root_ / std::to_string(pid)); }
  void AddFolder(const std::string& name) { std::filesystem::create_directories(root_ / name); }

 private:
  static void Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::filesystem::path root_;
};

}  // namespace kestrello
