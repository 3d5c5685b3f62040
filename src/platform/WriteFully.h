// Writes that put out everything given: write(2) may take less than given, or fail with
// EINTR when a signal arrives, and no writer here wants either.
#pragma once

#include <cstddef>

namespace kestrello {

// Writes all `size` bytes, going on after a short write and a signal. False with errno
// set when a write fails.
bool WriteFully(int fd, const void* data, std::size_t size);

}  // namespace kestrello
