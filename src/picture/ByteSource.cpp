/*
 * Supplies the base source's default piece-by-piece reading and skipping, both built on the
 * subclass's Read. Also supplies a source over a fixed memory block with a moving position, and
 * one that hands out an in-memory prefix before passing on to another source. Every method returns
 * the bytes it actually supplied, and a short count means the data ended.
 */
#include "picture/ByteSource.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace kestrello {

std::size_t ByteSource::ReadPieces(std::span<const std::span<std::uint8_t>> pieces) {
  std::size_t total = 0;
  for (const std::span<std::uint8_t> piece : pieces) {
    const std::size_t got = Read(piece.data(), piece.size());
    total += got;
    // A short piece means the data ended, so later pieces stay untouched and the total counts only
    // what was filled.
    if (got < piece.size()) break;
  }
  return total;
}

std::size_t ByteSource::Skip(std::size_t size) {
  // The default skip pays for real reads in chunks: 10000 bytes take reads of 4096, 4096 and 1808.
  std::array<std::uint8_t, 4096> scratch;
  std::size_t done = 0;
  while (done < size) {
    const std::size_t want = std::min(scratch.size(), size - done);
    const std::size_t got = Read(scratch.data(), want);
    done += got;
    if (got < want) break;
  }
  return done;
}

std::size_t MemorySource::Read(std::uint8_t* out, std::size_t size) {
  // position_ never passes size_, so the subtraction cannot wrap; at the end n is 0 and nothing is
  // copied.
  const std::size_t n = std::min(size, size_ - position_);
  if (n > 0) std::memcpy(out, data_ + position_, n);
  position_ += n;
  return n;
}

std::size_t MemorySource::Skip(std::size_t size) {
  const std::size_t n = std::min(size, size_ - position_);
  position_ += n;
  return n;
}

std::size_t PrefixedSource::Read(std::uint8_t* out, std::size_t size) {
  const std::size_t from_prefix = std::min(size, prefix_.size());
  if (from_prefix > 0) std::memcpy(out, prefix_.data(), from_prefix);
  prefix_ = prefix_.subspan(from_prefix);
  // When the prefix alone answers the request, rest_ is not touched.
  if (from_prefix == size) return size;
  return from_prefix + rest_.Read(out + from_prefix, size - from_prefix);
}

std::size_t PrefixedSource::ReadPieces(std::span<const std::span<std::uint8_t>> pieces) {
  // The prefix fills the first pieces; what it leaves of a piece goes with the rest.
  std::size_t total = 0;
  std::size_t i = 0;
  std::size_t offset = 0;  // into pieces[i]
  while (!prefix_.empty() && i < pieces.size()) {
    const std::size_t n = std::min(prefix_.size(), pieces[i].size() - offset);
    std::memcpy(pieces[i].data() + offset, prefix_.data(), n);
    prefix_ = prefix_.subspan(n);
    total += n;
    offset += n;
    if (offset == pieces[i].size()) {
      ++i;
      offset = 0;
    }
  }
  if (i == pieces.size()) return total;
  if (offset == 0) return total + rest_.ReadPieces(pieces.subspan(i));
  // pieces holds const spans, so the remaining ones are copied to let the first be trimmed past
  // what the prefix filled. With a 10-byte prefix and pieces of 4 and 8, the second piece's last 2
  // bytes come from rest_.
  std::vector<std::span<std::uint8_t>> rest(pieces.begin() + std::ptrdiff_t(i), pieces.end());
  rest.front() = rest.front().subspan(offset);
  return total + rest_.ReadPieces(rest);
}

std::size_t PrefixedSource::Skip(std::size_t size) {
  const std::size_t from_prefix = std::min(size, prefix_.size());
  prefix_ = prefix_.subspan(from_prefix);
  if (from_prefix == size) return size;
  return from_prefix + rest_.Skip(size - from_prefix);
}

}  // namespace kestrello
