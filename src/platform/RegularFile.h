// Opens a data file for reading without ever blocking: a FIFO or a device named like the
// file would hang open() or read() forever, so only regular files are accepted.
#pragma once

#include <string>

namespace kestrello {

// Opens `path` with `flags` plus O_NONBLOCK and O_CLOEXEC and checks with fstat that it is
// a regular file; `mode` is a file's that O_CREAT makes. Returns the descriptor (the caller
// closes it), or -1 with errno set when open() fails. Throws FileError naming the file when
// it is something else (a folder, a FIFO, a device, a socket).
int OpenRegularFile(const std::string& path, int flags, unsigned mode = 0600);

// Throws FileError "<path> is a FIFO, not a regular file" (a folder, a device, a socket)
// for a file of `mode` (st_mode) that is not a regular file.
[[noreturn]] void ThrowNotRegularFile(const std::string& path, unsigned mode);

}  // namespace kestrello
