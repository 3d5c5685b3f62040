/*
 * Writes each prefixed log line to standard output and to the history file under one mutex. Lines
 * from several threads therefore never interleave, and the before-line hook runs right next to its
 * line.
 */
#include "cli/CliLog.h"

#include <utility>

#include "platform/FileError.h"

namespace kestrello {

CliLog::CliLog(std::ostream& out, std::ostream& err, RegionalSettings regional,
               const std::string& history_path)
    : out_(out), err_(err), regional_(std::move(regional)) {
  if (!history_path.empty()) history_ = std::make_unique<HistoryFile>(history_path);
}

void CliLog::Log(const std::string& message) {
  const std::string line = LogPrefix(LocalTime::Now(), regional_) + message;
  std::lock_guard lock(mutex_);
  if (before_) before_();
  out_ << line << '\n' << std::flush;
  if (!history_) return;
  try {
    history_->Append(line);
    history_failed_ = false;
  } catch (const FileError& e) {
    // exchange returns the old flag, so only the first failure after a success is written to err.
    if (std::exchange(history_failed_, true)) return;
    err_ << "kestrello-convert: the history is not kept: " << e.what() << '\n' << std::flush;
  }
}

}  // namespace kestrello
