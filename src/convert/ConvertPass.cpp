#include "convert/ConvertPass.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include "convert/ConverterTable.h"
#include "convert/OutputPath.h"
#include "convert/ResizeBitmap.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"

namespace kestrello {
namespace {

struct Entry {
  std::string name;
  timespec modified{};
};

bool EndsWithNoCase(std::string_view name, std::string_view extension) {
  if (name.size() < extension.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  std::string_view tail = name.substr(name.size() - extension.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    if (lower(tail[i]) != lower(extension[i])) return false;
  }
  return true;
}

// Every entry of the folder whose name matches "*<extension>" without regard to case,
// hidden files and sub-folders included, in byte order. Fixed before the first picture is
// written, so a picture written into this folder is never met again. A folder that cannot
// be read gives no entries, like a search that finds nothing.
std::vector<Entry> ListEntries(const std::string& folder, std::string_view extension) {
  std::vector<Entry> entries;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return entries;
  while (const dirent* e = ::readdir(dir.get())) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !EndsWithNoCase(name, extension)) continue;
    Entry entry{std::string(name), {}};
    struct stat st;
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, 0) == 0 ||
        ::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      entry.modified = st.st_mtim;
    }
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

void ThrowIfFolder(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw FileError(kFileAccessDenied);
}

// The error's text without a leading "<file name>: " that would repeat the file.
std::string ReasonWithoutName(const std::string& what, const std::string& path) {
  std::string base = path.substr(path.rfind('/') + 1);
  std::string prefix = base + ": ";
  if (!base.empty() && what.compare(0, prefix.size(), prefix) == 0) return what.substr(prefix.size());
  return what;
}

void ConvertEntry(const Converter& converter, const TGameProfile& profile, const Entry& entry,
                  PassObjects& objects, ConversionHost& host, const RegionalSettings& regional,
                  std::string& current_file) {
  const std::string source = ToNativePath(profile.InputFolder.str()) + "/" + entry.name;
  current_file = source;
  ThrowIfFolder(source);
  objects.picture.Transparent = false;  // each read starts unmarked
  std::string skipped = converter.read(objects, source);
  if (!skipped.empty()) {
    host.Log("Game " + profile.GameName.str() + ": " + entry.name + " skipped: " + skipped);
    return;
  }
  if (profile.ResizeImages) {
    ResizeBitmap(objects.picture, profile.ResizeWidth, profile.ResizeHeight);
  }
  const std::string folder = ComposeOutputDir(profile, ScreenshotStamp(entry.modified.tv_sec),
                                              regional);
  if (!ForceOutputDir(folder, host)) return;
  const std::string target =
      ToNativePath(folder) + OutputFileName("", entry.name, converter.output_extension);
  current_file = target;
  const bool deletes_source = converter.delete_step && !profile.KeepOriginal;
  {
    // The flush to disk guards what a crash would otherwise lose: the screenshot about to
    // be deleted, or the file being replaced. A new picture beside a kept one needs none.
    const bool durable = deletes_source || ::access(target.c_str(), F_OK) == 0;
    AtomicFile out(target);
    converter.write(objects, out);
    out.Commit(durable);
  }
  // The picture is complete on disk; its time stamp is a courtesy that some file systems
  // refuse, so a failure here does not fail the entry.
  const timespec times[2] = {{0, UTIME_OMIT}, entry.modified};
  ::utimensat(AT_FDCWD, target.c_str(), times, 0);

  if (deletes_source && !SameFile(source, target)) {
    ::unlink(source.c_str());  // a screenshot that cannot be deleted simply stays
  }
}

void RunPass(const TGameProfile& profile, ConversionHost& host, const RegionalSettings& regional) {
  const Converter* converter = FindConverter(profile.InputFormat, profile.OutputFormat);
  if (converter == nullptr) return;
  const std::vector<Entry> entries =
      ListEntries(ToNativePath(profile.InputFolder.str()), converter->input_extension);
  if (entries.empty()) return;

  PassObjects objects;
  PreparePassObjects(*converter, objects);
  objects.quality = profile.JpegQuality;
  const int total = static_cast<int>(entries.size());
  for (int i = 0; i < total; ++i) {
    if (i > 0 && host.Closing()) break;
    host.Progress(entries[i].name, i, total);
    std::string current_file;
    try {
      ConvertEntry(*converter, profile, entries[i], objects, host, regional, current_file);
    } catch (const std::exception& e) {
      throw ConversionError(current_file, ReasonWithoutName(e.what(), current_file));
    }
  }
}

}  // namespace

ConversionError::ConversionError(const std::string& file, const std::string& reason)
    : std::runtime_error(file + ": " + reason), file_(file), reason_(reason) {}

void ConvertProfile(TGamesList& games, int index, ConversionHost& host,
                    const RegionalSettings& regional) {
  const TGameProfile profile = games.GetProfile(index);
  std::exception_ptr failure;
  try {
    RunPass(profile, host, regional);
  } catch (...) {
    failure = std::current_exception();
  }
  // The closing steps run after an error too, so the starter's state is always restored.
  games.SetConverting(index, false);
  host.Log("Game " + profile.GameName.str() + ": converting ended.");
  host.EnableButtons();
  if (failure) std::rethrow_exception(failure);
}

std::string ManualStartLine(std::string_view game_name) {
  return "Game " + std::string(game_name) + ": manual converting starts.";
}

}  // namespace kestrello
