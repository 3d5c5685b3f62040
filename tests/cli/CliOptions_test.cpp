/*
 * Checks that ParseCommandLine turns an argument list into CliOptions: the mode, folders, formats,
 * quality, resize, mask and flags of a folder profile, or a stored profile, all profiles, the game
 * search, watching or help. Refused command lines must throw CliUsageError, and the profile
 * record's byte limits and the editor's mask rules must produce exact messages. HelpText is
 * searched for the options it has to name.
 */
#include "cli/CliOptions.h"

#include <gtest/gtest.h>

#include "profiles/GameProfile.h"

namespace kestrello {
namespace {

TEST(CliOptionsTest, FolderProfileFromOptions) {
  // Long and short forms are mixed and "--from=PNG" carries its value after '='; format names are
  // matched without regard to case ("jpeg" gives kJpg), and the size's X may be a capital.
  CliOptions o = ParseCommandLine({"--input", "/in", "-o", "/out", "--from=PNG", "-t", "jpeg", "-q",
                                   "90", "--resize", "1280X720", "-m", "%yyyy%\\", "-n", "Doom",
                                   "-k", "--no-progress"});
  EXPECT_EQ(o.mode, CliOptions::Mode::kFolder);
  EXPECT_EQ(o.input_folder, "/in");
  EXPECT_EQ(o.output_folder, "/out");
  EXPECT_EQ(o.input_format, PictureFormat::kPng);
  EXPECT_EQ(o.output_format, PictureFormat::kJpg);
  EXPECT_EQ(o.quality, 90);
  EXPECT_TRUE(o.resize);
  EXPECT_EQ(o.resize_width, 1280);
  EXPECT_EQ(o.resize_height, 720);
  // Giving -m is enough to set use_mask; there is no separate flag for it.
  EXPECT_TRUE(o.use_mask);
  EXPECT_EQ(o.mask, "%yyyy%\\");
  EXPECT_EQ(o.name, "Doom");
  EXPECT_TRUE(o.keep);
  // --no-progress clears progress, which otherwise stays set.
  EXPECT_FALSE(o.progress);
}

TEST(CliOptionsTest, WebpBothWaysAvifIn) {
  const struct {
    const char* from;
    const char* to;
    PictureFormat input, output;
  } rows[] = {
      {"webp", "png", PictureFormat::kWebp, PictureFormat::kPng},
      {"AVIF", "WebP", PictureFormat::kAvif, PictureFormat::kWebp},
  };
  // WebP is accepted as input and as output, AVIF as input; the mixed-case "AVIF" and "WebP" rows
  // show that case is ignored.
  for (const auto& row : rows) {
    const CliOptions o =
        ParseCommandLine({"-i", "/in", "-o", "/out", "-f", row.from, "-t", row.to});
    EXPECT_EQ(o.input_format, row.input) << row.from;
    EXPECT_EQ(o.output_format, row.output) << row.to;
  }
}

TEST(CliOptionsTest, StoredProfilesAndHelp) {
  // --profile selects a stored profile by name, and --profiles names the file that holds it.
  CliOptions one = ParseCommandLine({"--profile", "Half-Life 2", "--profiles", "p.dat"});
  EXPECT_EQ(one.mode, CliOptions::Mode::kProfile);
  EXPECT_EQ(one.profile_name, "Half-Life 2");
  EXPECT_EQ(one.profiles_file, "p.dat");
  EXPECT_EQ(ParseCommandLine({"-a"}).mode, CliOptions::Mode::kAll);
  // --help wins even when it follows another mode.
  EXPECT_EQ(ParseCommandLine({"--all", "--help"}).mode, CliOptions::Mode::kHelp);
  EXPECT_NE(HelpText().find("--resize WxH"), std::string::npos);
  EXPECT_EQ(ParseCommandLine({"--find-games"}).mode, CliOptions::Mode::kFindGames);
  EXPECT_NE(HelpText().find("--find-games"), std::string::npos);
  // Unlike --find-games, --watch accepts --profiles and --jobs.
  const CliOptions watch = ParseCommandLine({"--watch", "--profiles", "p.dat", "-j", "2"});
  EXPECT_EQ(watch.mode, CliOptions::Mode::kWatch);
  EXPECT_EQ(watch.profiles_file, "p.dat");
  EXPECT_NE(HelpText().find("--watch"), std::string::npos);
}

TEST(CliOptionsTest, RefusedCommandLines) {
  // Each row has to be refused: no arguments, an unknown option, an option without its value, two
  // modes at once, a folder profile without its output, a quality outside 1..100 or not a number,
  // an unknown output format, a size without a height or with a zero, and a stored-profile option,
  // a value after '=' or a folder option given alongside a mode that does not take it.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"--bogus"},
      {"--profile"},
      {"--profile", "A", "--all"},
      {"--input", "/in"},  // no output folder
      {"--input", "/in", "-o", "/out", "-q", "0"},
      {"--input", "/in", "-o", "/out", "-q", "101"},
      {"--input", "/in", "-o", "/out", "-q", "8x"},
      {"--input", "/in", "-o", "/out", "-t", "gif"},
      {"--input", "/in", "-o", "/out", "-r", "1280"},
      {"--input", "/in", "-o", "/out", "-r", "0x720"},
      {"--input", "/in", "-o", "/out", "--profiles", "p.dat"},
      {"--all", "--to", "png"},  // options of a folder profile with a stored one
      {"--all=yes"},
      {"--find-games", "--all"},
      {"--find-games=steam"},
      {"--find-games", "--profiles", "p.dat"},
      {"--find-games", "--jobs", "2"},
      {"--find-games", "-k"},
      {"--watch", "--all"},
      {"--watch=yes"},
      {"--watch", "-o", "/out"},  // options of a folder profile with the stored ones
  };
  for (const auto& args : rows) {
    std::string line;
    // The joined arguments name the row that failed to throw, since the rows are otherwise
    // anonymous in the output.
    for (const auto& a : args) line += a + " ";
    EXPECT_THROW(ParseCommandLine(args), CliUsageError) << line;
  }
}

// The profile rules: texts longer than the profile record holds are refused with the field
// and both lengths, texts that just fit pass; a mask the editor refuses is refused.
TEST(CliOptionsTest, TheProfileRulesApply) {
  // 255, 50 and 75 bytes are exactly what the record holds for folders, name and mask, so these
  // must pass; one byte more is refused below.
  const std::string folder255(255, 'f');
  EXPECT_NO_THROW(ParseCommandLine(
      {"-i", folder255, "-o", folder255, "-n", std::string(50, 'n'), "-m", std::string(75, 'm')}));
  const struct {
    std::vector<std::string> args;
    const char* message;
  } rows[] = {
      {{"-i", folder255 + "/", "-o", "/out"},
       "The game screenshots folder is 256 bytes long; a profile holds at most 255 bytes."},
      {{"-i", "/in", "-o", std::string(300, 'o')},
       "The converted screenshots folder is 300 bytes long; a profile holds at most 255 bytes."},
      {{"-i", "/in", "-o", "/out", "-n", std::string(51, 'n')},
       "The game name is 51 bytes long; a profile holds at most 50 bytes."},
      {{"-i", "/in", "-o", "/out", "-m", std::string(76, 'm')},
       "The dir/file mask is 76 bytes long; a profile holds at most 75 bytes."},
      // Masks the editor refuses.
      {{"-i", "/in", "-o", "/out", "-m", "%yyyy%\\\\%mm%"},
       "The dir/file mask can not contain two backslashes (\\) next to each other"},
      {{"-i", "/in", "-o", "/out", "-m", "\\%yyyy%"},
       "The dir/file mask can not start with a backslash (\\)"},
      // AVIF is read only.
      {{"-i", "/in", "-o", "/out", "--from", "webp", "--to", "AVIF"},
       "AVIF pictures are read but not written: choose another format to convert the "
       "screenshots to."},
  };
  for (const auto& row : rows) {
    try {
      ParseCommandLine(row.args);
      // ADD_FAILURE does not stop the test, so the remaining rows are still checked.
      ADD_FAILURE() << "no error for " << row.message;
    } catch (const CliUsageError& e) {
      // The whole message is compared, field name and both lengths included.
      EXPECT_STREQ(e.what(), row.message);
    }
  }
}

}  // namespace
}  // namespace kestrello
