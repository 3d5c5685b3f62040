// The game finder: the games that Steam, Lutris and Heroic have installed for this user,
// read from the launchers' own files without changing any of them.
#pragma once

#include "games/FoundGame.h"
#include "games/GameSearchPlaces.h"

namespace kestrello {

// Every installed game of every launcher below `places`: Steam's, then Lutris's, then
// Heroic's, each launcher's by name (ignoring letter case); first of all, once for each
// Steam user with screenshots, "All Steam games of <persona name>". A launcher file that cannot be
// read costs only the games it holds and is listed in `errors`; a launcher that is not
// installed is no error. Takes a fraction of a second for hundreds of games; run it off
// a window's thread all the same, since a launcher's folder may lie on a slow drive.
InstalledGames FindInstalledGames(const GameSearchPlaces& places);

}  // namespace kestrello
