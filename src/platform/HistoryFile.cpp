/*
 * Appends log lines to a size-limited file and moves it aside to OlderPath() when a line would
 * pass the limit. Open makes the folder, refuses a path that exists but is not a regular file, and
 * opens it to append, creating it if needed. Append and Create both go through Open under the
 * mutex, and each wraps a FileError so its text names the path.
 */
#include "platform/HistoryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/DataFolder.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/RegularFile.h"
#include "platform/WriteFully.h"

namespace kestrello {

std::string DefaultHistoryPath() { return StateFolder() + "kestrello.log"; }

HistoryFile::HistoryFile(std::string path, std::uintmax_t size_limit)
    : path_(std::move(path)), size_limit_(size_limit) {}

int HistoryFile::Open() {
  CreateFolders(FolderPart(path_));
  // A FIFO without a reader would refuse the open with a text that names no FIFO.
  struct stat st {};
  // A failing stat, as for a file not made yet, falls through to the open that creates it.
  if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    ThrowNotRegularFile(path_, st.st_mode);
  }
  const int fd = OpenRegularFile(path_, O_WRONLY | O_APPEND | O_CREAT, 0600);
  if (fd < 0) ThrowLastFileError();
  return fd;
}

void HistoryFile::Append(const std::string& line) {
  const std::string text = line + '\n';
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    {
      // The descriptor closes when this block ends, before any rename below.
      FileDescriptor fd(Open());
      struct stat st {};
      if (::fstat(fd.get(), &st) != 0) ThrowLastFileError();
      const auto size = static_cast<std::uintmax_t>(st.st_size);
      // An empty file always takes the line, so a line longer than the limit cannot force a rename
      // every time. With the default limit of 1048576, a 1048570-byte file and a 10-byte line give
      // 1048580, so the file is renamed.
      if (size == 0 || size + text.size() <= size_limit_) {
        if (!WriteFully(fd.get(), text.data(), text.size())) ThrowLastFileError();
        return;
      }
    }
    // Renamed, not copied: a viewer that has the file open keeps what it shows.
    if (::rename(path_.c_str(), OlderPath().c_str()) != 0) ThrowLastFileError();
    // After the rename, Open creates a fresh, empty file at the path.
    FileDescriptor fd(Open());
    if (!WriteFully(fd.get(), text.data(), text.size())) ThrowLastFileError();
  } catch (const FileError& e) {
    // The code is kept; only the text gains the path.
    throw FileError(e.Code(), "Unable to write to " + path_ + ": " + e.what());
  }
}

void HistoryFile::Create() {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    // The descriptor closes at once; only the file's creation matters.
    FileDescriptor fd(Open());
  } catch (const FileError& e) {
    throw FileError(e.Code(), "Unable to write to " + path_ + ": " + e.what());
  }
}

}  // namespace kestrello
