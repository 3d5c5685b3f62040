/*
 * Prints one tab-separated line per found game, then names each unreadable launcher file on the
 * error stream.
 */
#include "cli/FindGamesCommand.h"

#include "cli/CliRun.h"
#include "games/GameFinder.h"

namespace kestrello {
namespace {

// Each byte below 0x20, and DEL, becomes a space; bytes of 0x80 and above pass unchanged, so
// multibyte UTF-8 names stay intact.
void AppendField(std::string& line, const std::string& text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    line += byte < 0x20 || byte == 0x7F ? ' ' : c;
  }
}

}  // namespace

std::string FoundGameLine(const FoundGame& game) {
  std::string line(LauncherName(game.launcher));
  line += '\t';
  AppendField(line, game.name);
  line += '\t';
  // Only the first executable is printed; an empty list leaves the field empty but keeps its tab,
  // so every line has four fields.
  if (!game.executables.empty()) AppendField(line, game.executables.front());
  line += '\t';
  if (!game.screenshot_folders.empty()) AppendField(line, game.screenshot_folders.front().path);
  return line;
}

int RunFindGames(const GameSearchPlaces& places, std::ostream& out, std::ostream& err) {
  const InstalledGames found = FindInstalledGames(places);
  for (const FoundGame& game : found.games) out << FoundGameLine(game) << '\n';
  out << std::flush;
  for (const GameSourceError& error : found.errors) {
    err << "kestrello-convert: " << error.file << " could not be read: " << error.reason << '\n';
  }
  return found.errors.empty() ? kExitDone : kExitConversionError;
}

}  // namespace kestrello
