// The rules a profile keeps before it is stored: an output format pictures are written in
// (AVIF is only read), a dir/file mask the output paths can use ('\' and '/' alike start a
// folder level, so neither may start the mask nor follow the other),
// texts that fit the profile file's fields (a longer one would be stored cut: a folder cut
// to its parent, an executable that is never seen running), and a name and an executable
// no other profile has. The editor's Save and kestrello-convert check them.
#pragma once

#include <optional>
#include <string>

#include "profiles/GameProfile.h"
#include "profiles/GamesList.h"

namespace kestrello {

enum class ProfileRule {
  kOutputFormatReadOnly,  // the output format is one that is only read
  kMaskDoubleSeparator,   // the mask holds two separators ('\' or '/') next to each other
  kMaskLeadingSeparator,  // the mask starts with a separator
  kTextTooLong,           // a text is longer in bytes than its field holds
  kNameTaken,             // another profile has the name (A-Z folded)
  kExeTaken,              // another profile has the executable (A-Z folded)
  kFieldEmpty,            // the editor's Save: a required field is empty
  kFolderNotFullPath,     // the editor's Save: a folder is not a full path
};

// The first rule a profile breaks, in words.
struct ProfileProblem {
  ProfileRule rule;
  std::string caption;  // of the editor's warning, e.g. "Profile Exists!"
  std::string message;  // the warning's text; its lines are separated by '\r'
  std::string reason;   // what is wrong, in one line for a command line
};

// The rules of the profile on its own, in this order: the output format, the mask, then
// the lengths of the name, the executable, both folders and the mask. Nothing when it
// keeps them all.
std::optional<ProfileProblem> CheckProfile(const GameProfile& profile);

// The same, then the name and the executable against every profile of `games` but `self`
// (the profile being edited), in list order: the first profile that has either decides.
std::optional<ProfileProblem> CheckProfile(const GameProfile& profile, const GamesList& games,
                                           std::optional<ProfileId> self);

}  // namespace kestrello
