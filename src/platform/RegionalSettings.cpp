/*
 * Turns the user's LC_TIME locale into day and month names and date and time separators, and
 * builds log-line prefixes from them. FromUserLocale opens the environment's locale and hands
 * FromLangInfo a reader of its nl_langinfo items. FromLangInfo takes the first non-empty text for
 * each name and falls back to English, and FormatSeparator pulls the separators out of D_FMT and
 * T_FMT.
 */
#include "platform/RegionalSettings.h"

#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace kestrello {
namespace {

constexpr std::array<const char*, 7> kEnglishDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                     "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kEnglishMonths = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Independent of the locale, unlike std::isalnum, so the result never changes with the process
// locale.
bool IsAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length of the conversion at `at` ('%', flags, width, modifier, the letter).
std::size_t ConversionLength(std::string_view format, std::size_t at) {
  // Skips flags, width digits and the E and O modifiers, then counts the conversion letter: "%d"
  // is 2 long and "%-d" is 3. A format that ends after its flags counts to its end.
  std::size_t i = at + 1;
  while (i < format.size() && std::strchr("_-0^#EO123456789", format[i]) != nullptr) ++i;
  return i < format.size() ? i + 1 - at : format.size() - at;
}

}  // namespace

std::string FormatSeparator(std::string_view format, const char* fallback) {
  std::size_t i = format.find('%');
  if (i == std::string_view::npos) return fallback;
  // For "%d.%m.%Y", i moves from 0 to 2, the next '%' is at 3 and the text between is "."; "%H:%M"
  // gives ":" the same way.
  i += ConversionLength(format, i);
  std::size_t next = format.find('%', i);
  if (next == std::string_view::npos) return fallback;
  std::string_view between = format.substr(i, next - i);
  if (between.empty() || between.size() > 3) return fallback;
  bool only_spaces = true;
  for (char c : between) {
    if (static_cast<unsigned char>(c) >= 0x80 || IsAsciiAlnum(c)) return fallback;
    if (c != ' ') only_spaces = false;
  }
  // Spaces alone count as no separator, so "%d %m %Y" yields the fallback, while " / " is kept
  // with its spaces.
  return only_spaces ? fallback : std::string(between);
}

namespace {

std::string TwoDigits(int v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", v);
  return buffer;
}

}  // namespace

LocalTime LocalTime::FromTimeT(std::time_t t) {
  std::tm tm{};
  LocalTime result;
  // On failure the struct's defaults stay. tm counts months from 0 and years from 1900, hence the
  // adjustments below.
  if (::localtime_r(&t, &tm) == nullptr) return result;
  result.Year = tm.tm_year + 1900;
  result.Month = tm.tm_mon + 1;
  result.Day = tm.tm_mday;
  result.Hour = tm.tm_hour;
  result.Minute = tm.tm_min;
  result.Second = tm.tm_sec;
  result.DayOfWeek = tm.tm_wday;
  return result;
}

LocalTime LocalTime::Now() { return FromTimeT(std::time(nullptr)); }

RegionalSettings RegionalSettings::English() {
  RegionalSettings r;
  for (std::size_t i = 0; i < 7; ++i) r.LongDayNames[i] = kEnglishDays[i];
  for (std::size_t i = 0; i < 12; ++i) r.LongMonthNames[i] = kEnglishMonths[i];
  return r;
}

RegionalSettings RegionalSettings::FromLangInfo(const std::function<std::string(nl_item)>& item) {
  RegionalSettings r;
  const nl_item days[7] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  const nl_item months[12] = {MON_1, MON_2, MON_3, MON_4,  MON_5,  MON_6,
                              MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
#ifdef ALTMON_1
  // Several locales give MON_n in the genitive ("марта", "marca"); the standalone
  // names are ALTMON_n, where glibc has them.
  const nl_item standalone[12] = {ALTMON_1, ALTMON_2, ALTMON_3, ALTMON_4,  ALTMON_5,  ALTMON_6,
                                  ALTMON_7, ALTMON_8, ALTMON_9, ALTMON_10, ALTMON_11, ALTMON_12};
#endif
  RegionalSettings english = English();
  for (std::size_t i = 0; i < 7; ++i) {
    r.LongDayNames[i] = item(days[i]);
    if (r.LongDayNames[i].empty()) r.LongDayNames[i] = english.LongDayNames[i];
  }
  for (std::size_t i = 0; i < 12; ++i) {
#ifdef ALTMON_1
    // Without ALTMON_n the names start empty, so the MON_n line below fills them.
    r.LongMonthNames[i] = item(standalone[i]);
#endif
    if (r.LongMonthNames[i].empty()) r.LongMonthNames[i] = item(months[i]);
    if (r.LongMonthNames[i].empty()) r.LongMonthNames[i] = english.LongMonthNames[i];
  }
  r.DateSeparator = FormatSeparator(item(D_FMT), "/");
  r.TimeSeparator = FormatSeparator(item(T_FMT), ":");
  return r;
}

RegionalSettings RegionalSettings::FromUserLocale() {
  // The empty locale name takes LC_ALL, LC_TIME or LANG from the environment, so the result does
  // not depend on setlocale having been called.
  locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return English();
  // Each text is copied into a std::string inside the lambda, before freelocale below frees the
  // locale the returned pointers belong to.
  RegionalSettings r = FromLangInfo([loc](nl_item what) -> std::string {
    const char* text = ::nl_langinfo_l(what, loc);
    return text != nullptr ? text : "";
  });
  ::freelocale(loc);
  return r;
}

std::string LogPrefix(const LocalTime& time, const RegionalSettings& regional) {
  char year[16];
  std::snprintf(year, sizeof year, "%04d", time.Year);
  // Seconds are left out and hours and minutes are zero-padded: Hour 9 and Minute 7 give "09:07"
  // with ":". The year gets at least four digits.
  return "- " + TwoDigits(time.Day) + regional.DateSeparator + TwoDigits(time.Month) +
         regional.DateSeparator + year + " " + TwoDigits(time.Hour) + regional.TimeSeparator +
         TwoDigits(time.Minute) + " - ";
}

}  // namespace kestrello
