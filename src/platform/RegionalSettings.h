// The user's regional settings (date and time separators, day and month names) and the
// local date-time value they format; injectable so tests do not depend on the locale.
#pragma once

#include <langinfo.h>

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace kestrello {

struct LocalTime {
  int Year = 1970;
  int Month = 1;  // 1..12
  int Day = 1;    // 1..31
  int Hour = 0;   // 0..23
  int Minute = 0;
  int Second = 0;
  int DayOfWeek = 4;  // 0 = Sunday

  static LocalTime FromTimeT(std::time_t t);  // in the local time zone
  static LocalTime Now();
};

struct RegionalSettings {
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::array<std::string, 7> LongDayNames{};     // index 0 = Sunday
  std::array<std::string, 12> LongMonthNames{};  // index 0 = January

  // From LC_TIME of the user's locale (the environment), whatever the process locale.
  static RegionalSettings FromUserLocale();
  // From a locale's nl_langinfo items: month names that stand alone (ALTMON_n) where the
  // locale has them, else MON_n; English names where an item is empty.
  static RegionalSettings FromLangInfo(const std::function<std::string(nl_item)>& item);
  // The C locale's English names with "/" and ":".
  static RegionalSettings English();
};

// The separator a strftime date or time format puts between its first two fields
// ("%d.%m.%Y" gives "."): up to three ASCII characters that are not letters or digits;
// `fallback` when there is no such text (only spaces, letters, non-ASCII, one field).
std::string FormatSeparator(std::string_view strftime_format, const char* fallback);

// "- DD/MM/YYYY HH:NN - " with the regional separators in place of "/" and ":".
std::string LogPrefix(const LocalTime& time, const RegionalSettings& regional);

}  // namespace kestrello
