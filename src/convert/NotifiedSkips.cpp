#include "convert/NotifiedSkips.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/DataFolder.h"
#include "platform/FileError.h"
#include "platform/RegularFile.h"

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

// "1 MB", or the bytes of a cap that is no whole number of MB.
std::string SizeText(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

NotifiedSkips::NotifiedSkips(std::string state_file, std::size_t max_file_bytes)
    : path_(std::move(state_file)), max_file_bytes_(max_file_bytes) {}

void NotifiedSkips::Load() {
  seen_.clear();
  std::optional<std::string> text;
  try {
    // A FIFO or a folder of that name is an error, never a hang.
    text = ReadRegularFile(path_, max_file_bytes_);
  } catch (const FileTooLarge&) {
    SetAside();
  } catch (const FileError& e) {
    const std::string reason = e.what();
    if (reason.rfind(path_, 0) == 0) throw;  // named already
    throw FileError(e.Code(), "Unable to read " + path_ + ": " + reason);
  }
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

void NotifiedSkips::SetAside() {
  const std::string too_large = path_ + " is larger than " + SizeText(max_file_bytes_) +
                                ", which no list of announced screenshots is";
  // A file set aside before stays too: the first free name of "<file>.too-large", ".2", ...
  std::string aside = path_ + ".too-large";
  struct stat st {};
  for (int n = 2; ::lstat(aside.c_str(), &st) == 0; ++n) {
    aside = path_ + ".too-large." + std::to_string(n);
  }
  if (::rename(path_.c_str(), aside.c_str()) != 0) {
    const FileError error = FileError::FromErrno(errno);
    kept_off_ = true;
    throw FileError(error.Code(), too_large + "; it cannot be set aside (" + error.what() +
                                      ") and is left as it is");
  }
  throw FileError(-EFBIG, too_large + "; it is set aside as " + aside);
}

void NotifiedSkips::Save() {
  if (!changed_ || kept_off_) return;
  std::vector<std::string> lines;
  lines.reserve(seen_.size());
  for (const Seen& s : seen_) {
    char nanoseconds[16];
    std::snprintf(nanoseconds, sizeof nanoseconds, "%09ld", static_cast<long>(s.modified.tv_nsec));
    lines.push_back(std::to_string(s.size) + ' ' + std::to_string(s.modified.tv_sec) + '.' +
                    nanoseconds + ' ' + Escape(s.path) + '\n');
  }
  // The newest entries that fit: the oldest are forgotten, and told again if they come back.
  std::size_t total = kHeader.size();
  std::size_t first = lines.size();
  while (first > 0 && total + lines[first - 1].size() <= max_file_bytes_)
    total += lines[--first].size();
  seen_.erase(seen_.begin(), seen_.begin() + std::ptrdiff_t(first));
  std::string text(kHeader);
  text.reserve(total);
  for (std::size_t i = first; i < lines.size(); ++i) text += lines[i];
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

std::vector<SkippedScreenshot> NotifiedSkips::TakeNewKept(
    const std::vector<SkippedScreenshot>& skipped, LogSink& log) {
  const bool kept = !path_.empty();
  auto on_disk = [&](void (NotifiedSkips::*step)()) {
    try {
      (this->*step)();
    } catch (const FileError& e) {
      if (!std::exchange(failure_told_, true)) log.Log(e.what());
    }
  };
  if (kept && !std::exchange(loaded_, true)) on_disk(&NotifiedSkips::Load);
  std::vector<SkippedScreenshot> news = TakeNew(skipped);
  if (kept) on_disk(&NotifiedSkips::Save);
  return news;
}

}  // namespace kestrello
