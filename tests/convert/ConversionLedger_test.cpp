/*
 * Tests the conversion ledger, an SQLite file recording which screenshot each picture came from,
 * with what settings and with what file identities. Direct tests record rows, open the file again
 * and check Find, DropVanished and PictureAsRecorded, and what happens to a damaged file, to one
 * that cannot be made and to one of a later layout. The pass tests run ConvertProfile with its
 * fourth argument at 1 and at 3 over kept screenshots: each one is converted once and then up to
 * date, each re-conversion replaces only its own earlier picture, and a ledger that cannot be used
 * costs no picture. The last test checks that no pass deletes the screenshots of Steam's folder.
 */
#include "convert/ConversionLedger.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ConvertTest_support.h"
#include "PassTest_support.h"
#include "support/ChildProcess.h"

namespace kestrello {
namespace {

using enum PictureFormat;
namespace fs = std::filesystem;

bool HasLineContaining(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Counts matching lines, so the tests can require that a message was said exactly once.
int LinesContaining(const std::vector<std::string>& lines, const std::string& text) {
  return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return l.find(text) != std::string::npos;
  }));
}

// Sets the modification time of `path` to `seconds` before now, as of a screenshot a
// pass takes at once.
void MakeOlder(const std::string& path, int seconds) {
  // UTIME_OMIT leaves the access time; only the modification time moves back.
  const timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// EXPECT, not ASSERT: an unreadable file marks the test failed but still returns a default
// identity.
FileIdentity IdentityAt(const std::string& path) {
  FileIdentity id;
  EXPECT_TRUE(CurrentIdentity(path, id)) << path;
  return id;
}

class LedgerTest : public ::testing::Test {
 protected:
  std::string Touch(const std::string& path, const std::string& text = "x") {
    std::ofstream(path) << text;
    return path;
  }
  TempDir temp_;
  // Its state folder does not exist yet: the ledger makes it, unless a test makes it first to put
  // a file there.
  std::string path_ = temp_.Path() + "/state/conversions.db";
  RecordingLog log_;
};

// The second row records "b (2).png" as the picture written for the asked-for b.png, so Find keyed
// on folder, screenshot name and asked-for picture returns the numbered one.
TEST_F(LedgerTest, FindsWhatItRecordedAndDropsRowsOnlyWhenScreenshotAndPictureAreGone) {
  const std::string folder = temp_.Path();
  const std::string shot = Touch(folder + "/a.bmp"), other = Touch(folder + "/b.bmp");
  const std::string picture = Touch(folder + "/a.png"), numbered = Touch(folder + "/b (2).png");
  {
    ConversionLedger ledger(path_, log_, "Game Doom: ");
    ASSERT_TRUE(ledger.Usable());
    ledger.Record({folder,
                   "a.bmp",
                   picture,
                   IdentityAt(shot),
                   {3, 0, 0, 0, 1},
                   picture,
                   IdentityAt(picture)});
    ledger.Record({folder,
                   "b.bmp",
                   folder + "/b.png",
                   IdentityAt(other),
                   {1, 85, 640, 480, 1},
                   numbered,
                   IdentityAt(numbered)});
  }
  // The first ledger was closed when its block ended, so every row found here was read back from
  // the file.
  ConversionLedger ledger(path_, log_, "Game Doom: ");  // what it holds lasts
  const auto a = ledger.Find(folder, "a.bmp", picture);
  ASSERT_TRUE(a);
  EXPECT_TRUE(SameIdentity(a->screenshot, IdentityAt(shot)));
  EXPECT_EQ(a->picture, picture);
  EXPECT_TRUE(PictureAsRecorded(a->picture, a->picture_file));
  const auto b = ledger.Find(folder, "b.bmp", folder + "/b.png");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->picture, numbered);
  EXPECT_EQ(b->settings, (PictureSettings{1, 85, 640, 480, 1}));
  EXPECT_FALSE(ledger.Find(folder, "a.bmp", folder + "/a.jpg"));  // another picture's row

  // The screenshot gone but its picture there, and the other way round: both rows stay.
  fs::remove(shot);
  fs::remove(numbered);
  // A row goes only when both its screenshot and its picture are gone; one of the two left keeps
  // it, and none of this writes a log line.
  ledger.DropVanished(folder, {});
  EXPECT_TRUE(ledger.Find(folder, "a.bmp", picture));
  EXPECT_TRUE(ledger.Find(folder, "b.bmp", folder + "/b.png"));
  fs::remove(picture);
  ledger.DropVanished(folder, {});
  EXPECT_FALSE(ledger.Find(folder, "a.bmp", picture));
  EXPECT_TRUE(ledger.Find(folder, "b.bmp", folder + "/b.png"));
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(LedgerTest, PictureChangedSinceItWasRecordedIsNotAsRecorded) {
  const std::string picture = Touch(temp_.Path() + "/a.png", "picture");
  const FileIdentity recorded = IdentityAt(picture);
  EXPECT_TRUE(PictureAsRecorded(picture, recorded));
  // A modification time five seconds later is enough to count as changed.
  const timespec later[2] = {{0, UTIME_OMIT}, {recorded.modified.tv_sec + 5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, picture.c_str(), later, 0), 0);
  EXPECT_FALSE(PictureAsRecorded(picture, recorded));  // touched
  // Renaming a new file over the picture changes its identity even at the same path.
  Touch(picture + ".new", "another!");
  fs::rename(picture + ".new", picture);
  EXPECT_FALSE(PictureAsRecorded(picture, recorded));  // replaced
  fs::remove(picture);
  EXPECT_FALSE(PictureAsRecorded(picture, recorded));  // deleted
}

TEST_F(LedgerTest, DamagedLedgerIsKeptAsideAndANewOneBegun) {
  fs::create_directories(fs::path(path_).parent_path());
  // 8192 bytes that are not an SQLite file: the ledger moves them aside unchanged under a
  // "conversions.db.damaged-" name, begins anew and logs one line naming both paths; the -wal and
  // -shm names are skipped when counting.
  const std::string garbage(8192, 'k');
  Touch(path_, garbage);
  ConversionLedger ledger(path_, log_, "Game Doom: ");
  EXPECT_TRUE(ledger.Usable());
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(log_.lines[0].rfind("Game Doom: the conversion ledger " + path_ + " is damaged", 0), 0u)
      << log_.lines[0];
  std::vector<std::string> aside;
  for (const auto& e : fs::directory_iterator(fs::path(path_).parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind("conversions.db.damaged-", 0) == 0 && name.find("-wal") == std::string::npos &&
        name.find("-shm") == std::string::npos) {
      aside.push_back(e.path().string());
    }
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadFileBytes(aside[0]), std::vector<std::uint8_t>(garbage.begin(), garbage.end()));
  EXPECT_NE(log_.lines[0].find(aside[0]), std::string::npos);
}

TEST_F(LedgerTest, LedgerThatCannotBeMadeSaysWhyOnceAndAnswersNothing) {
  // The parent is a regular file, so no folder can be made there: Record does nothing, Find finds
  // nothing, and only one line is logged.
  const std::string in_a_file = Touch(temp_.Path() + "/file") + "/conversions.db";
  ConversionLedger ledger(in_a_file, log_, "Game Doom: ");
  EXPECT_FALSE(ledger.Usable());
  ledger.Record({temp_.Path(), "a.bmp", "a.png", {}, {}, "a.png", {}});
  EXPECT_FALSE(ledger.Find(temp_.Path(), "a.bmp", "a.png"));
  ASSERT_EQ(log_.lines.size(), 1u);
  EXPECT_EQ(
      log_.lines[0].rfind("Game Doom: the conversion ledger " + in_a_file + " cannot be used (", 0),
      0u)
      << log_.lines[0];
}

TEST_F(LedgerTest, LedgerOfALaterLayoutIsLeftAlone) {
  fs::create_directories(fs::path(path_).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // The table and the user_version only have to differ from the ledger's own: it refuses the file
  // and leaves it where it is.
  ASSERT_EQ(
      sqlite3_exec(db, "CREATE TABLE later(x); PRAGMA user_version=7", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  ConversionLedger ledger(path_, log_, "");
  EXPECT_FALSE(ledger.Usable());
  EXPECT_TRUE(HasLineContaining(log_.lines, "a later version of Kestrello wrote it"));
  EXPECT_TRUE(fs::exists(path_));
}

// The pass with a ledger: what it converts once it does not convert again, and what it
// converts again it puts in the place of its own earlier picture only.
class LedgerPassTest : public ::testing::TestWithParam<int> {
 protected:
  // KeepOriginal is set because only kept screenshots are recorded, as
  // ScreenshotsThatGoAreNotRecorded shows.
  void SetUp() override {
    in_ = temp_.Path() + "/in";
    out_ = temp_.Path() + "/out";
    fs::create_directories(in_);
    environment_.ledger_path = temp_.Path() + "/state/conversions.db";
    profile_ = TestProfile("Doom", kBmp, kJpg, in_, out_);
    profile_.KeepOriginal = true;
  }
  // Clearing the recorded lines and progress first makes each check see only the latest run.
  ConversionResult Run() {
    host_.lines.clear();
    host_.progress.clear();
    return ConvertProfile(profile_, host_, TestRegional(), GetParam(), environment_);
  }
  // A screenshot saved a minute ago, so that the pass takes it at once.
  std::string Put(const std::string& name, int width = 16) {
    const std::string path = in_ + "/" + name;
    WritePicture(kBmp, path, TestPicture(width, 8));
    // The age depends on the width, so a new screenshot of another width under an old name gets
    // another time: 16 gives 76 seconds, 24 gives 84.
    MakeOlder(path, 60 + width);
    return path;
  }
  // An unchanged inode shows that the picture was not written again.
  ino_t Inode(const std::string& name) { return IdentityAt(out_ + "/" + name).inode; }

  TempDir temp_;
  std::string in_, out_;
  RecordingHost host_;
  JumpingClock clock_;
  // Members are made in declaration order, so clock_ exists before its Environment is taken here.
  PassEnvironment environment_ = clock_.Environment();
  GameProfile profile_;
};

TEST_P(LedgerPassTest, KeptScreenshotsAreConvertedOnceAndThenUpToDate) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) Put(name);
  EXPECT_EQ(Run().converted, 3);
  const ino_t before = Inode("a.jpg");

  const ConversionResult again = Run();
  EXPECT_EQ(again.converted, 0);
  EXPECT_EQ(again.up_to_date, 3);
  EXPECT_TRUE(host_.progress.empty()) << "an up-to-date screenshot is not read";
  EXPECT_EQ(LinesContaining(host_.lines, "Game Doom: 3 screenshots up to date."), 1);
  EXPECT_EQ(Inode("a.jpg"), before) << "its picture is not written again";
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(Names(in_).size(), 3u);
}

// New quality: the three pictures are rewritten at their own names, with no "saved as" line;
// resizing rewrites them again at 8 wide, and a fourth run finds them up to date.
TEST_P(LedgerPassTest, OtherSettingsReplaceEachEarlierPictureInPlace) {
  for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) Put(name);
  Run();
  const auto before = ReadFileBytes(out_ + "/a.jpg");
  profile_.JpegQuality = 40;
  const ConversionResult result = Run();
  EXPECT_EQ(result.converted, 3);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_NE(ReadFileBytes(out_ + "/a.jpg"), before);
  EXPECT_FALSE(HasLineContaining(host_.lines, "saved as"));
  profile_.ResizeImages = true;
  profile_.ResizeWidth = 8;
  profile_.ResizeHeight = 4;
  EXPECT_EQ(Run().converted, 3);
  EXPECT_EQ(Names(out_).size(), 3u);
  EXPECT_EQ(ReadPicture(kJpg, out_ + "/a.jpg").Width(), 8);
  EXPECT_EQ(Run().up_to_date, 3);
}

// A PNG appears beside the JPEG; switching back, the JPEG row still matches its file.
TEST_P(LedgerPassTest, PictureOfAnotherFormatStaysWhereItIs) {
  Put("a.bmp");
  Run();
  profile_.OutputFormat = kPng;
  EXPECT_EQ(Run().converted, 1);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.jpg", "a.png"}));
  profile_.OutputFormat = kJpg;
  EXPECT_EQ(Run().up_to_date, 1) << "the JPEG is still as it was made";
}

// The new screenshot, 24 wide, has another identity, so the old picture is not its own and it gets
// "shot0001 (2).jpg", which it then owns for later runs.
TEST_P(LedgerPassTest, NewScreenshotOfAnOldNameNeverReplacesThePictureOfTheOldOne) {
  Put("shot0001.bmp", 16);
  Run();
  const auto first = ReadFileBytes(out_ + "/shot0001.jpg");
  // The game numbers afresh: another screenshot under the same name.
  fs::remove(in_ + "/shot0001.bmp");
  Put("shot0001.bmp", 24);
  profile_.JpegQuality = 60;  // other settings too: still not its own earlier picture
  EXPECT_EQ(Run().converted, 1);
  EXPECT_EQ(ReadFileBytes(out_ + "/shot0001.jpg"), first);
  EXPECT_EQ(ReadPicture(kJpg, out_ + "/shot0001 (2).jpg").Width(), 24);
  EXPECT_EQ(LinesContaining(host_.lines, "saved as shot0001 (2).jpg"), 1);
  // From now on the (2) picture is the screenshot's own.
  EXPECT_EQ(Run().up_to_date, 1);
  EXPECT_FALSE(HasLineContaining(host_.lines, "saved as"));
  profile_.JpegQuality = 70;
  EXPECT_EQ(Run().converted, 1);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"shot0001.jpg", "shot0001 (2).jpg"}));
  EXPECT_EQ(ReadFileBytes(out_ + "/shot0001.jpg"), first);
}

