/*
 * Checks GamesList, which loads and saves game profiles as fixed-size binary records and keeps
 * each profile's run-time state under an id. Records are built by hand with PutText and PutInt,
 * loaded and compared field by field. They are then saved and compared byte by byte with
 * CleanRecord or an expected vector. Beyond the layout, the tests cover text capacities, ids that
 * survive deletes but not reloads, and out-of-range errors. They also cover file errors: read-only
 * files, FIFOs and devices, and a save that fails partway. Cases that depend on permissions run in
 * a child as an ordinary user through RunInChild.
 */
#include "profiles/GamesList.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "platform/FileError.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Each test gets its own temporary folder and a profiles.dat path inside it; Put and Get write and
// read that one file.
class GamesListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    path_ = (dir_ / "profiles.dat").string();
  }

  // Writes the bytes as the whole file, truncating whatever was there.
  void Put(const Bytes& bytes) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  Bytes Get() const {
    std::ifstream in(path_, std::ios::binary);
    // Reads the whole file into a vector; an absent file gives an empty one.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  TempDir temp_;
  fs::path dir_;
  std::string path_;
};

// Stores a length byte at offset at and the characters right after it. The length may differ from
// chars.size(), which OverlongLengthBytesAreCut uses to claim more characters than the field
// holds.
void PutText(Bytes& rec, std::size_t at, std::uint8_t length, const std::string& chars) {
  rec[at] = length;
  std::memcpy(rec.data() + at + 1, chars.data(), chars.size());
}

