// Keeps screenshots that may still be being written out of a pass: one that some process
// holds open for writing, or that changed in the last two seconds, is taken only once it
// has been quiet for two seconds and no one writes it. Games often set a file's full size
// first and fill it afterwards, so a whole-looking file can still be mostly zeros.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kestrello {

// How long a screenshot must stay unchanged and unwritten before it is taken.
inline constexpr std::chrono::seconds kQuietTime{2};
// How long a pass waits, in all, for the screenshots that are not quiet yet.
inline constexpr std::chrono::seconds kLongestWait{10};
// How often a waiting pass looks at them again (and at the closing flag).
inline constexpr std::chrono::milliseconds kWaitStep{250};

// What a pass reads of the system besides its folders: the /proc tree where it finds the
// processes that write files, the clock it waits by, the wall clock that file times are
// compared with, and the conversion ledger. Tests give their own.
struct PassEnvironment {
  std::string proc_root = "/proc";
  // The conversion ledger (see ConversionLedger); empty: the pass keeps none.
  std::string ledger_path;
  std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
  std::function<std::chrono::system_clock::time_point()> wall = &std::chrono::system_clock::now;
  std::function<void(std::chrono::milliseconds)> sleep = [](std::chrono::milliseconds step) {
    std::this_thread::sleep_for(step);
  };
};

class WriteWatch {
 public:
  // Looks once at each of `paths` (the screenshots of a pass) and once at the processes.
  WriteWatch(const PassEnvironment& environment, std::vector<std::string> paths);

  // The screenshots that were quiet at that look, in order.
  std::vector<std::size_t> Quiet() const;
  bool AnyWaiting() const;

  // True when the screenshot `index` is no longer as it was when it was found quiet (it
  // was written since): it then waits again, as if just changed. A screenshot that is
  // gone, or no regular file, is for the reader to judge and counts as unchanged.
  bool ChangedSinceQuiet(std::size_t index);

  // Looks again at the waiting screenshots (and, for those unchanged for kQuietTime, at
  // the processes): those that have settled are returned in order and wait no more.
  std::vector<std::size_t> Settled();

  // The screenshots still waiting, each with why it is not taken (ending in the hint
  // that it may still be being written); none waits afterwards.
  std::vector<std::pair<std::size_t, std::string>> GiveUp();

 private:
  struct Screenshot {
    std::string path;
    bool regular = false;  // a regular file at the last look; else the reader judges it
    struct stat seen {};   // at the last look
    std::chrono::steady_clock::time_point quiet_since;
    bool waiting = false;
    bool held = false;  // open for writing at the last look at the processes
  };
  // Marks which of `indexes` some process holds open for writing.
  void LookAtWriters(const std::vector<std::size_t>& indexes);

  const PassEnvironment& environment_;
  std::vector<Screenshot> screenshots_;
};

}  // namespace kestrello
