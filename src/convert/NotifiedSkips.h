// Which skipped screenshots the user was already told of after a game: a screenshot that
// stays damaged is announced once, until it changes (its size or modification time), not
// after every session. Kept in memory and in a small state file, so a restart does not
// announce it again. The file is read and written on the thread that runs the passes,
// never the window's: a file that grew huge costs that thread, not the window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "convert/ConvertPass.h"
#include "platform/LogSink.h"

namespace kestrello {

class NotifiedSkips {
 public:
  // What the state file may hold: a few KB in use, a line for each damaged screenshot
  // still there. A larger file is none of ours.
  static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 20;

  // `state_file`: where the list is kept between runs (the state folder's
  // "notified-skips"); nothing is read or written before Load and Save. Empty: this run
  // only. `max_file_bytes`: what the file may hold.
  explicit NotifiedSkips(std::string state_file, std::size_t max_file_bytes = kMaxFileBytes);

  // Reads the list the last run kept; a missing file is an empty list and a line that
  // cannot be read is passed over. Throws FileError when the file cannot be read. A file
  // larger than its cap is not read but set aside as "<file>.too-large" (never deleted),
  // and the list starts empty; the FileError thrown says so.
  void Load();
  // Of `skipped`, those not announced yet as they are now (in their order); from now on
  // they count as announced. Screenshots remembered earlier that are gone or have changed
  // are forgotten, so the list holds only damaged files that are still there. A skipped
  // file that cannot be looked at is always news, and is not remembered.
  std::vector<SkippedScreenshot> TakeNew(const std::vector<SkippedScreenshot>& skipped);
  // Writes the list when TakeNew changed it, replacing the file in one step and making its
  // folder; the oldest entries are left out where all would pass its cap. Throws
  // FileError naming the file. A file too large that could not be set aside is left as
  // it is: nothing is written over it.
  void Save();

  // TakeNew with the state file: read before the first time, written when the list
  // changed. A state file that fails costs at most a notice told again: its failure is
  // said once, in `log`.
  std::vector<SkippedScreenshot> TakeNewKept(const std::vector<SkippedScreenshot>& skipped,
                                             LogSink& log);

  const std::string& Path() const { return path_; }

 private:
  // Renames a file too large out of the way; throws the FileError that tells of it.
  [[noreturn]] void SetAside();

  struct Seen {
    std::string path;
    std::int64_t size = 0;
    timespec modified{};
  };

  std::string path_;
  std::size_t max_file_bytes_;
  std::vector<Seen> seen_;
  bool changed_ = false;
  bool loaded_ = false;        // TakeNewKept has read the file
  bool failure_told_ = false;  // TakeNewKept has logged a failure
  bool kept_off_ = false;      // the file is too large and still there: never written over
};

}  // namespace kestrello
