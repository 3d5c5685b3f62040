/*
 * Gathers the games of all three launchers into one InstalledGames and orders it for display. Each
 * Find*Games call appends its games and errors to the same result: Steam, then Lutris, then
 * Heroic.
 */
#include "games/GameFinder.h"

#include <algorithm>
#include <string_view>

#include "games/HeroicGames.h"
#include "games/LutrisGames.h"
#include "games/SteamGames.h"
#include "platform/AsciiCase.h"

namespace kestrello {
namespace {

// Compares byte by byte with ASCII letters folded and bytes taken as unsigned: "apex" sorts before
// "Zelda", and non-ASCII bytes sort after ASCII.
bool NameBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(FoldAsciiCase(x)) <
           static_cast<unsigned char>(FoldAsciiCase(y));
  });
}

}  // namespace

std::string_view LauncherName(Launcher launcher) {
  switch (launcher) {
    case Launcher::kSteam: return "steam";
    case Launcher::kLutris: return "lutris";
    case Launcher::kHeroic: return "heroic";
  }
  return "unknown";
}

InstalledGames FindInstalledGames(const GameSearchPlaces& places) {
  InstalledGames found;
  FindSteamGames(places, found);
  FindLutrisGames(places, found);
  FindHeroicGames(places, found);
  // A stable sort, so equal names keep their launcher's order. Within each launcher, the
  // every-Steam-game entries come first.
  std::stable_sort(found.games.begin(), found.games.end(),
                   [](const FoundGame& a, const FoundGame& b) {
                     if (a.launcher != b.launcher) return a.launcher < b.launcher;
                     if (a.every_steam_game != b.every_steam_game) return a.every_steam_game;
                     return NameBefore(a.name, b.name);
                   });
  return found;
}

}  // namespace kestrello
