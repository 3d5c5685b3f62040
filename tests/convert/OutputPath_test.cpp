/*
 * Tests for turning a screenshot into an output path: case-insensitive replacement, expansion of
 * folder masks with date, time and name tokens against the fixed regional settings, and joining
 * the output folder, expanded mask and source name with a new extension. They also cover how a
 * file time becomes a stamp and how ForceOutputDir makes nested folders and logs when it cannot.
 * ComposeOutputDir feeds OutputFileName, and ForceOutputDir takes the same kind of
 * backslash-joined path.
 */
#include "convert/OutputPath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ConvertTest_support.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

// 5 March 2006 (a Sunday), 21:07:42.
LocalTime March5th2006() {
  // Month is 1-based and DayOfWeek 0 is Sunday, so %Month% gives "Marzo" (LongMonthNames index 2)
  // and %Day% gives "Domingo" (LongDayNames index 0).
  LocalTime t;
  t.Year = 2006, t.Month = 3, t.Day = 5, t.Hour = 21, t.Minute = 7, t.Second = 42;
  t.DayOfWeek = 0;
  return t;
}

TEST(ReplaceAllNoCaseTest, Table) {
  struct Row {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  // Matches are found left to right without overlap ("xxx" with "xx" gives "Rx"), and an empty
  // pattern changes nothing. Folding goes beyond ASCII, but ß matches only itself, not SS.
  const Row rows[] = {
      {"aXbxc", "x", "--", "a--b--c"},
      {"xxx", "xx", "R", "Rx"},
      {"abc", "", "R", "abc"},
      {"", "a", "R", ""},
      {"%DD%-%Dd%-%dd%", "%dd%", "05", "05-05-05"},
      {"a%dd%b", "%dd%", "%dd%", "a%dd%b"},  // replaced text is not scanned again
      {"KeepCase x", "X", "y", "KeepCase y"},
      {"Écran écran", "ÉCRAN", "S", "S S"},  // accented letters fold both ways
      {"Ärger", "ä", "A", "Arger"},
      {"straße STRASSE", "ß", "ss", "strasse STRASSE"},
      {"Łódź", "ŁÓDŹ", "L", "L"},
      {"\xff\xfe-x", "\xff\xfe", "B", "B-x"},  // invalid UTF-8 compares as itself
      {"\xc3x", "\xc3", "B", "Bx"},
      {"é", "\xc3", "B", "é"},  // a lone lead byte never matches inside a character
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ReplaceAllNoCase(r.text, r.pattern, r.replacement), r.expected)
        << r.text << " / " << r.pattern;
  }
}

TEST(ExpandDirMaskTest, TokensInAnyCaseAndOrder) {
  RegionalSettings regional = TestRegional();
  struct Row {
    const char* mask;
    const char* profile;
    const char* expected;
  };
  // %game% makes the profile's name a single folder name ("AC/DC" becomes "AC_DC", a leading "."
  // becomes "_"), while %profile% inserts it unchanged. Unknown tokens and lone percent signs stay
  // as written.
  const Row rows[] = {
      {"%yyyy%\\%mm%\\", "Doom", "2006\\03\\"},
      {"%YYYY%\\%Month%\\", "Doom", "2006\\Marzo\\"},
      {"%Day% %DD%.%MM%", "Doom", "Domingo 05.03"},
      {"%hh%%nn%%ss%_", "Doom", "210742_"},
      {"%profile%\\%dd%-%mm%-%yyyy%_", "Doom", "Doom\\05-03-2006_"},
      {"%profile%", "My %dd% game", "My %dd% game"},  // the name is inserted last
      {"%x% 100% %d%", "Doom", "%x% 100% %d%"},
      {"%GAME%\\%yyyy%_", "AC/DC", "AC_DC\\2006_"},  // the profile's name as one folder
      {"%game%", ".hidden %game%", "_hidden %game%"},
      // A slash starts a folder level as a backslash does, and is written as one; a name
      // put in keeps its own.
      {"%yyyy%/%mm%/", "Doom", "2006\\03\\"},
      {"%profile%/%dd%\\x", "AC/DC", "AC/DC\\05\\x"},
  };
  // The last call passes a fifth argument that %game% uses in place of the profile name "All"; its
  // "%dd%" stays literal.
  for (const Row& r : rows) {
    EXPECT_EQ(ExpandDirMask(r.mask, March5th2006(), r.profile, regional), r.expected) << r.mask;
  }
  // A screenshot's own game, already one folder name, and never expanded again.
  EXPECT_EQ(ExpandDirMask("%game%\\%dd%", March5th2006(), "All", regional, "Day %dd%"),
            "Day %dd%\\05");
}

