#include "watch/ProcessCheck.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/ProcessList.h"

namespace kestrello {
namespace {

char FoldChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void SortUnique(std::vector<std::string_view>& names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace

std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldChar(c);
  return folded;
}

void ProcessSnapshot::Clear() {
  names_.clear();
  full_.clear();
  comms_.clear();
  processes_ = 0;
}

void ProcessSnapshot::Read(const std::string& proc_root) {
  Clear();
  // Offsets first: the views are taken once names_ has stopped growing. The buffers keep
  // their capacity, so a steady watch allocates nothing per tick.
  auto& full_at = full_at_;
  auto& comm_at = comm_at_;
  full_at.clear();
  comm_at.clear();
  auto append = [this](std::string_view name) {
    auto at = std::pair(static_cast<std::uint32_t>(names_.size()),
                        static_cast<std::uint32_t>(name.size()));
    for (char c : name) names_.push_back(FoldChar(c));
    return at;
  };
  ForEachProcess(proc_root, [&](const ProcessNames& process) {
    ++processes_;
    if (!process.exe.empty()) full_at.push_back(append(process.exe));
    if (!process.argv0.empty() && process.argv0 != process.exe)
      full_at.push_back(append(process.argv0));
    if (!process.comm.empty()) comm_at.push_back(append(process.comm));
  });
  for (auto [at, size] : full_at) full_.emplace_back(names_.data() + at, size);
  for (auto [at, size] : comm_at) comms_.emplace_back(names_.data() + at, size);
  SortUnique(full_);
  SortUnique(comms_);
}

bool ProcessSnapshot::Contains(std::string_view exe_name) const {
  if (exe_name.empty()) return false;
  std::string folded = FoldAsciiCase(exe_name);
  if (std::binary_search(full_.begin(), full_.end(), std::string_view(folded))) return true;
  std::string_view cut = std::string_view(folded).substr(0, kCommLength);
  return std::binary_search(comms_.begin(), comms_.end(), cut);
}

bool IsProcessRunning(const std::string& exe_name, const std::string& proc_root) {
  if (exe_name.empty()) return false;
  ProcessSnapshot snapshot;
  snapshot.Read(proc_root);
  return snapshot.Contains(exe_name);
}

bool IsProcessRunning(const std::string& exe_name) { return IsProcessRunning(exe_name, "/proc"); }

}  // namespace kestrello
