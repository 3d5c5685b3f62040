// The conversion pass over one profile's screenshots, and the host it reports to: log
// lines, the closing flag read between files, the buttons to enable and progress.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/LogSink.h"
#include "platform/RegionalSettings.h"
#include "profiles/GamesList.h"

namespace kestrello {

class ConversionHost : public LogSink {
 public:
  // Log(message) gets the message without the time prefix.
  virtual bool Closing() const = 0;
  // Enables all four buttons of the main window (edit, delete, convert, convert all).
  virtual void EnableButtons() = 0;
  // Called before each entry: its file name, entries done so far and the total.
  virtual void Progress(const std::string& file, int done, int total) {
    (void)file, (void)done, (void)total;
  }
};

// A pass that ended at one of its entries; the text names the file that failed.
class ConversionError : public std::runtime_error {
 public:
  ConversionError(const std::string& file, const std::string& reason);
  const std::string& File() const noexcept { return file_; }
  const std::string& Reason() const noexcept { return reason_; }

 private:
  std::string file_;
  std::string reason_;
};

// Runs the pass for profile `index`, then its closing steps: clears Converting, logs
// "Game <name>: converting ended." and enables the buttons. The entries are the matching
// names of the input folder when the pass starts (case-free extension match; hidden files
// and sub-folders too), in byte order. Each picture is written to a temporary file, flushed
// and renamed over its target, and keeps the screenshot's modification time; the screenshot
// is deleted (where the pair of formats has a delete step and KeepOriginal is clear) only
// after that. An error ends the pass at its entry; the closing steps still run, then
// ConversionError is thrown.
void ConvertProfile(TGamesList& games, int index, ConversionHost& host,
                    const RegionalSettings& regional);

// "Game <name>: manual converting starts."
std::string ManualStartLine(std::string_view game_name);

}  // namespace kestrello
