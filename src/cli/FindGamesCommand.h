// kestrello-convert --find-games: the installed games, one tab-separated line each, for
// scripts and for choosing a profile's executable and screenshot folder by hand.
#pragma once

#include <ostream>
#include <string>

#include "games/FoundGame.h"
#include "games/GameSearchPlaces.h"

namespace kestrello {

// "launcher<TAB>name<TAB>executable<TAB>screenshot folder": the best executable and the
// best screenshot folder, each empty when none is known. Tabs, line breaks and other
// control characters inside a field become spaces, so every game stays one line.
std::string FoundGameLine(const FoundGame& game);

// Prints every game found below `places` on `out` and each launcher file that could not be
// read on `err`. Returns 0, or 1 when a file could not be read.
int RunFindGames(const GameSearchPlaces& places, std::ostream& out, std::ostream& err);

}  // namespace kestrello
