/*
 * Checks that GameFolderName turns a game title into a single folder name. Slashes and backslashes
 * become underscores and control bytes become spaces, while other punctuation and any UTF-8, even
 * invalid, is kept. Edges are trimmed, a leading dot is replaced, and the result is cut to the
 * byte limit (255 in these cases) without splitting a character.
 */
#include "games/GameFolderName.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrello {
namespace {

// A run of n letters a, one byte each, used to land exactly on the byte limit.
std::string A(std::size_t n) { return std::string(n, 'a'); }

struct NameCase {
  const char* name;
  std::string title;
  std::string folder;
};

// In CRLF the pair of control bytes gives one space. In "..", trimming trailing dots leaves
// nothing for the leading dot rule to replace. In A(252) followed by two spaces, a dot and a
// space, the cut at 255 leaves three trailing bytes that trimming then removes.
class GameFolderNameTest : public ::testing::TestWithParam<NameCase> {};

// 300 continuation bytes with no lead byte are cut to 252, not 255, so the cut backs off over
// continuation bytes even when no whole character is there to protect.
TEST_P(GameFolderNameTest, OneSafeName) {
  const std::string folder = GameFolderName(GetParam().title);
  EXPECT_EQ(folder, GetParam().folder);
  // Every case also checks the byte bound, including those that expect an empty name.
  EXPECT_LE(folder.size(), kFolderNameMaxBytes);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Titles, GameFolderNameTest,
    ::testing::Values(
        NameCase{"KeptAsItIs", "Lantern Coast", "Lantern Coast"},
        NameCase{"OtherPunctuationKept", "Portal: Still <Alive>? \"Yes\" | *", "Portal: Still <Alive>? \"Yes\" | *"},
        NameCase{"Utf8Kept", "\xC5\x8Ckami \xE5\xA4\xA7\xE7\xA5\x9E", "\xC5\x8Ckami \xE5\xA4\xA7\xE7\xA5\x9E"},
        NameCase{"InvalidUtf8Kept", "Bad\xFF\xC3", "Bad\xFF\xC3"},
        NameCase{"SlashReplaced", "AC/DC Live", "AC_DC Live"},
        NameCase{"BackslashReplaced", "Back\\Slash", "Back_Slash"},
        NameCase{"OnlySlashes", "//", "__"},
        NameCase{"LineBreakBecomesSpace", "First\r\nSecond", "First Second"},
        NameCase{"TabAndDelBecomeSpace", "A\tB\177C", "A B C"},
        NameCase{"NulBecomesSpace", std::string("A\0B", 3), "A B"},
        NameCase{"ControlAtTheEdgesTrimmed", "\x01\x02Title\n", "Title"},
        NameCase{"SpacesTrimmed", "  Title  ", "Title"},
        NameCase{"TrailingDotsTrimmed", "S.T.A.L.K.E.R.", "S.T.A.L.K.E.R"},
        NameCase{"TrailingDotsAndSpacesTrimmed", "Wait . . . ", "Wait"},
        NameCase{"LeadingDotReplaced", ".hack", "_hack"},
        NameCase{"OnlyTheFirstLeadingDotReplaced", "..Dots", "_.Dots"},
        NameCase{"LeadingDotAfterSpacesReplaced", "  .hidden", "_hidden"},
        NameCase{"DotDotIsNothing", "..", ""},
        NameCase{"OnlyDotsAndSpacesIsNothing", " . . ", ""},
        NameCase{"OnlyControlIsNothing", "\n\t", ""},
        NameCase{"EmptyIsNothing", "", ""},
        NameCase{"LongCut", A(300), A(255)},
        NameCase{"JustFits", A(255), A(255)},
        NameCase{"CutBeforeCharacterStartingAtTheLimit", A(255) + "\xC3\xA9", A(255)},
        NameCase{"TwoByteCharacterAcrossTheLimitLeftOut", A(254) + "\xC3\xA9", A(254)},
        NameCase{"ThreeByteCharacterAcrossTheLimitLeftOut", A(253) + "\xE2\x82\xAC" + A(5), A(253)},
        NameCase{"FourByteCharacterAcrossTheLimitLeftOut", A(252) + "\xF0\x9F\x98\x80" + A(5), A(252)},
        NameCase{"StrayContinuationBytesCutAnyway", std::string(300, '\x80'), std::string(252, '\x80')},
        NameCase{"SpaceAndDotAtTheCutTrimmed", A(252) + "  . " + A(9), A(252)},
        NameCase{"CutAfterReplacingNotBefore", std::string(200, '\n') + "Title", "Title"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

}  // namespace
}  // namespace kestrello
