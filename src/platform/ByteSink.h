// Where encoders put their bytes: a file being written, or memory in tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrello {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Writes all `size` bytes or throws (FileError for files).
  virtual void Write(const void* data, std::size_t size) = 0;
};

class VectorSink : public ByteSink {
 public:
  void Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  std::vector<std::uint8_t> bytes;
};

}  // namespace kestrello