void PutInt(Bytes& rec, std::size_t at, std::uint32_t v) {
  // Little-endian, low byte first: 800 (0x320) becomes the bytes 0x20, 0x03, 0, 0.
  for (int i = 0; i < 4; ++i) rec[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A record as another writer could have left it: texts at their offsets, junk behind them.
Bytes HandBuiltRecord() {
  // Every byte not set below stays 0xEE, so the loader must stop each text at its length byte and
  // ignore the rest of the field.
  Bytes rec(kProfileRecordSize, 0xEE);
  PutText(rec, 0, 4, "Doom");
  // The name at 0 has one length byte and 50 characters of room, so the executable starts at 51;
  // its 255 characters end the texts at 307.
  PutText(rec, 51, 13, "C:/g/doom.exe");
  rec[307] = 2;  // TGA
  rec[308] = 3;  // PNG
  rec[309] = 1;  // GameRunning
  rec[310] = 1;  // AutoConvert
  rec[311] = 1;  // Converting
  // Offset 312 is ResizeImages, as AddedProfileIsWrittenFieldByField shows by finding a 1 there
  // for a profile that resizes.
  rec[312] = 0;
  rec[313] = 7;  // KeepOriginal, any non-zero byte
  rec[314] = 1;
  rec[315] = 0x55;  // filler
  PutInt(rec, 316, 800);
  // Read back as ResizeHeight -1, so these four bytes are taken as a signed value.
  PutInt(rec, 320, 0xFFFFFFFF);  // -1
  PutInt(rec, 324, 0x01020304);
  // Each folder field has 255 characters of room: 328 + 1 + 255 = 584, and 584 + 1 + 255 = 840.
  // The mask at 840 has 75, so the record ends at 916 bytes.
  PutText(rec, 328, 4, "/in/");
  PutText(rec, 584, 5, "/out/");
  PutText(rec, 840, 6, "%dd%/x");
  return rec;
}

// The expected bytes of a record: the texts at their offsets, zeros behind them.
Bytes CleanRecord() {
  // Differs from HandBuiltRecord in the zeros behind the texts, the cleared run-time bytes 309 and
  // 311, and the zero filler at 315. The KeepOriginal byte 7 stays as loaded.
  Bytes rec(kProfileRecordSize, 0);
  PutText(rec, 0, 4, "Doom");
  PutText(rec, 51, 13, "C:/g/doom.exe");
  rec[307] = 2;  // TGA
  rec[308] = 3;  // PNG
  rec[310] = 1;
  rec[313] = 7;
  rec[314] = 1;
  PutInt(rec, 316, 800);
  PutInt(rec, 320, 0xFFFFFFFF);
  PutInt(rec, 324, 0x01020304);
  PutText(rec, 328, 4, "/in/");
  PutText(rec, 584, 5, "/out/");
  PutText(rec, 840, 6, "%dd%/x");
  return rec;
}

GameProfile Named(const std::string& name) {
  GameProfile p;
  p.GameName = name;
  return p;
}

TEST_F(GamesListTest, ReadsTheRecordFieldByField) {
  Put(HandBuiltRecord());
  GamesList list;
  list.LoadFromFile(path_);
  ASSERT_EQ(list.Count(), 1);
  const GameProfile& p = list.At(0);
  EXPECT_EQ(p.GameName, "Doom");
  EXPECT_EQ(p.ExeFile, "C:/g/doom.exe");
  EXPECT_EQ(p.InputFormat, PictureFormat::kTga);
  EXPECT_EQ(p.OutputFormat, PictureFormat::kPng);
  EXPECT_TRUE(p.AutoConvert);
  EXPECT_FALSE(p.ResizeImages);
  EXPECT_TRUE(p.KeepOriginal);
  // UseDirMask comes from byte 314, which is 1.
  EXPECT_TRUE(p.UseDirMask);
  EXPECT_EQ(p.ResizeWidth, 800);
  EXPECT_EQ(p.ResizeHeight, -1);
  EXPECT_EQ(p.JpegQuality, 0x01020304);
  EXPECT_EQ(p.InputFolder, "/in/");
  EXPECT_EQ(p.OutputFolder, "/out/");
  EXPECT_EQ(p.DirMask, "%dd%/x");
  // The record's run-time flags belong to the run that wrote it.
  EXPECT_FALSE(list.State(list.IdAt(0)).running);
  EXPECT_FALSE(list.State(list.IdAt(0)).converting);

  // Written back: the same meaningful bytes (a flag byte as it was), the run-time flags
  // cleared, no junk carried.
  list.SaveToFile(path_);
  // Saving an unchanged profile writes its flag byte 7 back as it was rather than as 1.
  EXPECT_EQ(Get(), CleanRecord());
}

TEST_F(GamesListTest, WebpAndAvifCodesLoadAndSaveInTheSameRecord) {
  const struct {
    std::uint8_t input, output;
    PictureFormat in, out;
  } cases[] = {
      {5, 4, PictureFormat::kAvif, PictureFormat::kWebp},
      {4, 3, PictureFormat::kWebp, PictureFormat::kPng},
      {5, 0, PictureFormat::kAvif, PictureFormat::kJpg},
      {1, 4, PictureFormat::kBmp, PictureFormat::kWebp},
  };
  for (const auto& c : cases) {
    // Names each case by its two codes, for example 54 for input 5 and output 4.
    SCOPED_TRACE(int(c.input) * 10 + c.output);
    Bytes rec = HandBuiltRecord();
    // Codes as these rows and HandBuiltRecord pair them: 0 JPG, 1 BMP, 2 TGA, 3 PNG, 4 WebP, 5
    // AVIF.
    rec[307] = c.input;
    rec[308] = c.output;
    Put(rec);
    GamesList list;
    list.LoadFromFile(path_);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.At(0).InputFormat, c.in);
    EXPECT_EQ(list.At(0).OutputFormat, c.out);
    list.SaveToFile(path_);
    Bytes expected = CleanRecord();
    expected[307] = c.input;
    expected[308] = c.output;
    // The codes come back unchanged in the same two bytes, AVIF included as an output.
    EXPECT_EQ(Get(), expected);
  }
}

TEST(PictureFormatTable, NamesExtensionsAndWhichAreWritten) {
  const struct {
    PictureFormat format;
    const char* name;
    const char* extension;
    bool writable;
  } cases[] = {
      {PictureFormat::kJpg, "JPG", ".jpg", true},
      {PictureFormat::kBmp, "BMP", ".bmp", true},
      {PictureFormat::kTga, "TGA", ".tga", true},
      {PictureFormat::kPng, "PNG", ".png", true},
      {PictureFormat::kWebp, "WEBP", ".webp", true},
      {PictureFormat::kAvif, "AVIF", ".avif", false},
      {PictureFormat{6}, "", "", false},
  };
  // Code 6, one past the last format, has an empty name and extension and is not writable; AVIF
  // has a name and extension but is not writable either.
  for (const auto& c : cases) {
    EXPECT_EQ(FormatName(c.format), c.name);
    EXPECT_EQ(FormatExtension(c.format), c.extension);
    EXPECT_EQ(FormatWritable(c.format), c.writable) << c.name;
  }
}

TEST_F(GamesListTest, RunTimeStateIsWrittenAsItIsNow) {
  Put(HandBuiltRecord());
  GamesList list;
  list.LoadFromFile(path_);
  const ProfileId id = list.IdAt(0);
  // Run-time state set through the id is written into bytes 309 and 311, taken as the list holds
  // it at the moment of saving.
  list.SetRunning(id, true);
  list.SetConverting(id, true);
  list.SaveToFile(path_);
  Bytes expected = CleanRecord();
  expected[309] = 1;
  expected[311] = 1;
  EXPECT_EQ(Get(), expected);

  // Clearing running alone leaves converting's byte at 1.
  list.SetRunning(id, false);
  list.SaveToFile(path_);
  expected[309] = 0;
  EXPECT_EQ(Get(), expected);
}

TEST_F(GamesListTest, AddedProfileIsWrittenFieldByField) {
  GameProfile p;
  p.GameName = "Quake";
  p.ExeFile = "q.exe";
  p.InputFormat = PictureFormat::kPng;
  // Code 9 belongs to no format, yet it is written as byte 9 and read back as the same value.
  p.OutputFormat = PictureFormat{9};  // a code of no format is kept
  p.AutoConvert = false;
  p.ResizeImages = true;
  p.KeepOriginal = false;
  p.UseDirMask = true;
  p.ResizeWidth = 1280;
  p.ResizeHeight = 720;
  p.JpegQuality = 85;
  p.InputFolder = "/i";
  p.OutputFolder = "/o";
  p.DirMask = "%yyyy%\\";
  GamesList list;
  list.Add(p);
  list.SaveToFile(path_);

  // Booleans become bytes 0 or 1. ResizeImages at 312 and UseDirMask at 314 are 1, while
  // AutoConvert at 310 and KeepOriginal at 313 are 0. Every text fits its field and is written
  // whole.
  Bytes expected(kProfileRecordSize, 0);
  PutText(expected, 0, 5, "Quake");
  PutText(expected, 51, 5, "q.exe");
  expected[307] = 3;
  expected[308] = 9;
  expected[312] = 1;
  expected[314] = 1;
  PutInt(expected, 316, 1280);
  PutInt(expected, 320, 720);
  PutInt(expected, 324, 85);
  PutText(expected, 328, 2, "/i");
  PutText(expected, 584, 2, "/o");
  PutText(expected, 840, 7, "%yyyy%\\");
  EXPECT_EQ(Get(), expected);

  GamesList again;
  again.LoadFromFile(path_);
  ASSERT_EQ(again.Count(), 1);
  // The reloaded profile equals the one added, so every field survives the round trip.
  EXPECT_EQ(again.At(0), p);
}

TEST_F(GamesListTest, OverlongLengthBytesAreCut) {
  Bytes rec = HandBuiltRecord();
  // The name's length byte claims 60 of its 50 places and the mask's claims 200 of 75; each is cut
  // to its capacity, while 255 for the executable fits exactly.
  PutText(rec, 0, 60, std::string(50, 'n'));
  PutText(rec, 840, 200, std::string(75, 'm'));
  PutText(rec, 51, 255, std::string(255, 'e'));
  Put(rec);
  GamesList list;
  list.LoadFromFile(path_);
  const GameProfile& p = list.At(0);
  EXPECT_EQ(p.GameName, std::string(50, 'n'));
  EXPECT_EQ(p.DirMask, std::string(75, 'm'));
  EXPECT_EQ(p.ExeFile, std::string(255, 'e'));
  list.SaveToFile(path_);
  const Bytes saved = Get();
  // On save the length bytes are rewritten with the cut lengths, 50 and 75.
  EXPECT_EQ(saved[0], 50);
  EXPECT_EQ(saved[840], 75);
}

TEST_F(GamesListTest, WholeRecordsOnlyAndOrderKept) {
  Bytes bytes;
  for (const char* name : {"One", "Two"}) {
    Bytes rec = HandBuiltRecord();
    PutText(rec, 0, static_cast<std::uint8_t>(std::strlen(name)), name);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
  }
  // The 100 trailing bytes make less than one 916-byte record and are ignored.
  bytes.resize(bytes.size() + 100, 0x11);
  Put(bytes);
  GamesList list;
  list.LoadFromFile(path_);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0).GameName, "One");
  EXPECT_EQ(list.At(1).GameName, "Two");
  list.SaveToFile(path_);
  // Two records of 916 bytes each give 1832.
  EXPECT_EQ(Get().size(), 1832u);
  GamesList again;
  again.LoadFromFile(path_);
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.At(1).GameName, "Two");
}

