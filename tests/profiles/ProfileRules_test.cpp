#include "profiles/ProfileRules.h"

#include <string>

#include <gtest/gtest.h>

namespace kestrello {
namespace {

std::string Cyrillic(int letters) {
  std::string text;
  for (int i = 0; i < letters; ++i) text += "\xD0\x96";  // two bytes each
  return text;
}

TEST(ProfileTexts, LengthsAreCountedInBytes) {
  const std::string fits255(255, 'x');
  EXPECT_NO_THROW(CheckProfileTexts({std::string(50, 'n'), fits255, fits255, fits255,
                                     std::string(75, 'm')}));
  EXPECT_NO_THROW(CheckProfileTexts({std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt}));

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
  for (const auto& row : rows) {
    try {
      CheckProfileTexts({row.name, row.exe, row.input, row.output, row.mask});
      ADD_FAILURE() << "no error for " << row.field;
    } catch (const ProfileTextTooLong& e) {
      EXPECT_EQ(e.Field(), row.field);
      EXPECT_EQ(e.Length(), row.length);
      EXPECT_EQ(e.Capacity(), row.capacity);
      EXPECT_EQ(std::string(e.what()), "The " + std::string(row.field) + " is " +
                                           std::to_string(row.length) +
                                           " bytes long; a profile holds at most " +
                                           std::to_string(row.capacity) + " bytes.");
    }
  }
}

}  // namespace
}  // namespace kestrello
