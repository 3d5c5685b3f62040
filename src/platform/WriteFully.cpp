/*
 * Calls write(2) until every byte is out, moving past short writes and retrying on EINTR; a size
 * of 0 returns true without writing.
 */
#include "platform/WriteFully.h"

#include <unistd.h>

#include <cerrno>

namespace kestrello {

bool WriteFully(int fd, const void* data, std::size_t size) {
  const auto* in = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, in, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    in += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace kestrello
