#include "games/ExecutableSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <utility>

#include "platform/AsciiCase.h"
#include "platform/FileDescriptor.h"
#include "platform/ReadFully.h"

namespace kestrello {
namespace {

bool EndsWith(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// Folders that hold only what a game installs or runs beside itself.
bool IsHelperFolderName(std::string_view name) {
  static constexpr std::array<std::string_view, 19> kFolders = {
      "_commonredist", "commonredist",      "redist",        "redistributable", "redistributables",
      "__installer",   "installer",         "installers",    "directx",         "dotnetfx",
      "vcredist",      "prereqs",           "prerequisites", "easyanticheat",   "battleye",
      "thirdparty",    "crashreportclient", "__macosx",      "crashpad"};
  if (name.empty() || name.front() == '.') return true;
  const std::string lower = FoldAsciiCase(name);
  return std::find(kFolders.begin(), kFolders.end(), lower) != kFolders.end();
}

// Extensions a Linux game's program carries, besides none at all ("hl2_linux").
bool IsProgramExtension(std::string_view ext) {
  static constexpr std::array<std::string_view, 11> kExtensions = {
      "x86_64", "x86", "x64", "amd64", "i386", "i686", "bin", "elf", "appimage", "linux", "run"};
  return std::find(kExtensions.begin(), kExtensions.end(), ext) != kExtensions.end();
}

struct Candidate {
  std::string path;
  std::uint64_t size = 0;
  ExecutableKind kind = ExecutableKind::kElf;
};

// The kind of program the file's first bytes show, if any: an ELF executable or position-
// independent program, or a DOS/Windows "MZ" image.
bool ReadProgramKind(int dir_fd, const char* name, bool windows_name, ExecutableKind& kind) {
  const int raw = ::openat(dir_fd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0) return false;
  FileDescriptor fd(raw);
  unsigned char head[20] = {};
  const ssize_t got = ReadFully(fd.get(), head, sizeof head);
  if (windows_name) {
    if (got < 2 || head[0] != 'M' || head[1] != 'Z') return false;
    kind = ExecutableKind::kWindows;
    return true;
  }
  if (got < static_cast<ssize_t>(sizeof head) || head[0] != 0x7F || head[1] != 'E' ||
      head[2] != 'L' || head[3] != 'F') {
    return false;
  }
  // e_type in the file's own byte order: 2 an executable, 3 a PIE (or a library, whose
  // names were already passed over).
  const unsigned type = head[5] == 2 ? (head[16] << 8 | head[17]) : (head[17] << 8 | head[16]);
  if (type != 2 && type != 3) return false;
  kind = ExecutableKind::kElf;
  return true;
}

// Whether a lower-case file name is one of the helpers a game ships beside its program (a
// crash reporter, a redistributable's installer, an uninstaller, a browser helper), or a
// shared library.
bool IsHelperLowerName(std::string_view lower) {
  static constexpr std::array<std::string_view, 35> kParts = {
      "crashhandler", "crashreport", "crash_report", "crashpad",      "crashsender",
      "crashdump",    "crashupload", "crashmonitor", "bugreport",     "errorreport",
      "redist",       "dxsetup",     "dxwebsetup",   "directx",       "dotnetfx",
      "ndp4",         "physx",       "oalinst",      "xnafx",         "setup",
      "unins",        "install",     "prereq",       "easyanticheat", "start_protected_game",
      "battleye",     "beservice",   "cefsharp",     "subprocess",    "webhelper",
      "qtwebengine",  "updater",     "uploader",     "vulkaninfo",    "launcherhelper"};
  if (EndsWith(lower, ".so") || lower.find(".so.") != std::string_view::npos) return true;
  for (std::string_view part : kParts) {
    if (lower.find(part) != std::string_view::npos) return true;
  }
  return false;
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

std::vector<std::string> FindExecutables(const std::string& folder, ExecutableKind preferred,
                                         const ExecutableSearchLimits& limits) {
  std::vector<Candidate> found;
  std::set<std::pair<dev_t, ino_t>> seen;  // a program linked twice counts once
  std::deque<std::pair<std::string, int>> folders{{folder, 0}};
  int entries = 0;
  while (!folders.empty() && entries < limits.max_entries) {
    auto [path, depth] = std::move(folders.front());
    folders.pop_front();
    // The install folder itself may be a link (a game moved to another drive); the
    // folders below it are entered only as they are.
    const int raw =
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 0 ? O_NOFOLLOW : 0));
    if (raw < 0) continue;
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(raw));
    if (!dir) {
      ::close(raw);
      continue;
    }
    const int dir_fd = ::dirfd(dir.get());
    while (entries < limits.max_entries) {
      const dirent* entry = ::readdir(dir.get());
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      ++entries;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode)   ? DT_DIR
               : S_ISREG(st.st_mode) ? DT_REG
               : S_ISLNK(st.st_mode) ? DT_LNK
                                     : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        if (depth < limits.max_depth && !IsHelperFolderName(name)) {
          folders.emplace_back(path + "/" + entry->d_name, depth + 1);
        }
        continue;
      }
      if (type != DT_REG && type != DT_LNK) continue;
      if (name.front() == '.') continue;
      // Most entries are data files: told apart by their extension before anything else.
      const std::string lower = FoldAsciiCase(name);
      const bool windows_name = EndsWith(lower, ".exe");
      const std::size_t dot = lower.rfind('.');
      if (!windows_name && dot != std::string::npos && dot > 0 &&
          !IsProgramExtension(std::string_view(lower).substr(dot + 1))) {
        continue;
      }
      if (IsHelperLowerName(lower)) continue;
      struct stat st {};
      if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      if (!windows_name && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) continue;
      ExecutableKind kind;
      if (!ReadProgramKind(dir_fd, entry->d_name, windows_name, kind)) continue;
      if (!seen.insert({st.st_dev, st.st_ino}).second) continue;
      found.push_back({path + "/" + entry->d_name, static_cast<std::uint64_t>(st.st_size), kind});
    }
  }
  std::sort(found.begin(), found.end(), [preferred](const Candidate& a, const Candidate& b) {
    const bool a_first = a.kind == preferred, b_first = b.kind == preferred;
    if (a_first != b_first) return a_first;
    if (a.size != b.size) return a.size > b.size;
    return a.path < b.path;
  });
  std::vector<std::string> paths;
  for (Candidate& c : found) {
    if (paths.size() >= limits.max_results) break;
    paths.push_back(std::move(c.path));
  }
  return paths;
}

}  // namespace kestrello
