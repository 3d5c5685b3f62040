#include "convert/NotifiedSkips.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string_view>

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/FileError.h"
#include "platform/IniFile.h"

namespace kestrello {
namespace {

constexpr std::string_view kHeader =
    "# Skipped screenshots Kestrello has announced: size, modification time, path\n";

// One line per file whatever its name holds.
std::string Escape(const std::string& path) {
  std::string out;
  for (const char c : path) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out;
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      ++i;
      out += text[i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

template <typename T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

struct Look {
  std::int64_t size = 0;
  timespec modified{};
};

std::optional<Look> LookAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return Look{static_cast<std::int64_t>(st.st_size), st.st_mtim};
}

bool Same(const Look& look, std::int64_t size, const timespec& modified) {
  return look.size == size && look.modified.tv_sec == modified.tv_sec &&
         look.modified.tv_nsec == modified.tv_nsec;
}

}  // namespace

NotifiedSkips::NotifiedSkips(std::string state_file) : path_(std::move(state_file)) {}

void NotifiedSkips::Load() {
  // The same reader as the settings: a FIFO or a folder of that name is an error, never a hang.
  const std::optional<std::string> text = ReadIniText(path_);
  seen_.clear();
  if (!text) return;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    // "<size> <seconds>.<nanoseconds> <path>"
    const std::size_t space1 = line.find(' ');
    const std::size_t space2 = line.find(' ', space1 == std::string_view::npos ? 0 : space1 + 1);
    if (space1 == std::string_view::npos || space2 == std::string_view::npos) continue;
    const std::string_view time = line.substr(space1 + 1, space2 - space1 - 1);
    const std::size_t dot = time.find('.');
    const auto size = Number<std::int64_t>(line.substr(0, space1));
    const auto seconds = Number<std::int64_t>(time.substr(0, dot));
    const auto nanoseconds =
        dot == std::string_view::npos ? std::nullopt : Number<long>(time.substr(dot + 1));
    if (!size || !seconds || !nanoseconds || space2 + 1 >= line.size()) continue;
    Seen seen;
    seen.path = Unescape(line.substr(space2 + 1));
    seen.size = *size;
    seen.modified.tv_sec = static_cast<std::time_t>(*seconds);
    seen.modified.tv_nsec = *nanoseconds;
    seen_.push_back(std::move(seen));
  }
}

std::vector<SkippedScreenshot> NotifiedSkips::TakeNew(
    const std::vector<SkippedScreenshot>& skipped) {
  const std::size_t before = seen_.size();
  std::erase_if(seen_, [](const Seen& s) {
    const std::optional<Look> now = LookAt(s.path);
    return !now || !Same(*now, s.size, s.modified);
  });
  changed_ = changed_ || seen_.size() != before;

  std::vector<SkippedScreenshot> news;
  for (const SkippedScreenshot& skip : skipped) {
    const std::optional<Look> now = LookAt(skip.file);
    if (!now) {
      news.push_back(skip);
      continue;
    }
    // Still remembered after the pruning above: unchanged since it was announced.
    if (std::any_of(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.path == skip.file; }))
      continue;
    news.push_back(skip);
    seen_.push_back({skip.file, now->size, now->modified});
    changed_ = true;
  }
  return news;
}

void NotifiedSkips::Save() {
  if (!changed_) return;
  std::string text(kHeader);
  for (const Seen& s : seen_) {
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(s.modified.tv_nsec));
    text += std::to_string(s.size) + ' ' + std::to_string(s.modified.tv_sec) + '.' + nanoseconds +
            ' ' + Escape(s.path) + '\n';
  }
  try {
    CreateFolders(FolderPart(path_));
    AtomicFile file(path_);
    file.Write(text.data(), text.size());
    file.Commit(false);  // losing it costs one notification more, never data
  } catch (const FileError& e) {
    throw FileError(e.Code(), "Unable to write to " + path_ + ": " + e.what());
  }
  changed_ = false;
}

}  // namespace kestrello
