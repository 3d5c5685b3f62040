/*
 * Tests the settings file code: IniFile reads values by section and key and writes them with
 * WriteStrings, while IniLookup, IniUpdate and IniParseInteger work on text in memory. Each
 * fixture test starts in a fresh temporary folder. Put writes the file's exact bytes, so line
 * endings and byte order marks reach IniFile unchanged, and Get reads the bytes back so whole
 * texts can be compared. Failures are checked by the text of the FileError, which names the file.
 */
#include "platform/IniFile.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include "platform/FileError.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    path_ = (dir_ / "kestrello.ini").string();
  }
  // Binary mode lets \r\n and other bytes pass unchanged in both directions.
  void Put(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TempDir temp_;
  fs::path dir_;
  std::string path_;
};

// Section and key names match regardless of case. Spaces and tabs on both sides of '=' and a
// trailing \r are dropped. Only the first [Settings] section counts, the first of two equal keys
// wins, and lines before any section header are never found.
TEST_F(IniFileTest, ReadsValues) {
  const std::string text =
      "; comment=ignored\n"
      "top=outside any section\n"
      "[Other]\n"
      "Minimized=7\n"
      "[settings]\r\n"
      "  MINIMIZED \t=\t 5  \r\n"
      "firstrun=yes\n"
      "hex=0x10\n"
      "zero=0\n"
      "neg=-3\n"
      "bighex=0xFFFFFFFF\n"
      "overflow=99999999999\n"
      "Profile Version=1.0   \n"
      "empty=\n"
      "dup=first\n"
      "dup=second\n"
      "[Settings]\n"
      "late=from the second section of that name\n";
  Put(text);
  IniFile ini(path_);
  // clang-format off
  const struct {
    const char* key;
    const char* text;
    int as_bool;  // -1: the default
  } rows[] = {
      {"Minimized", "5", 1},     {"minimized", "5", 1},   {"firstrun", "yes", -1},
      {"hex", "0x10", 1},        {"zero", "0", 0},        {"neg", "-3", 1},
      {"bighex", "0xFFFFFFFF", 1}, {"overflow", "99999999999", -1},
      {"Profile Version", "1.0", -1}, {"empty", "", -1},  {"dup", "first", -1},
      {"late", "<none>", -1},    {"missing", "<none>", -1}, {"top", "<none>", -1},
  };
  // clang-format on
  for (const auto& row : rows) {
    EXPECT_EQ(ini.ReadString("SETTINGS", row.key, "<none>"), row.text) << row.key;
    if (row.as_bool >= 0) {
      // The default passed is the opposite of the expected answer, so a pass shows the text was
      // parsed: for zero, the default true has to give way to false.
      EXPECT_EQ(ini.ReadBool("Settings", row.key, row.as_bool == 0), row.as_bool == 1) << row.key;
    } else {
      // Texts that are not a 32-bit integer, such as yes, 1.0 or 99999999999, give back whichever
      // default is passed.
      EXPECT_TRUE(ini.ReadBool("Settings", row.key, true)) << row.key;
      EXPECT_FALSE(ini.ReadBool("Settings", row.key, false)) << row.key;
    }
  }
  EXPECT_EQ(ini.ReadString("Nowhere", "Minimized", "d"), "d");
}

TEST_F(IniFileTest, MissingFileGivesDefaultsUnreadableOneThrows) {
  IniFile missing(path_);
  EXPECT_EQ(missing.ReadString("Settings", "Profile Version", ""), "");
  EXPECT_TRUE(missing.ReadBool("Settings", "firstrun", true));
  // A folder in the file's place is an error for both reads, unlike a missing file, which reads as
  // empty.
  IniFile folder(dir_.string());
  EXPECT_THROW(folder.ReadString("Settings", "a", "d"), FileError);
  EXPECT_THROW(folder.ReadBool("Settings", "a", true), FileError);
}

