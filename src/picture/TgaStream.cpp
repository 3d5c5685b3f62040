/*
 * Reads bytes through a zero-filled buffer that FillBuffer refills from the source; large blocks
 * bypass it through ReadDirect, and Skip advances across refills. Reads past the source's end
 * yield zeros. Such a read is recorded in past_end_ when its buffer or block is dropped, and until
 * then shows as position_ beyond valid_.
 */
#include "picture/TgaStream.h"

#include <algorithm>
#include <cstring>

namespace kestrello {

std::size_t TgaMemorySource::Read(std::uint8_t* out, std::size_t size) {
  // size_ - position_ never underflows: position_ only grows by n, which is at most what is left.
  const std::size_t n = std::min(size, size_ - position_);
  if (n > 0) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

void TgaStream::FillBuffer() {
  // Records a read past valid_ in the buffer being dropped, since resetting position_ below would
  // hide it from RanPastEnd.
  if (position_ > valid_) past_end_ = true;
  buffer_.fill(0);
  valid_ = 0;
  if (!ended_) {
    valid_ = source_.Read(buffer_.data(), kBufferSize);
    if (valid_ < kBufferSize) ended_ = true;
  }
  remaining_ = kBufferSize;
  position_ = 0;
}

void TgaStream::ReadDirect(std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  if (!ended_) {
    got = source_.Read(out, size);
    if (got < size) ended_ = true;
  }
  if (got < size) past_end_ = true;
  std::memset(out + got, 0, size - got);
}

void TgaStream::ReadBlock(std::uint8_t* out, std::size_t size) {
  std::size_t take = std::min(size, remaining_);
  if (take > 0) std::memcpy(out, buffer_.data() + position_, take);
  position_ += take;
  remaining_ -= take;
  out += take;
  size -= take;
  if (size == 0) return;
  if (size >= kBufferSize) {
    // Whole buffers' worth go direct; the rest is taken through the buffer as usual.
    const std::size_t direct = size - size % kBufferSize;
    ReadDirect(out, direct);
    out += direct;
    size -= direct;
    if (size == 0) return;
  }
  FillBuffer();
  std::memcpy(out, buffer_.data(), size);
  position_ = size;
  remaining_ -= size;
}

void TgaStream::Skip(std::size_t size) {
  while (size > 0) {
    if (remaining_ == 0) FillBuffer();
    const std::size_t take = std::min(size, remaining_);
    position_ += take;
    remaining_ -= take;
    size -= take;
  }
}

}  // namespace kestrello
