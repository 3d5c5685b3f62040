// Opens a data file for reading without ever blocking: a FIFO or a device named like the
// file would hang open() or read() forever, so only regular files are accepted.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/FileError.h"

namespace kestrello {

// A file that holds more than its reader takes: not the file the reader expects.
class FileTooLarge : public FileError {
 public:
  explicit FileTooLarge(std::size_t max_bytes);
  std::size_t MaxBytes() const noexcept { return max_bytes_; }

 private:
  std::size_t max_bytes_;
};

// The whole content of the regular file `path`, read to its end rather than to the size it
// had when opened (its writer may still add to it); nullopt when it does not exist.
// Throws FileTooLarge as soon as it holds more than `max_bytes`, with no more of it read,
// and FileError for a file that cannot be opened or read, or that is no regular file (as
// OpenRegularFile names it). A reader of files whose size nobody checks passes a cap well
// above what the file holds in use, so that a huge one costs neither memory nor time.
std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes);

// Opens `path` with `flags` plus O_NONBLOCK and O_CLOEXEC and checks with fstat that it is
// a regular file; `mode` is a file's that O_CREAT makes. Returns the descriptor (the caller
// closes it), or -1 with errno set when open() fails. Throws FileError naming the file when
// it is something else (a folder, a FIFO, a device, a socket).
int OpenRegularFile(const std::string& path, int flags, unsigned mode = 0600);

// Throws FileError "<path> is a FIFO, not a regular file" (a folder, a device, a socket)
// for a file of `mode` (st_mode) that is not a regular file.
[[noreturn]] void ThrowNotRegularFile(const std::string& path, unsigned mode);

}  // namespace kestrello
