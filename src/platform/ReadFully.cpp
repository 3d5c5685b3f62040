#include "platform/ReadFully.h"

#include <unistd.h>

#include <cerrno>

namespace kestrello {
namespace {

// Calls `read(buffer, wanted, done)` until `size` bytes are in, the end of the file or an
// error other than an interrupted call.
template <typename Read>
ssize_t ReadLoop(void* data, std::size_t size, Read read) {
  auto* out = static_cast<unsigned char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = read(out + done, size - done, done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t ReadFully(int fd, void* data, std::size_t size) {
  return ReadLoop(data, size, [fd](unsigned char* buffer, std::size_t wanted, std::size_t) {
    return ::read(fd, buffer, wanted);
  });
}

ssize_t ReadFullyAt(int fd, void* data, std::size_t size, std::uint64_t offset) {
  return ReadLoop(data, size,
                  [fd, offset](unsigned char* buffer, std::size_t wanted, std::size_t done) {
                    return ::pread(fd, buffer, wanted, off_t(offset + done));
                  });
}

}  // namespace kestrello
