// Runs what a kestrello-convert command line asks for: log lines on one stream, messages
// and the progress line on another, a flag that stops the pass between files.
#pragma once

#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include "cli/CliOptions.h"
#include "games/GameSearchPlaces.h"
#include "platform/RegionalSettings.h"

namespace kestrello {

class WatchNotifier;

inline constexpr int kExitDone = 0;
inline constexpr int kExitConversionError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitInterrupted = 130;

struct CliContext {
  CliContext(std::ostream& out_stream, std::ostream& err_stream)
      : out(out_stream), err(err_stream) {}
  std::ostream& out;  // the log lines, each with its time prefix
  std::ostream& err;  // error messages and the progress line
  bool show_progress = false;
  const volatile std::sig_atomic_t* interrupted = nullptr;  // set: stop between files
  RegionalSettings regional = RegionalSettings::English();
  // The profile file used when the command line names none.
  std::function<std::string()> default_profiles_file;
  // The conversion ledger the passes share with the window's; empty: none.
  std::string ledger_path;
  // The history file the window keeps too; empty: none.
  std::string history_path;
  // What --watch tells the desktop after an automatic pass; none: nothing.
  WatchNotifier* notifier = nullptr;
  // Where --find-games looks: the user's home and base folders.
  std::function<GameSearchPlaces()> game_search_places;
};

// Converts as the options say; returns the exit status. Errors are reported on `err`.
int RunConvert(const CliOptions& options, CliContext& context);

// Parses and runs; prints the help or a usage error. Returns the exit status.
int RunCommandLine(const std::vector<std::string>& args, CliContext& context);

}  // namespace kestrello