// The appended bytes make a.jpg no longer as recorded, so its new picture goes to "a (2).jpg"; the
// deleted b.jpg is simply written again.
TEST_P(LedgerPassTest, PictureTheUserChangedIsNeverReplacedAndADeletedOneComesBack) {
  Put("a.bmp");
  Put("b.bmp");
  Run();
  std::ofstream(out_ + "/a.jpg", std::ios::app) << "edited";
  const auto edited = ReadFileBytes(out_ + "/a.jpg");
  fs::remove(out_ + "/b.jpg");
  profile_.JpegQuality = 50;
  const ConversionResult result = Run();
  EXPECT_EQ(result.converted, 2);
  EXPECT_EQ(ReadFileBytes(out_ + "/a.jpg"), edited);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.jpg", "a (2).jpg", "b.jpg"}));
  EXPECT_EQ(Run().up_to_date, 2);
}

// New pixels in the same file change its identity, so the first picture stays and a "(2)" one is
// written.
TEST_P(LedgerPassTest, ScreenshotTheUserChangedIsConvertedAgain) {
  const std::string shot = Put("a.bmp");
  Run();
  WritePicture(kBmp, shot, TestPicture(20, 8));  // the same file, other pixels
  EXPECT_EQ(Run().converted, 1);
  EXPECT_EQ(ReadPicture(kJpg, out_ + "/a (2).jpg").Width(), 20);
  EXPECT_EQ(ReadPicture(kJpg, out_ + "/a.jpg").Width(), 16);
}

