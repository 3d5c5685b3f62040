#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

namespace kestrello {
namespace {

// Only A-Z fold: the neighbours of the letters and every byte of a UTF-8 character stay.
TEST(AsciiCase, FoldsOnlyTheLettersAToZ) {
  EXPECT_EQ(FoldAsciiCase("@AZ[`az{"), "@az[`az{");
  EXPECT_EQ(FoldAsciiCase("\xC3\x84RGER.EXE"), "\xC3\x84rger.exe");
  EXPECT_TRUE(EqualsFoldingAsciiCase("Quake4.EXE", "quake4.exe"));
  EXPECT_TRUE(EqualsFoldingAsciiCase("", ""));
  EXPECT_FALSE(EqualsFoldingAsciiCase("\xC3\x84rger", "\xC3\xA4rger"));  // Ä is not ä here
  EXPECT_FALSE(EqualsFoldingAsciiCase("[", "{"));
  EXPECT_FALSE(EqualsFoldingAsciiCase("game", "game "));
}

}  // namespace
}  // namespace kestrello
