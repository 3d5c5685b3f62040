// The history file: every line of the window's log, kept across runs in the state folder
// (kestrello.log), so what happened while nobody watched can be read later. It is kept to
// about a megabyte: when a line would pass that, the file becomes kestrello.log.1 (the
// one before is dropped) and a new one starts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace kestrello {

// StateFolder() + "kestrello.log". Throws FileError when there is no home folder.
std::string DefaultHistoryPath();

class HistoryFile {
 public:
  static constexpr std::uintmax_t kSizeLimit = 1024 * 1024;

  explicit HistoryFile(std::string path, std::uintmax_t size_limit = kSizeLimit);

  // Appends `line` and a line break, making the folder (0700) and the file (0600) on first
  // use. Safe to call from any thread (and beside other programs appending): a line is
  // appended in one write. Throws FileError naming the file and the reason.
  void Append(const std::string& line);
  // Makes the file, empty, when it does not exist yet (to open it before anything was
  // logged). Throws FileError.
  void Create();

  const std::string& Path() const { return path_; }
  // The older file beside it: Path() + ".1".
  std::string OlderPath() const { return path_ + ".1"; }

 private:
  int Open();

  const std::string path_;
  const std::uintmax_t size_limit_;
  std::mutex mutex_;
};

}  // namespace kestrello
