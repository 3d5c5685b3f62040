// Buffered byte reading for the TGA reader: an 8192-byte buffer over a source of bytes,
// where every byte past the end reads as 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/ByteSource.h"

namespace kestrello {

// Where the bytes come from: Read delivers up to `size` bytes and returns how many,
// fewer only at the end.
using TgaSource = ByteSource;

class TgaMemorySource : public TgaSource {
 public:
  TgaMemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Read(std::uint8_t* out, std::size_t size) override;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

class TgaStream {
 public:
  static constexpr std::size_t kBufferSize = 8192;

  explicit TgaStream(TgaSource& source) : source_(source) {}

  std::uint8_t ReadByte() {
    if (remaining_ == 0) FillBuffer();
    --remaining_;
    return buffer_[position_++];
  }
  std::uint16_t ReadWord() {
    const std::uint8_t low = ReadByte();
    return static_cast<std::uint16_t>(low | (ReadByte() << 8));
  }
  // Copies the next `size` bytes. Requests of a buffer or more go straight from the
  // source into `out`: the same bytes as through the buffer, with fewer copies.
  void ReadBlock(std::uint8_t* out, std::size_t size);
  void Skip(std::size_t size);

  // True once a byte past the end of the source has been taken (it read as 0).
  bool RanPastEnd() const { return past_end_ || position_ > valid_; }

 private:
  // Zero-fills the buffer and reads up to a buffer's worth; it counts as full either way.
  void FillBuffer();
  // Fills `out` from the source, zeros past its end.
  void ReadDirect(std::uint8_t* out, std::size_t size);

  TgaSource& source_;
  std::array<std::uint8_t, kBufferSize> buffer_{};
  std::size_t remaining_ = 0;
  std::size_t position_ = 0;
  std::size_t valid_ = 0;  // bytes of the buffer that came from the source
  bool ended_ = false;     // the source said it has no more bytes
  bool past_end_ = false;  // an earlier buffer or block was taken past the end
};

}  // namespace kestrello
