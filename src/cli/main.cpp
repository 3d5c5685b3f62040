// kestrello-convert: converts game screenshots from the command line.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "cli/DesktopWatchNotifier.h"
#include "convert/ConversionLedger.h"
#include "games/GameSearchPlaces.h"
#include "platform/DataFolder.h"
#include "platform/FileError.h"
#include "platform/HistoryFile.h"
#include "platform/LargeBlocks.h"

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnSignal(int) { g_interrupted = 1; }

// The first Ctrl+C (or TERM, HUP) stops the pass after the file being converted; the
// handler then resets, so a second one ends the program at once.
void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  kestrello::ReturnLargeBlocksToTheSystem();
  InstallSignalHandlers();
  kestrello::CliContext context(std::cout, std::cerr);
  context.show_progress = ::isatty(STDERR_FILENO) == 1;
  context.interrupted = &g_interrupted;
  context.regional = kestrello::RegionalSettings::FromUserLocale();
  context.default_profiles_file = [] {
    return kestrello::DataFolder(kestrello::ExecutableFolder()) + "profiles.dat";
  };
  context.game_search_places = [] {
    return kestrello::GameSearchPlacesFor(kestrello::HomeFolder(), std::getenv("XDG_DATA_HOME"),
                                          std::getenv("XDG_CONFIG_HOME"));
  };
  try {
    context.ledger_path = kestrello::DefaultLedgerPath();
    context.history_path = kestrello::DefaultHistoryPath();
  } catch (const kestrello::FileError&) {
    // No home folder: no ledger and no history, the log on standard output only.
  }
  kestrello::DesktopWatchNotifier notifier;  // connects to the bus only when it first speaks
  context.notifier = &notifier;
  return kestrello::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), context);
}