TEST(IniLookup, QuotesAndByteOrderMark) {
  const struct {
    const char* stored;
    const char* read;
  } rows[] = {
      {"\"1.0\"", "1.0"}, {"'1.0'", "1.0"},     {" \" 1.0 \" ", " 1.0 "}, {"\"\"", ""},
      {"\"", "\""},       {"\"1.0'", "\"1.0'"}, {"\"1.0", "\"1.0"},       {"a \"b\"", "a \"b\""},
  };
  // Spaces outside the quotes are dropped first, then one matching pair of double or single quotes
  // is removed. A lone, mismatched or unclosed quote, or quotes that are not at both ends, stay as
  // they are.
  for (const auto& row : rows) {
    const std::string text = std::string("[Settings]\nv=") + row.stored + "\n";
    EXPECT_EQ(IniLookup(text, "Settings", "v"), row.read) << row.stored;
  }
  // A leading byte order mark is skipped before the first section header, and an update keeps it
  // at the start of the text.
  EXPECT_EQ(IniLookup("\xEF\xBB\xBF[Settings]\nv=1\n", "Settings", "v"), "1");
  EXPECT_EQ(IniUpdate("\xEF\xBB\xBF[Settings]\nv=1\n", "Settings", {{"v", "2"}}),
            "\xEF\xBB\xBF[Settings]\nv=2\n");
  // Only the first mark is one: a second is text, and what was written reads back.
  const std::string twice = IniUpdate("\xEF\xBB\xBF\xEF\xBB\xBF", "Settings", {{"v", "2"}});
  EXPECT_EQ(IniLookup(twice, "Settings", "v"), "2");
}

// A FIFO named like the settings file is refused at once, for reading and for writing.
TEST_F(IniFileTest, FifoIsRefusedWithoutBlocking) {
  // The read and the write each have to fail with their own text, and RunInChild is expected to
  // give 0 only when both refusals matched.
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  EXPECT_EQ(RunInChild([&] {
              IniFile ini(path_);
              int refused = 0;
              try {
                ini.ReadString("Settings", "a", "");
              } catch (const FileError& e) {
                if (std::string(e.what()) == path_ + " is a FIFO, not a regular file") ++refused;
              }
              try {
                ini.WriteStrings("Settings", {{"a", "1"}});
              } catch (const FileError& e) {
                if (std::string(e.what()) == "Unable to write to " + path_ + ": File access denied")
                  ++refused;
              }
              return refused == 2 ? 0 : 1;
            }),
            0);
}

TEST_F(IniFileTest, LongValuesAreCutTo2047Bytes) {
  std::string value(3000, 'v');
  // Bytes 2046 and 2047 form one UTF-8 character across the 2047-byte cut, so both are dropped and
  // 2046 bytes remain. Plain ASCII is cut at exactly 2047.
  value[2046] = '\xC3';  // a two-byte character across the limit is left out whole
  value[2047] = '\xA9';
  Put("[S]\nk=" + value + "\n");
  IniFile ini(path_);
  EXPECT_EQ(ini.ReadString("S", "k", ""), std::string(2046, 'v'));
  Put("[S]\nk=" + std::string(3000, 'w') + "\n");
  EXPECT_EQ(ini.ReadString("S", "k", "").size(), 2047u);
}

