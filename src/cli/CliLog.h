// The log of kestrello-convert: each line with its time prefix on standard output and in the
// history file the window keeps too, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "platform/HistoryFile.h"
#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"

namespace kestrello {

class CliLog : public LogSink {
 public:
  // `history_path` empty: the lines go to `out` only. A history file that cannot be written
  // is said once on `err`, and the lines go on to `out`.
  CliLog(std::ostream& out, std::ostream& err, RegionalSettings regional,
         const std::string& history_path);
  void Log(const std::string& message) override;
  // Runs before each line is written, under the log's lock (the progress line is cleared).
  void SetBeforeLine(std::function<void()> before) { before_ = std::move(before); }

 private:
  std::ostream& out_;
  std::ostream& err_;
  const RegionalSettings regional_;
  std::unique_ptr<HistoryFile> history_;
  bool history_failed_ = false;
  std::function<void()> before_;
  std::mutex mutex_;
};

}  // namespace kestrello