TEST(OutputPathTest, ComposedFilePaths) {
  RegionalSettings regional = TestRegional();
  struct Row {
    const char* output_folder;
    bool use_mask;
    const char* mask;
    const char* source;
    const char* extension;
    const char* expected;
  };
  // With use_mask false the mask is ignored and tokens in the output folder stay literal. The join
  // always adds a backslash, even after "C:\\", giving a doubled one. Only the text after the last
  // dot is replaced, and a name without a dot just gains the extension.
  const Row rows[] = {
      {"D:\\Out", false, "%yyyy%\\", "shot0001.jpg", ".png", "D:\\Out\\shot0001.png"},
      {"D:\\Out", true, "%yyyy%\\%mm%\\", "shot0001.jpg", ".png",
       "D:\\Out\\2006\\03\\shot0001.png"},
      {"D:\\Out", true, "%profile%\\%dd%-%mm%-%yyyy%_", "shot0001.jpg", ".png",
       "D:\\Out\\Doom\\05-03-2006_shot0001.png"},
      {"D:\\Out", true, "%hh%%nn%%ss%_", "shot0001.jpg", ".png", "D:\\Out\\210742_shot0001.png"},
      {"D:\\Out", true, "", "shot0001.jpg", ".png", "D:\\Out\\shot0001.png"},
      {"C:\\", false, "", "shot0001.jpg", ".png", "C:\\\\shot0001.png"},
      {"D:\\Out\\%yyyy%", true, "", "s.jpg", ".png", "D:\\Out\\2006\\s.png"},
      {"D:\\Out\\%yyyy%", false, "", "s.jpg", ".png", "D:\\Out\\%yyyy%\\s.png"},
      {"/out", true, "shots\\%nn%", "s.jpg", ".png", "/out\\shots\\07s.png"},
      // The mask's slashes become backslashes; the output folder's stay as they are.
      {"/out/pics", true, "%yyyy%/%mm%/", "s.jpg", ".png", "/out/pics\\2006\\03\\s.png"},
      {"/out/%yyyy%", true, "%mm%/%profile%_", "s.jpg", ".png", "/out/2006\\03\\Doom_s.png"},
      {"/out/%yyyy%", false, "%mm%/", "s.jpg", ".png", "/out/%yyyy%\\s.png"},
      {"/out", false, "", "a.b.png", ".tga", "/out\\a.b.tga"},
      {"/out", false, "", "SHOT.PNG", ".tga", "/out\\SHOT.tga"},
      {"/out", false, "", "noext", ".bmp", "/out\\noext.bmp"},
      {"/out", false, "", ".hidden.png", ".jpg", "/out\\.hidden.jpg"},
  };
  for (const Row& r : rows) {
    GameProfile p =
        TestProfile("Doom", PictureFormat::kJpg, PictureFormat::kPng, "/in", r.output_folder);
    p.UseDirMask = r.use_mask;
    p.DirMask = r.mask;
    // For example, "D:\\Out" with mask "%yyyy%\\%mm%\\" gives "D:\\Out\\2006\\03\\", and
    // OutputFileName then appends "shot0001" plus ".png".
    std::string dir = ComposeOutputDir(p, March5th2006(), regional);
    EXPECT_EQ(OutputFileName(dir, r.source, r.extension), r.expected) << r.mask;
  }
}

TEST(OutputPathTest, StampRoundsSecondsDownToEven) {
  // tm_year counts from 1900 and tm_mon from 0, so this is March 2006; tm_isdst -1 lets mktime
  // choose daylight saving.
  std::tm tm{};
  tm.tm_year = 106, tm.tm_mon = 2, tm.tm_mday = 5, tm.tm_hour = 21, tm.tm_min = 7;
  tm.tm_sec = 43, tm.tm_isdst = -1;
  LocalTime stamp = ScreenshotStamp(std::mktime(&tm));
  // 43 seconds becomes 42, and the minute stays 7, so rounding down never carries into it.
  EXPECT_EQ(stamp.Second, 42);
  EXPECT_EQ(stamp.Minute, 7);
  EXPECT_EQ(ExpandDirMask("%ss%", stamp, "", TestRegional()), "42");
}

// RecordingLog keeps each logged line so tests can check that success logs nothing.
class ForceOutputDirTest : public ::testing::Test {
 protected:
  TempDir temp_;
  RecordingLog log_;
};

TEST_F(ForceOutputDirTest, CreatesNestedFoldersButNotTheFilePrefix) {
  std::string root = temp_.Path();
  // The text after the last backslash is a file-name prefix, so only 2006 and 03 are made.
  EXPECT_TRUE(ForceOutputDir(root + "\\2006\\03\\prefix_", log_));
  EXPECT_TRUE(fs::is_directory(root + "/2006/03"));
  EXPECT_FALSE(fs::exists(root + "/2006/03/prefix_"));
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ForceOutputDirTest, ExistingFolderIsLeftAlone) {
  std::string root = temp_.Path();
  fs::create_directories(root + "/a/b");
  ::chmod((root + "/a/b").c_str(), 0700);
  EXPECT_TRUE(ForceOutputDir(root + "/a/b\\", log_));
  struct stat st;
  ASSERT_EQ(::stat((root + "/a/b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ForceOutputDirTest, DoubledSeparatorsDoNoHarm) {
  std::string root = temp_.Path();
  // Empty levels between doubled separators are skipped rather than refused.
  EXPECT_TRUE(ForceOutputDir(root + "\\\\x\\\\y\\", log_));
  EXPECT_TRUE(fs::is_directory(root + "/x/y"));
}

TEST_F(ForceOutputDirTest, RelativePathGrowsFromTheCurrentFolder) {
  fs::path old = fs::current_path();
  // The previous current folder is restored before any check, so later tests are not affected.
  fs::current_path(temp_.Path());
  bool made = ForceOutputDir("rel\\sub\\", log_);
  fs::current_path(old);
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(temp_.Path() + "/rel/sub"));
}

TEST_F(ForceOutputDirTest, RefusedLevelLogsItsLineAndKeepsEarlierLevels) {
  std::string root = temp_.Path();
  std::ofstream(root + "/file") << "x";
  const std::string too_long(300, 'n');
  const std::string cases[] = {
      root + "\\file\\below\\",                 // a file is in the way
      root + "\\made2\\" + too_long + "\\x\\",  // a name the file system refuses
  };
  for (const std::string& path : cases) {
    log_.lines.clear();
    EXPECT_FALSE(ForceOutputDir(path, log_)) << path;
    // Both kinds of refusal log the same single generic line, whichever level failed.
    EXPECT_EQ(log_.lines, std::vector<std::string>{
                              "Something went wrong with the directory creation, possible bug !"});
  }
  // Levels made before the refused one stay in place.
  EXPECT_TRUE(fs::is_directory(root + "/made2"));
}

}  // namespace
}  // namespace kestrello
