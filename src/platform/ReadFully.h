// Reads that take everything asked for: read(2) and pread(2) may return less than asked,
// or fail with EINTR when a signal arrives, and no reader here wants either.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kestrello {

// Reads until `size` bytes are in or the file ends, going on after a signal: fewer bytes
// than asked only at the end of the file. -1 with errno set when a read fails.
ssize_t ReadFully(int fd, void* data, std::size_t size);

// The same from `offset` on (pread), leaving the file's position as it is.
ssize_t ReadFullyAt(int fd, void* data, std::size_t size, std::uint64_t offset);

}  // namespace kestrello