// A key is replaced in place under the caller's spelling. A new key goes after the last key of its
// section, before any blank line. A missing section is added after a blank line with the file's
// own line ending. A trailing lone \r is completed to \r\n before a line is added.
TEST_F(IniFileTest, WritesKeepEveryOtherLine) {
  const struct {
    const char* name;
    const char* before;
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  } rows[] = {
      {"new file", nullptr, "Settings", "Minimized", "0", "[Settings]\nMinimized=0\n"},
      {"empty file", "", "Settings", "Minimized", "1", "[Settings]\nMinimized=1\n"},
      {"update in place", "; top\n[settings]\n minimized = 5 \n; note\nfirstrun=1\n", "Settings",
       "Minimized", "0", "; top\n[settings]\nMinimized=0\n; note\nfirstrun=1\n"},
      {"append to section", "[A]\nx=1\n\n[B]\ny=2\n", "a", "z", "3", "[A]\nx=1\nz=3\n\n[B]\ny=2\n"},
      {"append to last section without newline", "[A]\nx=1", "A", "z", "3", "[A]\nx=1\nz=3\n"},
      {"append to empty section", "[A]\n[B]\n", "A", "z", "3", "[A]\nz=3\n[B]\n"},
      {"missing section", "[A]\r\nx=1\r\n", "Settings", "k", "v",
       "[A]\r\nx=1\r\n\r\n[Settings]\r\nk=v\r\n"},
      {"missing section, no final newline", "[A]\nx=1", "B", "k", "v", "[A]\nx=1\n\n[B]\nk=v\n"},
      {"keeps the line's ending", "[A]\r\nx=1\r\ny=2", "A", "y", "3", "[A]\r\nx=1\r\ny=3"},
      {"carriage return at the end", "[A]\nx=1\r", "A", "z", "3", "[A]\nx=1\r\nz=3\n"},
      {"section header ending in a carriage return", "[A]\r", "a", "z", "3", "[A]\r\nz=3\n"},
  };
  for (const auto& row : rows) {
    // Each row starts with no file, and a null before leaves it that way.
    fs::remove(path_);
    if (row.before) Put(row.before);
    IniFile(path_).WriteStrings(row.section, {{row.key, row.value}});
    EXPECT_EQ(Get(), row.after) << row.name;
  }
}

TEST_F(IniFileTest, BatchWriteUpdateAndReadBack) {
  IniFile ini(path_);
  ini.WriteStrings("Settings", {{"Minimized", "1"}, {"firstrun", "0"}, {"Profile Version", "1.0"}});
  // The second call changes only firstrun, and the keys keep their first order.
  ini.WriteStrings("Settings", {{"firstrun", "1"}});
  EXPECT_EQ(Get(), "[Settings]\nMinimized=1\nfirstrun=1\nProfile Version=1.0\n");
  EXPECT_TRUE(ini.ReadBool("Settings", "Minimized", false));
  EXPECT_EQ(ini.ReadString("Settings", "Profile Version", ""), "1.0");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Caps the size of files this process may write, so a write fails even for root.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored so that going past RLIMIT_FSIZE makes the write fail with an error instead
  // of ending the process. Only the soft limit is lowered, and the destructor restores both the
  // limit and the handler.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit saved_{};
  void (*old_handler_)(int) = nullptr;
};

TEST_F(IniFileTest, FailedWriteNamesTheFileAndKeepsIt) {
  const std::string before = "[Settings]\nMinimized=1\n";
  Put(before);
  try {
    // The limit equals the file's current size, 23 bytes, so no longer text can be written. It is
    // declared inside the try, so it is lifted during unwinding, before the checks below run.
    FileSizeLimit limit(before.size());
    IniFile(path_).WriteStrings("Settings", {{"Profile Version", std::string(100, 'x')}});
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path_ + ": Disk full");
  }
  // After the failure the old text is intact and the folder holds only the settings file.
  EXPECT_EQ(Get(), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  // WriteStrings does not create a missing folder, so this write fails with File not found.
  const std::string nowhere = (dir_ / "missing" / "kestrello.ini").string();
  try {
    IniFile(nowhere).WriteStrings("Settings", {{"Minimized", "1"}});
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + nowhere + ": File not found");
  }
}

// Decimal text with an optional sign has to fit in 32 signed bits, and 0x or 0X reads hex. A hex
// value past 32 bits, such as 0x123456789, gives no value, and so does anything else, including a
// trailing space.
TEST(IniParseInteger, Numbers) {
  // clang-format off
  const struct {
    const char* text;
    std::optional<std::int32_t> value;
  } rows[] = {
      {"0", 0},           {"5", 5},          {"+7", 7},          {"-2147483648", INT32_MIN},
      {"2147483647", INT32_MAX},             {"2147483648", std::nullopt},
      {"0x10", 16},       {"0Xff", 255},     {"0x", std::nullopt}, {"0x123456789", std::nullopt},
      {"", std::nullopt}, {"-", std::nullopt}, {"yes", std::nullopt}, {"1.0", std::nullopt},
      {"5 ", std::nullopt},
  };
  // clang-format on
  for (const auto& row : rows) EXPECT_EQ(IniParseInteger(row.text), row.value) << row.text;
}

}  // namespace
}  // namespace kestrello
