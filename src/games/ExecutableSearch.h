// Guesses a game's executable from its install folder, where the launcher does not record
// it: ELF programs and Windows .exe files, largest first, without the crash reporters,
// redistributables, installers, anti-cheat services and browser helpers shipped beside it.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestrello {

enum class ExecutableKind { kElf, kWindows };

// A huge folder (a Wine prefix, a whole drive linked in) is looked at only this far.
struct ExecutableSearchLimits {
  int max_depth = 6;       // folder levels below the install folder
  int max_entries = 4000;  // directory entries looked at, breadth first
  std::size_t max_results = 16;
};

// The programs below `folder`, the `preferred` kind first (Windows for a game run under
// Proton), each kind largest first. Symbolic links to files count; linked folders are not
// entered, so a link loop cannot hold the search. Unreadable folders are passed over.
std::vector<std::string> FindExecutables(const std::string& folder, ExecutableKind preferred,
                                         const ExecutableSearchLimits& limits = {});

}  // namespace kestrello
