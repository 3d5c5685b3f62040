// Reading a launcher's own files: whole, bounded in size, never blocking on a FIFO, with
// errors that name the file.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrello {

// A launcher file that exists but cannot be used; what() is the reason, File() the path.
class LauncherFileError : public std::runtime_error {
 public:
  LauncherFileError(std::string file, const std::string& reason)
      : std::runtime_error(reason), file_(std::move(file)) {}
  const std::string& File() const noexcept { return file_; }

 private:
  std::string file_;
};

// Launchers' files are kilobytes to a few megabytes (Heroic's GOG library with its art
// links); anything larger is not one of them.
inline constexpr std::size_t kLauncherFileMaxBytes = 64u << 20;

// The whole content of `path`, or nullopt when it does not exist (a launcher that never
// wrote it). Throws LauncherFileError when it exists but cannot be read, is not a regular
// file, or is larger than `max_bytes`.
std::optional<std::string> ReadLauncherFile(const std::string& path,
                                            std::size_t max_bytes = kLauncherFileMaxBytes);

// The canonical path of an existing file or folder (symbolic links and "..", resolved), or
// nullopt when it cannot be resolved.
std::optional<std::string> CanonicalPath(const std::string& path);

bool IsFolder(const std::string& path);
bool IsRegularFile(const std::string& path);

// The names in a folder (without "." and ".."), in no particular order; empty when it
// cannot be read.
std::vector<std::string> FolderEntries(const std::string& path);

// Whether `name` names an entry of a folder and nothing else: not empty, no '/', not "."
// or "..". Launcher files that give a folder or file name are checked with it, so a
// damaged one cannot point the finder elsewhere.
bool IsPlainName(std::string_view name);

// `relative` below `folder` ("./" in front dropped); `relative` itself when it is absolute
// or `folder` is empty.
std::string JoinedPath(const std::string& folder, std::string_view relative);

}  // namespace kestrello