TEST_P(LedgerPassTest, DamagedLedgerCostsNoPictureAndSaysSoOnce) {
  Put("a.bmp");
  Put("b.bmp");
  Run();
  // The -wal and -shm files are removed too, so no old rows survive beside the overwritten file.
  std::ofstream(environment_.ledger_path, std::ios::trunc) << std::string(4096, '!');
  fs::remove(environment_.ledger_path + "-wal");
  fs::remove(environment_.ledger_path + "-shm");
  const ConversionResult result = Run();
  // A new ledger knows nothing: the pictures are compared by their bytes, and found there.
  EXPECT_EQ(result.converted, 0);
  EXPECT_EQ(result.up_to_date, 2);
  EXPECT_EQ(Names(out_).size(), 2u);
  EXPECT_EQ(LinesContaining(host_.lines, "the conversion ledger"), 1);
  EXPECT_EQ(Run().up_to_date, 2);
  EXPECT_TRUE(host_.progress.empty());
}

// The other connection's exclusive transaction lasts the whole run: a is found up to date, b and c
// are converted, and the lock is reported once.
TEST_P(LedgerPassTest, LedgerLockedByAnotherProgramCostsNoPicture) {
  Put("a.bmp");
  Run();
  Put("b.bmp");
  Put("c.bmp");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(environment_.ledger_path.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  const ConversionResult result = Run();
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(result.converted, 2);
  EXPECT_EQ(result.up_to_date, 1);
  EXPECT_EQ(Names(out_), (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
  EXPECT_EQ(LinesContaining(host_.lines, "holds it locked"), 1);
  // Not recorded then, found the same by their bytes now, and recorded.
  EXPECT_EQ(Run().up_to_date, 3);
  EXPECT_EQ(Run().up_to_date, 3);
  EXPECT_TRUE(host_.progress.empty());
}

// The test folder, the input and the output are opened to everyone (perms::all, 0777), while the
// state folder made by the first run stays the test user's; the child run as nobody must still
// make both pictures and name the ledger once.
TEST_P(LedgerPassTest, LedgerOnAReadOnlyDiskCostsNoPicture) {
  Put("a.bmp");
  Run();
  Put("b.bmp");
  // A user who may not write the state folder: as on a read-only disk.
  fs::permissions(temp_.Path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(in_, fs::perms::all);
  fs::create_directories(out_);
  fs::permissions(out_, fs::perms::all);
  const int status = RunInChild(
      [&] {
        RecordingHost host;
        const ConversionResult result =
            ConvertProfile(profile_, host, TestRegional(), GetParam(), environment_);
        // Only the sum is checked: a can be up to date or converted again.
        const bool made = result.converted + result.up_to_date == 2 && fs::exists(out_ + "/b.jpg");
        return made && LinesContaining(host.lines, "the conversion ledger") == 1 ? 0 : 1;
      },
      /*as_nobody=*/true);
  EXPECT_EQ(status, 0);
}

// a's screenshot and picture are both gone, so its row goes; b's picture stays, so its row does
// too.
TEST_P(LedgerPassTest, RowsOfScreenshotsAndPicturesBothGoneAreDropped) {
  Put("a.bmp");
  Put("b.bmp");
  Run();
  fs::remove(in_ + "/a.bmp");
  fs::remove(out_ + "/a.jpg");
  fs::remove(in_ + "/b.bmp");  // its picture stays
  Run();
  RecordingLog log;
  ConversionLedger ledger(environment_.ledger_path, log, "");
  EXPECT_FALSE(ledger.Find(in_, "a.bmp", out_ + "/a.jpg"));
  EXPECT_TRUE(ledger.Find(in_, "b.bmp", out_ + "/b.jpg"));
}

// With screenshots removed after conversion, not even the ledger file is made.
TEST_P(LedgerPassTest, ScreenshotsThatGoAreNotRecorded) {
  profile_.KeepOriginal = false;
  Put("a.bmp");
  EXPECT_EQ(Run().converted, 1);
  EXPECT_FALSE(fs::exists(in_ + "/a.bmp"));
  EXPECT_FALSE(fs::exists(environment_.ledger_path)) << "nothing to keep a ledger of";
}

// PNG to PNG in the same folder: the second run finds it up to date and no second file appears.
TEST_P(LedgerPassTest, PictureConvertedInPlaceIsUpToDateAfterwards) {
  profile_ = TestProfile("Doom", kPng, kPng, in_, in_);
  WritePicture(kPng, in_ + "/a.png", TestPicture(16, 8));
  MakeOlder(in_ + "/a.png", 60);
  Run();
  EXPECT_EQ(Run().up_to_date, 1);
  EXPECT_EQ(Names(in_), (std::set<std::string>{"a.png"}));
}

// Each pass test runs twice, once with 1 and once with 3 as ConvertProfile's fourth argument.
INSTANTIATE_TEST_SUITE_P(OneAtATimeAndAhead, LedgerPassTest, ::testing::Values(1, 3));

// Steam indexes the screenshots of its own folder: no pass deletes them, whatever asks.
TEST(SteamFolderTest, ScreenshotsInSteamsOwnFolderAreKeptByEveryPass) {
  TempDir temp;
  const std::string steam = temp.Path() + "/Steam/userdata/1234/760/remote/570/screenshots";
  fs::create_directories(steam);
  fs::create_directory_symlink(steam, temp.Path() + "/shots");
  // The folder is given three ways: its real path, a symbolic link and a trailing slash; the
  // screenshots are written again each time, so later loops may find their pictures already made,
  // hence converted plus up to date.
  for (const std::string& folder : {steam, temp.Path() + "/shots", steam + "/"}) {
    SCOPED_TRACE(folder);
    for (const char* name : {"1.jpg", "2.jpg"}) {
      WritePicture(kJpg, steam + "/" + name, TestPicture(16, 8));
      MakeOlder(steam + "/" + name, 60);
    }
    GameProfile profile = TestProfile("Dota 2", kJpg, kPng, folder, temp.Path() + "/out");
    profile.KeepOriginal = false;
    RecordingHost host;
    JumpingClock clock;
    const ConversionResult result =
        ConvertProfile(profile, host, TestRegional(), 1, clock.Environment());
    EXPECT_EQ(result.converted + result.up_to_date, 2);
    EXPECT_EQ(Names(steam), (std::set<std::string>{"1.jpg", "2.jpg"}));
    EXPECT_EQ(LinesContaining(host.lines, "are kept: it is Steam's screenshot folder"), 1);
  }
}

}  // namespace
}  // namespace kestrello
