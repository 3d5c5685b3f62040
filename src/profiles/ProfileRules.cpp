/*
 * Checks a profile against the rules for storing it and returns the first broken rule as a
 * ProfileProblem, which holds a caption, a warning with lines separated by '\r', and a one-line
 * reason. The one-argument CheckProfile looks at the profile alone. The three-argument one runs it
 * first and only then compares the name and executable with the list, so a format, mask or length
 * problem is reported before a duplicate.
 */
#include "profiles/ProfileRules.h"

#include <cstddef>
#include <string_view>

#include "platform/AsciiCase.h"

namespace kestrello {
namespace {

// Every mask problem shares one caption and wraps its reason in the same two warning lines.
ProfileProblem MaskProblem(ProfileRule rule, const std::string& reason) {
  return {rule, "Error in file/dir mask!",
          "Can not save the profile due to an error in the dir/file mask!\r" + reason +
              ",\rplease correct the problem before saving the profile.",
          reason};
}

// Counts bytes, not characters: a name of 30 two-byte characters is 60 bytes long.
std::optional<ProfileProblem> CheckLength(std::string_view text, std::size_t capacity,
                                          const char* field) {
  if (text.size() <= capacity) return std::nullopt;
  const std::string reason = std::string("The ") + field + " is " + std::to_string(text.size()) +
                             " bytes long; a profile holds at most " + std::to_string(capacity) +
                             " bytes.";
  return ProfileProblem{ProfileRule::kTextTooLong, "Text too long!",
                        reason + "\rThe profile can not be saved!", reason};
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Each separator starts a folder level: two in a row would make a folder without a name,
// a leading one a path from the root of the drive.
std::optional<ProfileProblem> CheckMaskSeparators(std::string_view mask) {
  // Every adjacent pair is checked before the first character, so "\/a" is reported as a double
  // separator, not a leading one. The backslash wording is used only when both characters are '\';
  // "a/\b" gets the general wording.
  for (std::size_t i = 1; i < mask.size(); ++i) {
    if (!IsSeparator(mask[i - 1]) || !IsSeparator(mask[i])) continue;
    return MaskProblem(
        ProfileRule::kMaskDoubleSeparator,
        mask[i - 1] == '\\' && mask[i] == '\\'
            ? "The dir/file mask can not contain two backslashes (\\) next to each other"
            : "The dir/file mask can not contain two folder separators (\\ or /) next to each "
              "other");
  }
  // An empty mask passes both checks.
  if (!mask.empty() && IsSeparator(mask.front())) {
    return MaskProblem(ProfileRule::kMaskLeadingSeparator,
                       mask.front() == '\\'
                           ? "The dir/file mask can not start with a backslash (\\)"
                           : "The dir/file mask can not start with a slash (/)");
  }
  return std::nullopt;
}

}  // namespace

std::optional<ProfileProblem> CheckProfile(const GameProfile& profile) {
  // A format whose name is empty skips the writability test. A named format that is only read
  // stops the check here, before the mask is looked at.
  const std::string_view output = FormatName(profile.OutputFormat);
  if (!output.empty() && !FormatWritable(profile.OutputFormat)) {
    const std::string reason = std::string(output) +
                               " pictures are read but not written: choose another format "
                               "to convert the screenshots to.";
    return ProfileProblem{ProfileRule::kOutputFormatReadOnly, "Format can not be written!",
                          reason + "\rThe profile can not be saved!", reason};
  }
  if (auto problem = CheckMaskSeparators(profile.DirMask)) return problem;
  // The entries refer to the profile's own strings and are checked in array order, so the first
  // field over its capacity is the one reported.
  struct Field {
    const std::string& text;
    std::size_t capacity;
    const char* name;
  };
  const Field fields[] = {
      {profile.GameName, kGameNameCapacity, "game name"},
      {profile.ExeFile, kPathCapacity, "game's executable"},
      {profile.InputFolder, kPathCapacity, "game screenshots folder"},
      {profile.OutputFolder, kPathCapacity, "converted screenshots folder"},
      {profile.DirMask, kDirMaskCapacity, "dir/file mask"},
  };
  for (const Field& field : fields) {
    if (auto problem = CheckLength(field.text, field.capacity, field.name)) return problem;
  }
  return std::nullopt;
}

std::optional<ProfileProblem> CheckProfile(const GameProfile& profile, const GamesList& games,
                                           std::optional<ProfileId> self) {
  if (auto problem = CheckProfile(profile)) return problem;
  // Folds only A-Z, as the duplicate check always has.
  const std::string name = FoldAsciiCase(profile.GameName);
  // Both sides are folded: this profile's texts once here, and each listed profile's texts inside
  // the loop.
  const std::string exe = FoldAsciiCase(profile.ExeFile);
  // Each listed profile is compared by name before executable, so the earlier profile decides. If
  // profile 2 shares the executable and profile 5 shares the name, kExeTaken is returned.
  for (int i = 0; i < games.Count(); ++i) {
    // With `self` empty, no id equals it, so in add mode every profile is compared.
    if (games.IdAt(i) == self) continue;
    const GameProfile& other = games.At(i);
    if (FoldAsciiCase(other.GameName) == name) {
      const std::string reason =
          "There already exists a profile with the name: \"" + profile.GameName + "\"";
      return ProfileProblem{
          ProfileRule::kNameTaken, "Profile Exists!",
          reason + "\rThe profile can not be saved! Please use a diffrent profile name.", reason};
    }
    if (FoldAsciiCase(other.ExeFile) == exe) {
      return ProfileProblem{
          ProfileRule::kExeTaken, "Exename Exists!",
          "There already exists a profile with the exe file:\r\"" + profile.ExeFile +
              "\"\rThe profile can not be saved!",
          "There already exists a profile with the exe file: \"" + profile.ExeFile + "\""};
    }
  }
  return std::nullopt;
}

}  // namespace kestrello
