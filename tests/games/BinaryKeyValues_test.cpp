/*
 * Checks the binary KeyValues reader against byte strings built with BinaryVdf or written out by
 * hand. Well-formed data is read into a tree and compared through its flattened text form. Damaged
 * data must throw KeyValuesError, whose message names the zero-based byte offset where reading
 * stopped. Each entry is laid out as a type byte, a NUL-ended key and then its value, and the
 * single end byte 0x08 on its own is an empty top level.
 */
#include "games/BinaryKeyValues.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "support/BinaryVdf.h"
#include "support/FlatKeyValues.h"

namespace kestrello {
namespace {

// Reads the bytes and flattens the tree into lines in the order read: a node becomes its
// slash-joined path followed by "{", and a value becomes path=value.
std::string Flat(const std::string& bytes) { return FlatKeyValues(ReadBinaryKeyValues(bytes)); }

struct ReadCase {
  const char* name;
  std::string bytes;
  std::string flat;
};

class BinaryKeyValuesReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BinaryKeyValuesReadTest, Reads) { EXPECT_EQ(Flat(GetParam().bytes), GetParam().flat); }

// In Shortcut the tags node is empty, so it shows as a bare "{" line, and the four End calls close
// tags, 0, shortcuts and the top level. The other cases check that the extremes of int32 and
// uint64 come back exact, that a colour prints as its four bytes separated by spaces, that empty
// and duplicate keys are kept as written, and that empty data and a lone end byte both read as an
// empty tree.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BinaryKeyValuesReadTest,
    ::testing::Values(ReadCase{"Shortcut",
                               BinaryVdf()
                                   .Node("shortcuts")
                                   .Node("0")
                                   .Int32("appid", -1294967296)
                                   .Text("AppName", "Emulated Tides")
                                   .Node("tags")
                                   .End()
                                   .End()
                                   .End()
                                   .End()
                                   .Bytes(),
                               "shortcuts{\nshortcuts/0{\nshortcuts/0/appid=-1294967296\n"
                               "shortcuts/0/AppName=Emulated Tides\nshortcuts/0/tags{\n"},
                      ReadCase{"EveryTypeRead",
                               BinaryVdf()
                                   .Text("text", "caf\xC3\xA9")
                                   .Int32("int", std::numeric_limits<std::int32_t>::min())
                                   .Float32("float", 0.25f)
                                   .Colour("colour", 255, 128, 0, 7)
                                   .Uint64("uint64", std::numeric_limits<std::uint64_t>::max())
                                   .End()
                                   .Bytes(),
                               "text=caf\xC3\xA9\nint=-2147483648\nfloat=0.25\ncolour=255 128 0 7\n"
                               "uint64=18446744073709551615\n"},
                      ReadCase{"EmptyKeysAndValues",
                               BinaryVdf().Text("", "").Node("").End().End().Bytes(), "=\n{\n"},
                      ReadCase{"DuplicateKeysKept",
                               BinaryVdf().Int32("k", 1).Int32("k", 2).End().Bytes(), "k=1\nk=2\n"},
                      ReadCase{"EmptyData", "", ""}, ReadCase{"OnlyTheEndByte", "\x08", ""},
                      // What follows the top level's end byte is not the tree's.
                      ReadCase{"BytesAfterTheEndNotRead",
                               BinaryVdf().Int32("k", 1).End().Raw("\x01x").Bytes(), "k=1\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Opens the given number of nodes named n and never closes them; each takes three bytes (type, n,
// NUL), so node i starts at byte 3i.
std::string Nested(int levels) {
  BinaryVdf vdf;
  for (int i = 0; i < levels; ++i) vdf.Node("n");
  return vdf.Bytes();
}

struct BadCase {
  const char* name;
  std::string bytes;
  std::string message;
};

// A cut inside a string reports where that key or text began: byte 1, after the type byte, in
// CutInKey, and byte 3, after k and its NUL, in CutInText. A cut inside a number reports where the
// value began: byte 7 in CutInInt32, although only two of its four bytes are present.
class BinaryKeyValuesBadTest : public ::testing::TestWithParam<BadCase> {};

// The read must throw, and reaching FAIL means damaged bytes were accepted. The whole message text
// is compared, so its offset and wording are part of what is checked.
TEST_P(BinaryKeyValuesBadTest, RefusedWithTheOffset) {
  try {
    ReadBinaryKeyValues(GetParam().bytes);
    FAIL() << "read";
  } catch (const KeyValuesError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

// In NodeNotEnded, shortcuts spans bytes 0 to 10 (type, nine letters, NUL), node 0 opens at 11 and
// takes three bytes, and appid takes eleven (type, five letters, NUL, four bytes), so the data
// runs out at 25. In UnknownType the int32 entry fills bytes 0 to 6 and the bad type sits at 7. In
// TooDeep the refused node starts at 189, which is 3 times 63: the sixty-fourth node below the top
// level.
INSTANTIATE_TEST_SUITE_P(
    Damaged, BinaryKeyValuesBadTest,
    ::testing::Values(
        BadCase{"CutInKey", std::string("\1AppNa", 6),
                "byte 1: the data ends inside a key (its closing NUL is missing)"},
        BadCase{"CutInText", std::string("\x01k\0Emul", 7),
                "byte 3: the data ends inside the text of \"k\" (its closing NUL is missing)"},
        BadCase{"CutInInt32", std::string("\2appid\0\1\2", 9),
                "byte 7: the data ends inside the 4-byte value of \"appid\""},
        BadCase{"CutInUint64", std::string("\x07k\0\1\2\3\4\5\6\7", 10),
                "byte 3: the data ends inside the 8-byte value of \"k\""},
        BadCase{"NodeNotEnded", BinaryVdf().Node("shortcuts").Node("0").Int32("appid", 1).Bytes(),
                "byte 25: the data ends inside the node \"0\" opened at byte 11 (its end byte is "
                "missing)"},
        BadCase{"TopLevelNotEnded", BinaryVdf().Node("shortcuts").End().Bytes(),
                "byte 12: the data ends before the end byte of the top level"},
        BadCase{"PointerRefused", std::string("\x04ptr\0\0\0\0\0\x08", 10),
                "byte 0: the value of \"ptr\" is a pointer (type 0x04), which has no meaning in "
                "a file"},
        BadCase{"WideTextRefused", std::string("\x05w\0\0\0\x08", 6),
                "byte 0: the value of \"w\" is a wide text (type 0x05), which has no agreed "
                "layout"},
        BadCase{"UnknownType", std::string("\x02k\0\0\0\0\0\x0Bk\0", 10),
                "byte 7: the type byte 0x0B is not a KeyValues type"},
        BadCase{"ControlBytesInKeyShownAsQuestionMarks", std::string("\x04\x01\x0A\0", 4),
                "byte 0: the value of \"??\" is a pointer (type 0x04), which has no meaning in a "
                "file"},
        BadCase{"TooDeep", Nested(70), "byte 189: nodes nest deeper than 64 levels"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BinaryKeyValuesTest, NestedAsDeepAsAllowed) {
  BinaryVdf vdf;
  // Opens one node fewer than the limit because the top level already counts as a level; the
  // second loop's extra End closes the top level.
  for (int i = 1; i < kKeyValuesMaxDepth; ++i) vdf.Node("n");
  for (int i = 0; i < kKeyValuesMaxDepth; ++i) vdf.End();
  const KeyValues root = ReadBinaryKeyValues(vdf.Bytes());
  const KeyValues* node = &root;
  int levels = 0;
  // Follows the first child downwards; every opened node has exactly one child except the
  // innermost, so the count is the nesting depth below the top level.
  while (!node->children.empty()) {
    node = &node->children.front();
    ++levels;
  }
  EXPECT_EQ(levels, kKeyValuesMaxDepth - 1);
}

// A file Steam was still writing: every cut short of the last byte is refused, none read
// as a shorter list.
TEST(BinaryKeyValuesTest, EveryCutOfAShortcutsFileIsRefused) {
  // Two shortcuts give cut points inside keys, texts and numbers, and before missing end bytes.
  const std::string whole = SteamShortcutsVdf({{-1294967296, "Emulated Tides", "/usr/bin/tides"},
                                               {1000, "Second Shortcut", "/opt/second/run"}});
  ASSERT_NO_THROW(ReadBinaryKeyValues(whole));
  // Sizes start at 1 because empty data is read as an empty tree rather than refused.
  for (std::size_t size = 1; size < whole.size(); ++size) {
    EXPECT_THROW(ReadBinaryKeyValues(whole.substr(0, size)), KeyValuesError) << size;
  }
}

}  // namespace
}  // namespace kestrello
