/*
 * Checks CheckProfile's verdict on a GameProfile: the byte-length limits of its fields, the
 * separator rules for the dir/file mask, the refusal of AVIF as an output format, and name or
 * executable clashes with other profiles in a GamesList. Each table row sets only the fields under
 * test and compares the returned problem's rule, caption, reason and full message. The tests also
 * fix the order of checks: output format, then mask, then lengths, then other profiles. A single
 * problem comes back, from the earliest check that fails.
 */
#include "profiles/ProfileRules.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrello {
namespace {

// Builds a string of two-byte UTF-8 characters, so its byte length is twice the letter count.
// Cyrillic(26) is 52 bytes, over the 50 a game name holds, though it is only 26 characters.
std::string Cyrillic(int letters) {
  std::string text;
  for (int i = 0; i < letters; ++i) text += "\xD0\x96";  // two bytes each
  return text;
}

TEST(ProfileRules, LengthsAreCountedInBytes) {
  // Every field set to exactly its capacity passes, so the limits are inclusive; an empty profile
  // passes too.
  const std::string fits255(255, 'x');
  GameProfile fits;
  fits.GameName = std::string(50, 'n');
  fits.ExeFile = fits.InputFolder = fits.OutputFolder = fits255;
  fits.DirMask = std::string(75, 'm');
  EXPECT_FALSE(CheckProfile(fits));
  EXPECT_FALSE(CheckProfile(GameProfile{}));

  const std::string none;
  const struct {
    std::string name, exe, input, output, mask;
    const char* field;
    std::size_t length, capacity;
  } rows[] = {
      {Cyrillic(26), none, none, none, none, "game name", 52, 50},
      {none, "/games/" + Cyrillic(175) + "/Game.exe", none, none, none, "game's executable", 366,
       255},
      {none, none, Cyrillic(128), none, none, "game screenshots folder", 256, 255},
      {none, none, none, Cyrillic(175), none, "converted screenshots folder", 350, 255},
      {none, none, none, none, std::string(76, 'm'), "dir/file mask", 76, 75},
      // The first field that does not fit is the one named.
      {std::string(51, 'n'), none, none, std::string(256, 'o'), none, "game name", 51, 50},
  };
  // Each row puts one field over its limit. The executable's 366 bytes are 7 for "/games/", 350
  // for the letters and 9 for "/Game.exe".
  for (const auto& row : rows) {
    GameProfile p;
    p.GameName = row.name;
    p.ExeFile = row.exe;
    p.InputFolder = row.input;
    p.OutputFolder = row.output;
    p.DirMask = row.mask;
    const auto problem = CheckProfile(p);
    ASSERT_TRUE(problem) << row.field;
    // The reason gives the field's byte count and its capacity. The message adds a carriage-return
    // line saying the profile can not be saved.
    const std::string reason =
        "The " + std::string(row.field) + " is " + std::to_string(row.length) +
        " bytes long; a profile holds at most " + std::to_string(row.capacity) + " bytes.";
    EXPECT_EQ(problem->rule, ProfileRule::kTextTooLong);
    EXPECT_EQ(problem->caption, "Text too long!");
    EXPECT_EQ(problem->reason, reason);
    EXPECT_EQ(problem->message, reason + "\rThe profile can not be saved!");
  }
}

TEST(ProfileRules, MaskWithoutLeadingOrDoubledSeparator) {
  const std::string first = "Can not save the profile due to an error in the dir/file mask!\r";
  const std::string last = ",\rplease correct the problem before saving the profile.";
  const std::string doubled =
      "The dir/file mask can not contain two backslashes (\\) next to each other";
  const std::string doubled_mixed =
      "The dir/file mask can not contain two folder separators (\\ or /) next to each other";
  const std::string leading = "The dir/file mask can not start with a backslash (\\)";
  const std::string leading_slash = "The dir/file mask can not start with a slash (/)";
  const struct {
    const char* mask;
    const std::string* reason;  // nullptr: kept
  } rows[] = {
      {"%yyyy%\\%mm%\\", nullptr},
      {"a\\b\\", nullptr},
      {"%yyyy%/%mm%/", nullptr},  // '/' starts a folder level as '\\' does
      {"a/b\\c/", nullptr},
      {"shots\\\\png", &doubled},
      {"\\\\shots", &doubled},  // doubled is checked first
      {"shots//png", &doubled_mixed},
      {"shots\\/png", &doubled_mixed},
      {"a/\\b\\\\c", &doubled_mixed},  // the first pair names the problem
      {"//shots", &doubled_mixed},
      {"\\shots", &leading},
      {"\\", &leading},
      {"/shots", &leading_slash},
      {"/", &leading_slash},
  };
  // Both '/' and '\\' count as separators, and a doubled pair is checked before a leading one, so
  // "\\\\shots" reports the doubled rule. The wording says backslashes only when both characters
  // of the first adjacent pair are '\\', and folder separators once either is '/'.
  for (const auto& row : rows) {
    GameProfile p;
    p.DirMask = row.mask;
    const auto problem = CheckProfile(p);
    if (!row.reason) {
      EXPECT_FALSE(problem) << row.mask;
      continue;
    }
    ASSERT_TRUE(problem) << row.mask;
    // Both doubled wordings share one rule; only the reason text differs.
    const bool is_doubled = row.reason == &doubled || row.reason == &doubled_mixed;
    EXPECT_EQ(problem->rule,
              is_doubled ? ProfileRule::kMaskDoubleSeparator : ProfileRule::kMaskLeadingSeparator)
        << row.mask;
    EXPECT_EQ(problem->caption, "Error in file/dir mask!");
    EXPECT_EQ(problem->reason, *row.reason) << row.mask;
    EXPECT_EQ(problem->message, first + *row.reason + last);
  }
  // Before the lengths.
  GameProfile both;
  // The 60-byte name is over its 50-byte limit, yet the mask's leading backslash is what gets
  // reported, so mask rules run before lengths.
  both.GameName = std::string(60, 'n');
  both.DirMask = "\\x";
  EXPECT_EQ(CheckProfile(both)->rule, ProfileRule::kMaskLeadingSeparator);
}

TEST(ProfileRules, AvifIsReadButNeverTheOutput) {
  const std::string reason =
      "AVIF pictures are read but not written: choose another format to convert the "
      "screenshots to.";
  GameProfile p;
  p.OutputFormat = PictureFormat::kAvif;
  // This mask alone would fail the leading-separator rule, so getting kOutputFormatReadOnly shows
  // the format is checked first.
  p.DirMask = "\\shots";  // the format is checked first
  const auto problem = CheckProfile(p);
  ASSERT_TRUE(problem);
  EXPECT_EQ(problem->rule, ProfileRule::kOutputFormatReadOnly);
  EXPECT_EQ(problem->caption, "Format can not be written!");
  EXPECT_EQ(problem->reason, reason);
  EXPECT_EQ(problem->message, reason + "\rThe profile can not be saved!");

  // AVIF is accepted as the input format; only its use as output is refused.
  for (const PictureFormat out : {PictureFormat::kWebp, PictureFormat::kPng, PictureFormat{9}}) {
    GameProfile kept;
    kept.InputFormat = PictureFormat::kAvif;
    kept.OutputFormat = out;
    EXPECT_FALSE(CheckProfile(kept)) << int(out);
  }
}

TEST(ProfileRules, NameAndExecutableOfAnotherProfile) {
  GamesList games;
  auto add = [&](const char* name, const char* exe) {
    GameProfile p;
    p.GameName = name;
    p.ExeFile = exe;
    return games.Add(p);
  };
  // Alpha holds quake.exe and Quake holds other.exe, so one row's name and executable can match
  // different profiles.
  const ProfileId alpha = add("Alpha", "/games/quake.exe");
  const ProfileId quake = add("Quake", "/games/other.exe");
  add("\xC3\x89mile", "/games/emile.exe");

  const struct {
    const char* name;
    const char* exe;
    std::optional<ProfileId> self;
    std::optional<ProfileRule> rule;
  } rows[] = {
      {"New", "/new.exe", std::nullopt, std::nullopt},
      {"QUAKE", "/new.exe", std::nullopt, ProfileRule::kNameTaken},  // A-Z folded
      {"Doom", "/GAMES/Other.EXE", std::nullopt, ProfileRule::kExeTaken},
      // The first profile with either decides: Alpha has the executable.
      {"Quake", "/games/QUAKE.EXE", std::nullopt, ProfileRule::kExeTaken},
      {"\xC3\xA9mile", "/new.exe", std::nullopt, std::nullopt},  // only A-Z fold
      {"Quake", "/games/other.exe", quake, std::nullopt},        // itself, edited
      {"alpha", "/games/other.exe", quake, ProfileRule::kNameTaken},
      {"Alpha", "/GAMES/quake.exe", alpha, std::nullopt},
  };
  // self names the profile being edited, which the comparison skips, so resaving Quake unchanged
  // passes while renaming it to "alpha" still clashes with Alpha. Names fold only ASCII A-Z and
  // executables compare ignoring ASCII case. When the name and the executable match different
  // profiles, the earlier profile in the list decides.
  for (const auto& row : rows) {
    GameProfile p;
    p.GameName = row.name;
    p.ExeFile = row.exe;
    const auto problem = CheckProfile(p, games, row.self);
    ASSERT_EQ(problem.has_value(), row.rule.has_value()) << row.name << " " << row.exe;
    if (problem) {
      EXPECT_EQ(problem->rule, *row.rule) << row.name << " " << row.exe;
    }
  }

  GameProfile p;
  p.GameName = "QUAKE";
  p.ExeFile = "/new.exe";
  // With no self, the name-clash text quotes the name as typed, and reason is the message's first
  // line.
  auto problem = CheckProfile(p, games, std::nullopt);
  EXPECT_EQ(problem->caption, "Profile Exists!");
  EXPECT_EQ(problem->message,
            "There already exists a profile with the name: \"QUAKE\"\r"
            "The profile can not be saved! Please use a diffrent profile name.");
  EXPECT_EQ(problem->reason, "There already exists a profile with the name: \"QUAKE\"");
  p.GameName = "Doom";
  p.ExeFile = "/GAMES/Other.EXE";
  // The executable-clash text puts the quoted path on its own line, between carriage returns.
  problem = CheckProfile(p, games, std::nullopt);
  EXPECT_EQ(problem->caption, "Exename Exists!");
  EXPECT_EQ(problem->message,
            "There already exists a profile with the exe file:\r\"/GAMES/Other.EXE\"\r"
            "The profile can not be saved!");
  // The profile's own rules come first.
  p.DirMask = "\\x";
  // The leading-backslash mask wins over the executable clash, so the profile's own rules run
  // before the list is consulted.
  EXPECT_EQ(CheckProfile(p, games, std::nullopt)->rule, ProfileRule::kMaskLeadingSeparator);
}

}  // namespace
}  // namespace kestrello
