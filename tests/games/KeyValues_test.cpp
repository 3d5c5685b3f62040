/*
 * Tests the reader for nested key/value text. Parsed trees are flattened to strings and compared
 * with expected strings. Damaged texts must throw KeyValuesError with an exact, line-numbered
 * message. Lookups and platform conditions are checked on their own. The read and refusal cases
 * are table rows run by parameterised suites, and each suite is named by its row's name field.
 */
#include "games/KeyValues.h"

#include <gtest/gtest.h>

#include <string>

#include "support/FlatKeyValues.h"

namespace kestrello {
namespace {

// Flattening writes one line per entry in reading order: a block as its slash-joined path followed
// by '{', a value as path=value. Nesting shows only in the path, with no line for a closing brace.
std::string Flat(std::string_view text) { return FlatKeyValues(ReadKeyValues(text)); }

struct ReadCase {
  const char* name;
  std::string text;
  std::string flat;
};

class KeyValuesReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(KeyValuesReadTest, Reads) { EXPECT_EQ(Flat(GetParam().text), GetParam().flat); }

// These rows fix the reading rules. A bare token ends at a quote or a brace, and a single slash
// inside it is kept. An unknown escape such as \x keeps its backslash. Repeated keys are kept in
// order. An entry whose [$...] condition fails is dropped along with any block it carries.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyValuesReadTest,
    ::testing::Values(
        ReadCase{"Manifest",
                 "\"AppState\"\n{\n\t\"appid\"\t\t\"410\"\n\t\"name\"\t\t\"Lantern\"\n}\n",
                 "AppState{\nAppState/appid=410\nAppState/name=Lantern\n"},
        ReadCase{"Nested", "\"a\" { \"b\" { \"c\" \"1\" } \"d\" \"2\" }",
                 "a{\na/b{\na/b/c=1\na/d=2\n"},
        ReadCase{"BareTokens", "AppState { appid 410 name Lantern }",
                 "AppState{\nAppState/appid=410\nAppState/name=Lantern\n"},
        ReadCase{"BareTokenEndsAtQuoteOrBrace", "a{b\"c\"}", "a{\na/b=c\n"},
        ReadCase{"Escapes", R"("p" "C:\\Games\\Steam" "q" "say \"hi\"\tok" "r" "\x")",
                 "p=C:\\Games\\Steam\nq=say \"hi\"\tok\nr=\\x\n"},
        ReadCase{"NewlineEscape", R"("k" "a\nb")", "k=a\nb\n"},
        ReadCase{"Comments", "// first\n\"k\" \"v\" // after\n// \"x\" \"y\"\n", "k=v\n"},
        ReadCase{"SlashInsideBareToken", "k a/b", "k=a/b\n"},
        ReadCase{"ByteOrderMarkAndCrlf", "\xEF\xBB\xBF\"k\"\r\n{\r\n\"v\" \"1\"\r\n}\r\n",
                 "k{\nk/v=1\n"},
        ReadCase{"EmptyValuesAndBlocks", "\"a\" \"\" \"b\" {}", "a=\nb{\n"},
        ReadCase{"QuotedTextOverLines", "\"k\" \"one\ntwo\"", "k=one\ntwo\n"},
        ReadCase{"SeveralTopLevelKeys", "a 1 b 2", "a=1\nb=2\n"}, ReadCase{"EmptyText", "", ""},
        ReadCase{"OtherSystemsLeftOut",
                 "\"k\" \"win\" [$WIN32]\n\"k\" \"linux\" [$LINUX]\n\"m\" \"mac\" [$OSX]\n"
                 "\"n\" \"not x360\" [!$X360]\n",
                 "k=linux\nn=not x360\n"},
        ReadCase{"ConditionOnABlock",
                 "\"w\" [$WINDOWS] { \"a\" \"1\" } \"l\" [$POSIX] { \"b\" \"2\" }", "l{\nl/b=2\n"},
        ReadCase{"DuplicateKeysKept", "k 1 k 2", "k=1\nk=2\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// Builds levels lines, each opening one more block and none closed, so the reader meets the depth
// limit before the text ends.
std::string Nested(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "k {\n";
  return text;
}

struct BadCase {
  const char* name;
  std::string text;
  std::string message;
};

class KeyValuesBadTest : public ::testing::TestWithParam<BadCase> {};

// FAIL runs only if reading returned, so accepted text is reported instead of passing silently.
// The message is compared whole, line number included.
TEST_P(KeyValuesBadTest, RefusedWithTheLine) {
  try {
    ReadKeyValues(GetParam().text);
    FAIL() << "read";
  } catch (const KeyValuesError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, KeyValuesBadTest,
    ::testing::Values(
        BadCase{"CutShortInBlock", "\"AppState\"\n{\n\t\"appid\"\t\"410\"\n",
                "line 4: the file ends inside the block opened on line 2 (a '}' is missing)"},
        BadCase{"CutShortInQuotedText", "\"AppState\"\n{\n\t\"name\"\t\"Lant",
                "line 3: a quoted text is not closed (the file ends inside it)"},
        BadCase{"CutShortAfterKey", "\"AppState\"\n{\n\t\"name\"",
                "line 3: the key \"name\" has no value"},
        BadCase{"KeyBeforeClose", "a { b }", "line 1: the key \"b\" has no value"},
        BadCase{"CloseWithoutOpen", "a 1\n}\n", "line 2: a '}' closes no block"},
        BadCase{"BlockWithoutKey", "{ a 1 }", "line 1: a block without a key"},
        BadCase{"ConditionWithoutKey", "[$WIN32] a 1",
                "line 1: a condition [$WIN32] without a key"},
        BadCase{"ConditionNotClosed", "a 1 [$WIN32\n",
                "line 1: a condition '[' is not closed on its line"},
        BadCase{"TooDeep", Nested(70), "line 64: blocks nest deeper than 64 levels"}),
    [](const auto& row) { return std::string(row.param.name); });

// Lookups ignore letter case and keep values and blocks apart. Asking for a value under a block's
// key, or for a block under a value's key, gives null.
TEST(KeyValuesTest, FindsKeysInAnyLetterCase) {
  const KeyValues root = ReadKeyValues("LibraryFolders { ContentStatsID 5 \"1\" \"/mnt/a\" }");
  const KeyValues* block = root.FindBlock("libraryfolders");
  ASSERT_NE(block, nullptr);
  ASSERT_NE(block->FindValue("contentstatsid"), nullptr);
  EXPECT_EQ(*block->FindValue("contentstatsid"), "5");
  EXPECT_EQ(root.FindValue("libraryfolders"), nullptr);  // a block is not a value
  EXPECT_EQ(block->FindBlock("1"), nullptr);             // nor a value a block
}

// Conditions are judged for Linux: $LINUX and $POSIX hold in any letter case and the other systems
// do not. A leading ! negates, || and && combine with or without spaces, and an empty condition
// never holds.
TEST(KeyValuesTest, Conditions) {
  struct Case {
    const char* condition;
    bool holds;
  };
  for (const Case& c :
       {Case{"$LINUX", true}, Case{"$POSIX", true}, Case{"$linux", true}, Case{"$WIN32", false},
        Case{"$WINDOWS", false}, Case{"$OSX", false}, Case{"!$WIN32", true}, Case{"!$LINUX", false},
        Case{" $X360 ", false}, Case{"$WIN32||$LINUX", true}, Case{"$WIN32 || $OSX", false},
        Case{"$POSIX&&!$OSX", true}, Case{"$POSIX&&$OSX", false}, Case{"", false}}) {
    EXPECT_EQ(KeyValuesConditionHolds(c.condition), c.holds) << c.condition;
  }
}

}  // namespace
}  // namespace kestrello
