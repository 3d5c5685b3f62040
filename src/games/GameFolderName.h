// A game's title as one folder name, for the %game% of a mask: titles come from
// launchers' files and hold whatever their makers typed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrello {

// A folder name is at most this many bytes on Linux's file systems.
inline constexpr std::size_t kFolderNameMaxBytes = 255;

// `title` made safe as one folder name:
//   '/' and '\' become '_' ("AC/DC" stays readable as "AC_DC"; '\' would split the name
//     on a Windows drive or in a Proton game's view of it);
//   each run of control characters (tabs, line breaks, NUL) becomes one space;
//   leading and trailing spaces and trailing dots are trimmed;
//   a leading dot becomes '_', so the folder is neither hidden nor "." or "..";
//   the rest is cut to kFolderNameMaxBytes, never inside a UTF-8 character.
// Other bytes are kept, invalid UTF-8 too: Linux takes them. Empty when nothing is left;
// the caller names such a game.
std::string GameFolderName(std::string_view title);

}  // namespace kestrello