TEST_F(GamesListTest, MissingFileOrFolderLoadsEmpty) {
  GamesList list;
  list.Add(Named("x"));
  // Loading replaces the list: the profile added before is gone even though no file exists.
  list.LoadFromFile(path_);
  EXPECT_EQ(list.Count(), 0);
  // A folder at the path loads empty without throwing.
  fs::create_directory(path_);
  list.LoadFromFile(path_);
  EXPECT_EQ(list.Count(), 0);
  // A path whose parent folder is missing loads empty in the same way.
  list.LoadFromFile((dir_ / "no" / "profiles.dat").string());
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(GamesListTest, EmptyListSavesZeroBytes) {
  GamesList list;
  list.SaveToFile(path_);
  // The file is created even with nothing to write, and reading it back gives no profiles.
  EXPECT_TRUE(fs::exists(path_));
  EXPECT_EQ(fs::file_size(path_), 0u);
  list.LoadFromFile(path_);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(GamesListTest, AddCutsTextsToTheirFields) {
  GamesList list;
  GameProfile p;
  p.GameName = std::string(60, 'g');
  p.ExeFile = std::string(256, 'e');
  p.InputFolder = std::string(300, 'f');
  p.OutputFolder = "/o";
  p.DirMask = std::string(80, 'd');
  // Add cuts each text to its field's room, 50 for the name, 255 for the executable and folders,
  // and 75 for the mask. It starts both run-time flags false.
  const ProfileId id = list.Add(p);
  const GameProfile& stored = list.At(0);
  EXPECT_EQ(stored.GameName, std::string(50, 'g'));
  EXPECT_EQ(stored.ExeFile, std::string(255, 'e'));
  EXPECT_EQ(stored.InputFolder, std::string(255, 'f'));
  EXPECT_EQ(stored.OutputFolder, "/o");
  EXPECT_EQ(stored.DirMask, std::string(75, 'd'));
  EXPECT_FALSE(list.State(id).running);
  EXPECT_FALSE(list.State(id).converting);
  // A two-byte character across the capacity is left out whole.
  list.Add(Named(std::string(49, 'a') + "\xC3\xA9"));
  // The two bytes would take places 50 and 51 of a 50-place field, so the cut falls before the
  // character rather than inside it, leaving 49 characters.
  EXPECT_EQ(list.At(1).GameName, std::string(49, 'a'));
}

TEST_F(GamesListTest, UpdateKeepsTheStateAndSaysWhetherTheRecordChanged) {
  Put(HandBuiltRecord());  // KeepOriginal stored as 7
  GamesList list;
  list.LoadFromFile(path_);
  const ProfileId id = list.IdAt(0);
  list.SetRunning(id, true);
  list.SetConverting(id, true);

  // The copy holds KeepOriginal as plain true, while the stored record still remembers the byte 7.
  GameProfile p = list.At(0);
  // The same values, but the flag byte 7 becomes 1.
  EXPECT_TRUE(list.Update(id, p));
  // The first Update returned true because the stored byte 7 became 1; this identical second call
  // changes nothing and returns false.
  EXPECT_FALSE(list.Update(id, p));
  list.SaveToFile(path_);
  // After the update, the saved flag byte is the 1 the update stored.
  EXPECT_EQ(Get()[313], 1);

  p.GameName = "b";
  p.DirMask = "%dd%";
  p.JpegQuality = 3;
  // An update replaces the fields only; the running and converting state and the id stay.
  EXPECT_TRUE(list.Update(id, p));
  EXPECT_EQ(list.At(0), p);
  EXPECT_TRUE(list.State(id).running);
  EXPECT_TRUE(list.State(id).converting);
  EXPECT_EQ(list.IdAt(0), id);
  // A text cut to its field is compared as stored.
  p.GameName = std::string(50, 'n');
  // The name was "b", so 50 n's is a change; adding "more" is cut back to the same 50 n's before
  // the comparison, so the next Update finds nothing changed.
  EXPECT_TRUE(list.Update(id, p));
  p.GameName += "more";
  EXPECT_FALSE(list.Update(id, p));
}

TEST_F(GamesListTest, IdsStayWithTheirProfiles) {
  GamesList list;
  const ProfileId a = list.Add(Named("a"));
  const ProfileId b = list.Add(Named("b"));
  const ProfileId c = list.Add(Named("c"));
  EXPECT_NE(a, b);
  list.SetRunning(c, true);
  // Deleting the first profile shifts the others down one index, while their ids, and c's running
  // state, stay with them.
  list.Delete(a);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.At(0).GameName, "b");
  EXPECT_EQ(list.At(1).GameName, "c");
  EXPECT_EQ(list.IndexOf(b), 0);
  EXPECT_EQ(list.IndexOf(c), 1);
  EXPECT_EQ(list.Find(c)->GameName, "c");
  EXPECT_TRUE(list.State(c).running);
  EXPECT_FALSE(list.Contains(a));
  EXPECT_EQ(list.IndexOf(a), -1);
  EXPECT_EQ(list.Find(a), nullptr);
  // A new profile never takes a deleted one's id, not even after a reload.
  const ProfileId d = list.Add(Named("d"));
  // Ids of deleted profiles are not given out again.
  EXPECT_NE(d, a);
  list.SaveToFile(path_);
  // Three records of 916 bytes each, for b, c and d.
  EXPECT_EQ(Get().size(), 2748u);
  // Ids are not stored in the file, so a reload gives every profile a fresh id that differs from
  // all four handed out before.
  list.LoadFromFile(path_);
  for (int i = 0; i < list.Count(); ++i) {
    for (ProfileId old : {a, b, c, d}) EXPECT_NE(list.IdAt(i), old);
  }
}

TEST_F(GamesListTest, IndexOrIdOutOfBounds) {
  GamesList list;
  const ProfileId id = list.Add(Named("a"));
  const ProfileId gone = list.Add(Named("b"));
  list.Delete(gone);
  // The id-based message prints the id as an unsigned 32-bit number.
  const std::string noSuch = "No profile with id " + std::to_string(std::uint32_t(gone));
  const struct {
    std::function<void()> call;
    std::string message;
  } rows[] = {
      {[&] { list.At(1); }, "List index out of bounds (1)"},
      {[&] { list.IdAt(-1); }, "List index out of bounds (-1)"},
      {[&] { list.Delete(gone); }, noSuch},
      {[&] { list.Update(gone, Named("c")); }, noSuch},
      {[&] { list.SetRunning(gone, true); }, noSuch},
      {[&] { list.SetConverting(gone, true); }, noSuch},
      {[&] { list.State(gone); }, noSuch},
  };
  // Each call must throw std::out_of_range with exactly the listed message; a call that returns is
  // reported, and other exception types are not caught here.
  for (const auto& row : rows) {
    try {
      row.call();
      ADD_FAILURE() << "no error: " << row.message;
    } catch (const std::out_of_range& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
  // The failed calls left the list as it was: one profile under its id.
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.IdAt(0), id);
}

// The window opens the file for writing too and refuses one the user may not change;
// kestrello-convert only reads it. Checked as an ordinary user, since root opens anything.
TEST_F(GamesListTest, ReadOnlyFileLoadsOnlyForReading) {
  Put(HandBuiltRecord());
  // The file is readable by everyone but writable by nobody, and the folder lets the child's user
  // reach it.
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  EXPECT_EQ(RunInChild(
                [&] {
                  GamesList list;
                  try {
                    list.LoadFromFile(path_);
                    // Returning 1 means the default load did not fail.
                    return 1;
                  } catch (const FileError& e) {
                    if (std::string(e.what()) != "File access denied" ||
                        e.Code() != kFileAccessDenied || list.Count() != 0) {
                      return 2;
                    }
                  }
                  // Opening for reading only succeeds and loads the one record; 0 is the only
                  // result the parent accepts.
                  list.LoadFromFile(path_, ProfileFileAccess::kReadOnly);
                  return list.Count() == 1 ? 0 : 3;
                },
                /*as_nobody=*/true),
            0);
}

// A FIFO or a device named profiles.dat is refused with its name, for loading and saving,
// and nothing waits for a writer or reader that never comes.
TEST_F(GamesListTest, FifoOrDeviceIsRefusedWithoutBlocking) {
  // profiles.dat becomes a FIFO, and device.dat becomes a symlink to /dev/zero, so that check has
  // to follow the link to the device.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  const std::string link = (dir_ / "device.dat").string();
  fs::create_symlink("/dev/zero", link);
  EXPECT_EQ(RunInChild([&] {
              int refused = 0;
              GamesList list;
              list.Add(Named("Doom"));
              // Each file is tried once for loading and once for saving. The refusals add up to 4
              // only when all four throw with exactly the expected message.
              for (const auto& [file, kind] : {std::pair{path_, "a FIFO"}, {link, "a device"}}) {
                const std::string message = file + " is " + kind + ", not a regular file";
                try {
                  GamesList().LoadFromFile(file);
                } catch (const FileError& e) {
                  refused += e.what() == message;
                }
                try {
                  list.SaveToFile(file);
                } catch (const FileError& e) {
                  refused += e.what() == message;
                }
              }
              return refused == 4 ? 0 : 1;
            }),
            0);
  // Neither the FIFO nor the symlink was replaced by a save.
  EXPECT_TRUE(fs::is_fifo(path_));
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(GamesListTest, FailedSaveLeavesThePreviousFileWhole) {
  GamesList list;
  list.Add(Named("old"));
  list.SaveToFile(path_);
  const Bytes before = Get();
  for (int i = 0; i < 3; ++i) {
    list.Add(Named("new"));
  }

  // Files of this process may not grow past one record: the save fails halfway.
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it makes
  // the write fail with an error instead, so SaveToFile can throw.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = saved;
  // The four records need 4 × 916 = 3664 bytes, but the limit allows one record, so the save fails
  // after the first.
  limit.rlim_cur = kProfileRecordSize;
  ::setrlimit(RLIMIT_FSIZE, &limit);
  EXPECT_THROW(list.SaveToFile(path_), FileError);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);

  // The failed save left the old file's bytes in place.
  EXPECT_EQ(Get(), before);
  // Only profiles.dat remains in the folder, so the failed save's temporary file was removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "the temporary file is removed";

  // A folder the user may not write to: checked as an ordinary user, since root writes
  // anywhere.
  ASSERT_EQ(::chmod(dir_.c_str(), 0555), 0);
  // The folder was just made readable and searchable but not writable, so the save cannot create
  // its file there; root would ignore this, hence the child as nobody.
  EXPECT_EQ(RunInChild(
                [&] {
                  try {
                    list.SaveToFile(path_);
                  } catch (const FileError& e) {
                    // 0 only for a FileError with kFileAccessDenied, 2 for another code, and 1
                    // when the save succeeded.
                    return e.Code() == kFileAccessDenied ? 0 : 2;
                  }
                  return 1;
                },
                /*as_nobody=*/true),
            0);
  ::chmod(dir_.c_str(), 0700);
  // The denied save also left the earlier file untouched.
  EXPECT_EQ(Get(), before);
}

}  // namespace
}  // namespace kestrello
