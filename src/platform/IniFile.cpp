#include "platform/IniFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AsciiCase.h"
#include "platform/AtomicFile.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/ReadFully.h"
#include "platform/RegularFile.h"

namespace kestrello {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// " (a link to <target>)" for a symbolic link, whose target is where a write fails; else "".
std::string LinkNote(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  if (n <= 0 || std::size_t(n) >= sizeof target) return {};
  return " (a link to " + std::string(target, std::size_t(n)) + ")";
}

// One line of the file, its terminator ("\n", "\r\n" or none at the end) kept apart.
struct Line {
  std::string_view content;
  std::string_view ending;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view whole = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
    text.remove_prefix(whole.size());
    std::size_t cut = whole.size();
    if (cut > 0 && whole[cut - 1] == '\n') --cut;
    // A carriage return at the very end counts as an ending too: it becomes one when a
    // line feed is added after it.
    if (cut > 0 && whole[cut - 1] == '\r') --cut;
    lines.push_back({whole.substr(0, cut), whole.substr(cut)});
  }
  return lines;
}

// The section's name when the line is a section header.
// Ends `out` with a line break unless it is empty or ends with one already.
void EndLine(std::string& out, std::string_view nl) {
  if (out.empty() || out.back() == '\n') return;
  out.append(out.back() == '\r' ? "\n" : nl);
}

std::optional<std::string_view> SectionName(std::string_view content) {
  auto s = Trim(content);
  if (s.empty() || s.front() != '[') return std::nullopt;
  s.remove_prefix(1);
  auto close = s.find(']');
  if (close != std::string_view::npos) s = s.substr(0, close);
  return Trim(s);
}

struct KeyLine {
  std::string_view key;
  std::string_view value;
};

std::optional<KeyLine> ParseKeyLine(std::string_view content) {
  auto s = Trim(content);
  if (s.empty() || s.front() == ';' || s.front() == '[') return std::nullopt;
  auto eq = s.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return KeyLine{Trim(s.substr(0, eq)), Trim(s.substr(eq + 1))};
}

// [first, end) are the lines of the first section called `section`; first is its header.
struct SectionRange {
  std::size_t header;
  std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto name = SectionName(lines[i].content);
    if (!name || !EqualsFoldingAsciiCase(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < lines.size() && !SectionName(lines[end].content)) ++end;
    return SectionRange{i, end};
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, SectionRange range,
                                   std::string_view key) {
  for (std::size_t i = range.header + 1; i < range.end; ++i) {
    auto kv = ParseKeyLine(lines[i].content);
    if (kv && EqualsFoldingAsciiCase(kv->key, key)) return i;
  }
  return std::nullopt;
}

std::string_view CutValue(std::string_view value) {
  if (value.size() <= kIniMaxValueLength) return value;
  std::size_t n = kIniMaxValueLength;
  while (n > 0 && (static_cast<unsigned char>(value[n]) & 0xC0) == 0x80) --n;
  return value.substr(0, n);
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Editors that save UTF-8 with a byte-order mark put it before the first section.
std::string_view WithoutByteOrderMark(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return text;
}

// A value in matching quotes ("1.0" or '1.0') reads without them.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace

std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view key) {
  auto lines = SplitLines(WithoutByteOrderMark(text));
  auto range = FindSection(lines, section);
  if (!range) return std::nullopt;
  auto index = FindKey(lines, *range, key);
  if (!index) return std::nullopt;
  return std::string(CutValue(Unquote(ParseKeyLine(lines[*index].content)->value)));
}

std::string IniUpdate(std::string_view text, std::string_view section, const IniEntries& entries) {
  // A byte-order mark stays where it was, in front of everything; only the first one is a
  // mark, so a second one is text like any other.
  const std::string_view body = WithoutByteOrderMark(text);
  const std::string_view mark = text.substr(0, text.size() - body.size());
  std::string current(body);
  for (const auto& [key, value] : entries) {
    auto lines = SplitLines(current);
    // New lines follow the file's own style.
    std::string_view nl = !lines.empty() && lines.front().ending == "\r\n" ? "\r\n" : "\n";
    std::string entry = key + "=" + value;
    std::string out;
    out.reserve(current.size() + entry.size() + section.size() + 8);
    auto append_lines = [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        out.append(lines[i].content);
        out.append(lines[i].ending);
      }
    };
    auto range = FindSection(lines, section);
    if (!range) {
      out = current;
      if (!out.empty()) {
        EndLine(out, nl);
        out.append(nl);
      }
      out.append("[").append(section).append("]").append(nl);
      out.append(entry).append(nl);
    } else if (auto index = FindKey(lines, *range, key)) {
      append_lines(0, *index);
      out.append(entry);
      out.append(lines[*index].ending);
      append_lines(*index + 1, lines.size());
    } else {
      // After the section's last line that is not blank, so the blank lines that part it
      // from the next section stay where they are.
      std::size_t at = range->header + 1;
      for (std::size_t i = range->header + 1; i < range->end; ++i) {
        if (!Trim(lines[i].content).empty()) at = i + 1;
      }
      append_lines(0, at);
      EndLine(out, nl);
      out.append(entry).append(nl);
      append_lines(at, lines.size());
    }
    current = std::move(out);
  }
  return std::string(mark) + current;
}

std::optional<std::int32_t> IniParseInteger(std::string_view value) {
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    auto digits = value.substr(2);
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9')
        d = c - '0';
      else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
      else
        return std::nullopt;
      v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(v);
  }
  bool negative = false;
  if (!value.empty() && (value[0] == '+' || value[0] == '-')) {
    negative = value[0] == '-';
    value.remove_prefix(1);
  }
  if (value.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    if (v > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {}

std::optional<std::string> ReadIniText(const std::string& path) {
  const std::string failure = "Unable to read " + path + ": ";
  const int fd = OpenRegularFile(path, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    const int code = FileErrorCodeFromErrno(errno);
    throw FileError(code, failure + FileErrorText(code));
  }
  FileDescriptor file(fd);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ReadFully(file.get(), buffer, sizeof buffer);
    if (n < 0) {
      const int code = FileErrorCodeFromErrno(errno);
      throw FileError(code, failure + FileErrorText(code));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

std::string IniFile::ReadString(const std::string& section, const std::string& key,
                                const std::string& default_value) const {
  auto text = ReadIniText(path_);
  if (!text) return default_value;
  auto value = IniLookup(*text, section, key);
  return value ? *value : default_value;
}

bool IniFile::ReadBool(const std::string& section, const std::string& key,
                       bool default_value) const {
  auto text = ReadIniText(path_);
  if (!text) return default_value;
  auto value = IniLookup(*text, section, key);
  if (!value) return default_value;
  auto number = IniParseInteger(*value);
  return number ? *number != 0 : default_value;
}

void IniFile::WriteStrings(const std::string& section, const IniEntries& entries) {
  auto failure = [this](const FileError& e) {
    return FileError(
        e.Code(), "Unable to write to " + path_ + LinkNote(path_) + ": " + FileErrorText(e.Code()));
  };
  std::optional<std::string> text;
  try {
    text = ReadIniText(path_);
  } catch (const FileError& e) {
    // A file that exists but cannot be read must not be replaced by the new keys alone.
    throw failure(e);
  }
  std::string updated = IniUpdate(text ? *text : std::string(), section, entries);
  try {
    AtomicFile file(path_);
    file.Write(updated.data(), updated.size());
    file.Commit();
  } catch (const FileError& e) {
    throw failure(e);
  }
}

}  // namespace kestrello
