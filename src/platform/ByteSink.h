// Where encoders put their bytes: a file being written, or memory in tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/LargeBlocks.h"

namespace kestrello {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes or throws (FileError for files).
  virtual void Write(const void* data, std::size_t size) = 0;
  // Says that about `size` more bytes come, where an encoder knows.
  virtual void Expect(std::size_t size) { (void)size; }
};

class VectorSink : public ByteSink {
 public:
  void Write(const void* data, std::size_t size) override {
    if (size == 0) return;
    std::size_t at = bytes.size();
    bytes.resize(at + size);
    std::memcpy(bytes.data() + at, data, size);
  }
  // Room at once rather than by doubling: no copies, and huge pages for a large file.
  void Expect(std::size_t size) override { ReserveLarge(bytes, bytes.size() + size); }
  std::vector<std::uint8_t> bytes;
};

}  // namespace kestrello
