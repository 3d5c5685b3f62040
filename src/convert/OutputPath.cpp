#include "convert/OutputPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "games/GameFolderName.h"

namespace kestrello {
namespace {

// A text decoded for case-free comparison: one folded key per character, with the byte
// offset where each character starts. Bytes that are not valid UTF-8 stand for
// themselves, with keys above the Unicode range so they never equal a real character.
struct FoldedText {
  std::vector<std::uint32_t> keys;
  std::vector<std::size_t> offsets;  // one more than keys: the end of the text last
};

constexpr std::uint32_t kRawByteBase = 0x110000;

// Upper case of the letters of Latin-1, Latin Extended-A, basic Greek and Cyrillic;
// fixed, so the result never depends on the process locale.
std::uint32_t UpperCase(std::uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c < 0x80) return c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  if (c == 0xB5) return 0x39C;
  if (c >= 0x100 && c <= 0x137) return c & ~1u;
  if (c == 0x131) return 'I';
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
  if (c >= 0x14A && c <= 0x177) return c & ~1u;
  if (c == 0x17F) return 'S';
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Length of the valid UTF-8 sequence at `i` and its code point; 0 when invalid.
std::size_t DecodeUtf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b = byte(i);
  std::size_t len;
  std::uint32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if ((b & 0xE0) == 0xC0) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

FoldedText Fold(std::string_view s) {
  FoldedText out;
  out.keys.reserve(s.size());
  out.offsets.reserve(s.size() + 1);
  std::size_t i = 0;
  while (i < s.size()) {
    std::uint32_t cp = 0;
    std::size_t len = DecodeUtf8(s, i, cp);
    out.offsets.push_back(i);
    if (len == 0) {
      out.keys.push_back(kRawByteBase + static_cast<std::uint8_t>(s[i]));
      i += 1;
    } else {
      out.keys.push_back(UpperCase(cp));
      i += len;
    }
  }
  out.offsets.push_back(s.size());
  return out;
}

std::string TwoDigits(int value) {
  std::string s = std::to_string(value);
  return s.size() < 2 ? "0" + s : s;
}

std::string FourDigits(int value) {
  std::string s = std::to_string(value);
  while (s.size() < 4) s.insert(s.begin(), '0');
  return s;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes the folder unless it is one; the outcome is checked by the final test. The first
// failure's errno goes to `error` (ENOTDIR for a file in the way): later levels fail
// only because of it.
void MakeFolder(const std::string& path, int& error) {
  if (IsFolder(path) || ::mkdir(path.c_str(), 0777) == 0 || error != 0) return;
  error = errno == EEXIST ? ENOTDIR : errno;
}

}  // namespace

std::string ReplaceAllNoCase(std::string_view text, std::string_view pattern,
                             std::string_view replacement) {
  if (pattern.empty() || text.empty()) return std::string(text);
  FoldedText t = Fold(text);
  FoldedText p = Fold(pattern);
  const std::size_t n = t.keys.size();
  const std::size_t m = p.keys.size();
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;  // byte offset of the text not yet appended
  std::size_t i = 0;
  while (m <= n && i + m <= n) {
    bool hit = true;
    for (std::size_t k = 0; k < m; ++k) {
      if (t.keys[i + k] != p.keys[k]) {
        hit = false;
        break;
      }
    }
    if (!hit) {
      ++i;
      continue;
    }
    result.append(text.substr(copied, t.offsets[i] - copied));
    result.append(replacement);
    i += m;
    copied = t.offsets[i];
  }
  result.append(text.substr(copied));
  return result;
}

namespace {

// The tokens of ExpandDirMask replaced in `text`, its separators left as they are.
std::string ExpandTokens(std::string_view text, const LocalTime& stamp,
                         std::string_view profile_name, const RegionalSettings& regional,
                         std::string_view game) {
  auto name_at = [](const auto& names, int index) -> std::string {
    return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[index] : "";
  };
  std::string s(text);
  s = ReplaceAllNoCase(s, "%dd%", TwoDigits(stamp.Day));
  s = ReplaceAllNoCase(s, "%mm%", TwoDigits(stamp.Month));
  s = ReplaceAllNoCase(s, "%yyyy%", FourDigits(stamp.Year));
  s = ReplaceAllNoCase(s, "%hh%", TwoDigits(stamp.Hour));
  s = ReplaceAllNoCase(s, "%nn%", TwoDigits(stamp.Minute));
  s = ReplaceAllNoCase(s, "%ss%", TwoDigits(stamp.Second));
  s = ReplaceAllNoCase(s, "%day%", name_at(regional.LongDayNames, stamp.DayOfWeek));
  s = ReplaceAllNoCase(s, "%month%", name_at(regional.LongMonthNames, stamp.Month - 1));
  s = ReplaceAllNoCase(s, "%profile%", profile_name);
  // Last, so that a title holding a token's text is never expanded.
  if (s.find('%') != std::string::npos) {
    s = ReplaceAllNoCase(s, "%game%",
                         game.empty() ? GameFolderName(profile_name) : std::string(game));
  }
  return s;
}

// Both start a folder level; written as '\' the expanded mask reads as it always has.
std::string MaskWithBackslashes(std::string_view mask) {
  std::string s(mask);
  for (char& c : s) {
    if (c == '/') c = '\\';
  }
  return s;
}

}  // namespace

std::string ExpandDirMask(std::string_view text, const LocalTime& stamp,
                          std::string_view profile_name, const RegionalSettings& regional,
                          std::string_view game) {
  // Before the tokens, so a name put in keeps its own characters.
  return ExpandTokens(MaskWithBackslashes(text), stamp, profile_name, regional, game);
}

std::string ComposeOutputDir(const GameProfile& profile, const LocalTime& stamp,
                             const RegionalSettings& regional, std::string_view game) {
  std::string folder = profile.OutputFolder + "\\";
  if (!profile.UseDirMask) return folder;
  // The output folder keeps its own separators; only the mask's are written as '\'. No
  // token spans the joining backslash, so the two parts expand as the joined text would.
  return ExpandTokens(folder, stamp, profile.GameName, regional, game) +
         ExpandDirMask(profile.DirMask, stamp, profile.GameName, regional, game);
}

std::string OutputFileName(std::string_view output_dir, std::string_view source_name,
                           std::string_view extension) {
  std::size_t dot = source_name.rfind('.');
  std::size_t sep = source_name.find_last_of("\\:/");
  std::string_view stem = source_name;
  if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) {
    stem = source_name.substr(0, dot);
  }
  std::string result(output_dir);
  result.append(stem);
  result.append(extension);
  return result;
}

LocalTime ScreenshotStamp(std::time_t modified) {
  LocalTime t = LocalTime::FromTimeT(modified);
  t.Second -= t.Second % 2;
  return t;
}

std::string ToNativePath(std::string_view text) {
  std::string s(text);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

bool ForceOutputDir(std::string_view path, LogSink& log) {
  int error = 0;
  return ForceOutputDir(path, log, error);
}

bool ForceOutputDir(std::string_view path, LogSink& log, int& error) {
  error = 0;
  const std::string native = ToNativePath(path);
  std::size_t last = native.rfind('/');
  std::string drive;
  if (native.size() >= 2 && native[1] == ':' &&
      ((native[0] >= 'A' && native[0] <= 'Z') || (native[0] >= 'a' && native[0] <= 'z'))) {
    drive = native.substr(0, 2);
  }
  const std::string folder = last == std::string::npos ? drive : native.substr(0, last + 1);
  if (IsFolder(folder)) return true;

  // Build the folder level by level from the drive part (or the root, or the current
  // folder for a relative path); each level ends with its separator.
  std::string rest = native.substr(drive.size(), folder.size() - drive.size());
  std::string built = drive;
  std::size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    built += rest.substr(0, slash + 1);
    rest.erase(0, slash + 1);
  }
  MakeFolder(built, error);
  while ((slash = rest.find('/')) != std::string::npos) {
    built += rest.substr(0, slash + 1);
    rest.erase(0, slash + 1);
    MakeFolder(built, error);
  }
  if (IsFolder(built)) return true;
  if (error == 0) error = ENOTDIR;
  log.Log("Something went wrong with the directory creation, possible bug !");
  return false;
}

}  // namespace kestrello
