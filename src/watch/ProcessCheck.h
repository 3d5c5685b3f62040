// Whether a process with a given executable file name runs: the name compared whole, with
// only the letters A-Z folded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrello {

// Lower-cases A-Z and leaves every other byte as it is.
std::string FoldAsciiCase(std::string_view text);

// One reading of the process list that answers any number of names.
class ProcessSnapshot {
 public:
  // Replaces the contents with a fresh reading of `proc_root`. A root that cannot be read
  // gives an empty snapshot.
  void Read(const std::string& proc_root = "/proc");
  void Clear();

  // True when a process's executable or argv[0] file name equals `exe_name`, A-Z folded.
  // A process whose exe and argv[0] cannot be read matches by its comm, which the kernel
  // cuts at 15 characters, so a longer name matches by its first 15. An empty name never
  // matches.
  bool Contains(std::string_view exe_name) const;

  std::size_t ProcessCount() const noexcept { return processes_; }

 private:
  std::string names_;  // folded names back to back
  std::vector<std::string_view> full_;   // exe and argv[0] file names, sorted
  std::vector<std::string_view> comms_;  // comm of processes that show nothing else, sorted
  std::size_t processes_ = 0;
  // Where each name starts in names_, and its size, while reading.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> full_at_, comm_at_;
};

// One fresh look at the process list.
bool IsProcessRunning(const std::string& exe_name);
bool IsProcessRunning(const std::string& exe_name, const std::string& proc_root);

}  // namespace kestrello
