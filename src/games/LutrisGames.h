// Lutris's installed games: its SQLite database pga.db (read only, never locked) and each
// game's YAML configuration in games/, for the native install and the Flatpak.
#pragma once

#include <string>
#include <string_view>

#include "games/FoundGame.h"
#include "games/GameSearchPlaces.h"

namespace kestrello {

void FindLutrisGames(const GameSearchPlaces& places, InstalledGames& out);

// What a game's YAML configuration says: game: exe: and game: prefix:, as written.
struct LutrisGameConfig {
  std::string exe;
  std::string prefix;
};

// Throws LauncherFileError naming `file` for text that is not YAML or whose game: section
// is not a map.
LutrisGameConfig ReadLutrisGameConfig(std::string_view text, const std::string& file);

// The SQLite URI that opens `path` read-only and immutable: no lock is taken and no journal
// or WAL file is made or replayed, so a running Lutris is neither blocked nor changed.
std::string ImmutableSqliteUri(std::string_view path);

}  // namespace kestrello
