/*
 * Tests how RegionalSettings formats log prefixes, pulls separators out of date and time formats,
 * gives English names, loads the user's locale with English fallbacks, and builds LocalTime
 * values. Locale data comes either from the environment through FromUserLocale or from an injected
 * lookup through FromLangInfo. Tests that change LC_ALL, LOCPATH or TZ restore them straight after
 * the call under test, before any assertion, so later tests see the environment they started with.
 */
#include "platform/RegionalSettings.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kestrello {
namespace {

TEST(RegionalSettings, LogPrefixUsesTheSeparators) {
  LocalTime t;
  t.Year = 2024;
  t.Month = 3;
  t.Day = 7;
  t.Hour = 9;
  t.Minute = 5;
  t.Second = 59;
  RegionalSettings regional = RegionalSettings::English();
  // Day 7 and minute 5 come out zero-padded as "07" and "05". The order is day, month, year, then
  // hour and minute. Second 59 never appears.
  EXPECT_EQ(LogPrefix(t, regional), "- 07/03/2024 09:05 - ");
  regional.DateSeparator = ".";
  regional.TimeSeparator = ".";
  EXPECT_EQ(LogPrefix(t, regional), "- 07.03.2024 09.05 - ");
}

TEST(RegionalSettings, SeparatorOfAFormat) {
  const struct {
    const char* format;
    const char* separator;
  } rows[] = {
      {"%d.%m.%Y", "."},   {"%Y-%m-%d", "-"},    {"%m/%d/%y", "/"},
      {"%-d.%-m.%Y", "."}, {"%d. %m. %Y", ". "}, {"%H:%M:%S", ":"},
      {"%H.%M.%S", "."},   {"%Ey/%m", "/"},      {"%Y\xE5\xB9\xB4%m\xE6\x9C\x88", "?"},
      {"%d %b %Y", "?"},   {"%Ih%M", "?"},       {"%D", "?"},
      {"", "?"},           {"%", "?"},
  };
  // The second argument is what comes back when no single separator can be read. In these rows
  // that happens for "%D", "" and a lone "%".
  for (const auto& row : rows)
    EXPECT_EQ(FormatSeparator(row.format, "?"), row.separator) << row.format;
}

TEST(RegionalSettings, EnglishNames) {
  RegionalSettings r = RegionalSettings::English();
  EXPECT_EQ(r.LongDayNames[0], "Sunday");
  EXPECT_EQ(r.LongDayNames[6], "Saturday");
  EXPECT_EQ(r.LongMonthNames[0], "January");
  EXPECT_EQ(r.LongMonthNames[11], "December");
}

TEST(RegionalSettings, CLocaleGivesEnglish) {
  const char* saved = std::getenv("LC_ALL");
  std::string old = saved ? saved : "";
  ::setenv("LC_ALL", "C", 1);
  // Under the plain C locale, both the separators and the names must equal the English defaults.
  RegionalSettings r = RegionalSettings::FromUserLocale();
  if (saved)
    ::setenv("LC_ALL", old.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  RegionalSettings english = RegionalSettings::English();
  EXPECT_EQ(r.DateSeparator, "/");
  EXPECT_EQ(r.TimeSeparator, ":");
  EXPECT_EQ(r.LongDayNames, english.LongDayNames);
  EXPECT_EQ(r.LongMonthNames, english.LongMonthNames);
}

TEST(RegionalSettings, UnknownLocaleFallsBackToEnglish) {
  const char* saved = std::getenv("LC_ALL");
  std::string old = saved ? saved : "";
  ::setenv("LC_ALL", "xx_NOWHERE.UTF-8", 1);
  // A locale name the system cannot load still yields a full English set rather than empty fields.
  RegionalSettings r = RegionalSettings::FromUserLocale();
  if (saved)
    ::setenv("LC_ALL", old.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  EXPECT_EQ(r.LongMonthNames[4], "May");
  EXPECT_EQ(r.DateSeparator, "/");
}

// Locales such as ru and pl give MON_n in the genitive; the standalone ALTMON_n is used.
TEST(RegionalSettings, MonthNamesThatStandAlone) {
  std::map<nl_item, std::string> items = {{MON_3, "marca"},     {MON_4, "kwietnia"},
                                          {ALTMON_3, "marzec"}, {DAY_1, "niedziela"},
                                          {D_FMT, "%d.%m.%Y"},  {T_FMT, "%H:%M:%S"}};
  // The lookup returns an empty string for any item not in the map, which models an item the
  // locale lacks.
  RegionalSettings r = RegionalSettings::FromLangInfo([&](nl_item what) {
    auto it = items.find(what);
    return it == items.end() ? std::string() : it->second;
  });
  // March has both ALTMON_3 and MON_3, and the standalone ALTMON_3 wins. April has only MON_4, and
  // May has neither.
  EXPECT_EQ(r.LongMonthNames[2], "marzec");
  EXPECT_EQ(r.LongMonthNames[3], "kwietnia") << "no standalone name: the ordinary one";
  EXPECT_EQ(r.LongMonthNames[4], "May") << "neither: English";
  EXPECT_EQ(r.LongDayNames[0], "niedziela");
  EXPECT_EQ(r.DateSeparator, ".");
}

// The same through a real glibc locale, built for the test where localedef and the
// locale sources are at hand.
TEST(RegionalSettings, RussianLocaleGivesTheNominative) {
  const TempDir dir;
  const std::string build =
      "localedef -i ru_RU -f UTF-8 " + (dir / "ru_RU.UTF-8") + " >/dev/null 2>&1";
  // The test is skipped, not failed, when the locale cannot be compiled into the temp folder.
  if (std::system(build.c_str()) != 0) GTEST_SKIP() << "localedef or the ru_RU sources are missing";
  const char* saved_all = std::getenv("LC_ALL");
  const std::string old_all = saved_all ? saved_all : "";
  ::setenv("LOCPATH", dir.Path().c_str(), 1);
  ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
  // LOCPATH must already point at the compiled locale here, so that glibc finds ru_RU.UTF-8 in the
  // temp folder.
  RegionalSettings r = RegionalSettings::FromUserLocale();
  ::unsetenv("LOCPATH");
  if (saved_all)
    ::setenv("LC_ALL", old_all.c_str(), 1);
  else
    ::unsetenv("LC_ALL");
  EXPECT_EQ(r.LongMonthNames[2], "Март");  // not the genitive "марта"
  EXPECT_EQ(r.DateSeparator, ".");
}

TEST(LocalTime, FromTimeTInTheLocalZone) {
  const char* saved = std::getenv("TZ");
  std::string old = saved ? saved : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  // The extra 3723 seconds are 3600 + 120 + 3, which gives 01:02:03 past midnight.
  LocalTime t = LocalTime::FromTimeT(951782400 + 3723);  // 2000-02-29 01:02:03, a Tuesday
  if (saved)
    ::setenv("TZ", old.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  EXPECT_EQ(t.Year, 2000);
  // Month counts from 1, so February is 2. DayOfWeek counts from Sunday as 0, matching
  // LongDayNames[0], so Tuesday is 2.
  EXPECT_EQ(t.Month, 2);
  EXPECT_EQ(t.Day, 29);
  EXPECT_EQ(t.Hour, 1);
  EXPECT_EQ(t.Minute, 2);
  EXPECT_EQ(t.Second, 3);
  EXPECT_EQ(t.DayOfWeek, 2);
}

}  // namespace
}  // namespace kestrello
