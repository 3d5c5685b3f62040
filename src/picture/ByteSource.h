// Where readers that decode as they read take their bytes: memory in tests and fuzzers,
// or a file read in parts, so that a large picture is read straight into its rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kestrello {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Copies the next `size` bytes to `out` and returns how many it gave: fewer only where
  // the data ends. Errors other than the end throw (FileError for files).
  virtual std::size_t Read(std::uint8_t* out, std::size_t size) = 0;

  // Fills the pieces in order with the next bytes, as one Read of their total would, and
  // returns how many it gave. A file fills many pieces with one system call.
  virtual std::size_t ReadPieces(std::span<const std::span<std::uint8_t>> pieces);

  // Passes over the next `size` bytes; returns how many there were.
  virtual std::size_t Skip(std::size_t size);
};

class MemorySource final : public ByteSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Read(std::uint8_t* out, std::size_t size) override;
  std::size_t Skip(std::size_t size) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Bytes already in memory, then the rest of the source: a reader that has taken a head to
// parse its headers goes on from there.
class PrefixedSource final : public ByteSource {
 public:
  PrefixedSource(std::span<const std::uint8_t> prefix, ByteSource& rest)
      : prefix_(prefix), rest_(rest) {}

  std::size_t Read(std::uint8_t* out, std::size_t size) override;
  std::size_t ReadPieces(std::span<const std::span<std::uint8_t>> pieces) override;
  std::size_t Skip(std::size_t size) override;

 private:
  std::span<const std::uint8_t> prefix_;
  ByteSource& rest_;
};

}  // namespace kestrello
