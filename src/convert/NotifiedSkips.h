// Which skipped screenshots the user was already told of after a game: a screenshot that
// stays damaged is announced once, until it changes (its size or modification time), not
// after every session. Kept in memory and in a small state file, so a restart does not
// announce it again.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "convert/ConvertPass.h"

namespace kestrello {

class NotifiedSkips {
 public:
  // `state_file`: where the list is kept between runs (the state folder's
  // "notified-skips"); nothing is read or written before Load and Save.
  explicit NotifiedSkips(std::string state_file);

  // Reads the list the last run kept; a missing file is an empty list and a line that
  // cannot be read is passed over. Throws FileError when the file cannot be read.
  void Load();
  // Of `skipped`, those not announced yet as they are now (in their order); from now on
  // they count as announced. Screenshots remembered earlier that are gone or have changed
  // are forgotten, so the list holds only damaged files that are still there. A skipped
  // file that cannot be looked at is always news, and is not remembered.
  std::vector<SkippedScreenshot> TakeNew(const std::vector<SkippedScreenshot>& skipped);
  // Writes the list when TakeNew changed it, replacing the file in one step and making its
  // folder. Throws FileError naming the file.
  void Save();

  const std::string& Path() const { return path_; }

 private:
  struct Seen {
    std::string path;
    std::int64_t size = 0;
    timespec modified{};
  };

  std::string path_;
  std::vector<Seen> seen_;
  bool changed_ = false;
};

}  // namespace kestrello
