/*
 * Checks a PNG file's chunks up to its image data, inflates that data in one libdeflate call, and
 * reframes the inflated rows as uncompressed deflate blocks inside new IDAT chunks for libpng to
 * read. Open records the IDAT chunks and the expected size of the filtered rows. Inflate builds
 * the new stream as a list of segments pointing into the file, the row buffer and glue_, and Read
 * hands those segments out in order. Read also works before Inflate, serving only the file head
 * and the first new chunk's length and type, and Inflate resumes from that same position. Close
 * resets everything except the decompressor and buffers small enough to keep.
 */
#include "picture/PngInflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/LargeBlocks.h"

namespace kestrello {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// The largest LEN a stored deflate block can carry, so each IDAT chunk made holds at most this
// many row bytes.
constexpr std::size_t kStoredBlockBytes = 65535;

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(std::uint8_t(value >> 24));
  out.push_back(std::uint8_t(value >> 16));
  out.push_back(std::uint8_t(value >> 8));
  out.push_back(std::uint8_t(value));
}

// Samples per pixel for each PNG colour type; 0 for any other type makes Open refuse the file.
int Channels(int color_type) {
  switch (color_type) {
    case 0: return 1;  // gray
    case 2: return 3;  // RGB
    case 3: return 1;  // palette
    case 4: return 2;  // gray and alpha
    case 6: return 4;  // RGBA
    default: return 0;
  }
}

}  // namespace

void PngInflatedStream::DecompressorFree::operator()(libdeflate_decompressor* d) const noexcept {
  libdeflate_free_decompressor(d);
}

PngInflatedStream::PngInflatedStream() = default;
PngInflatedStream::~PngInflatedStream() = default;
PngInflatedStream::PngInflatedStream(PngInflatedStream&&) noexcept = default;
PngInflatedStream& PngInflatedStream::operator=(PngInflatedStream&&) noexcept = default;

bool PngInflatedStream::Open(const std::uint8_t* data, std::size_t size) {
  Close();
  if (data == nullptr || size < 8 || std::memcmp(data, kSignature, 8) != 0) return false;
  std::size_t at = 8;
  bool header_seen = false;
  // Each chunk needs 12 bytes of frame (length, type, CRC); a trailing partial chunk ends the
  // walk.
  while (at + 12 <= size) {
    const std::uint32_t length = Be32(data + at);
    // The subtraction cannot wrap, since at + 12 <= size; a chunk running past the end stops the
    // walk, and what was found so far is judged below.
    if (length > 0x7FFFFFFFu || size - at - 12 < length) break;
    const std::uint8_t* type = data + at + 4;
    // The CRC covers type and data, length + 4 bytes, and is stored right after the data.
    if (libdeflate_crc32(0, type, length + 4) != Be32(type + 4 + length)) break;
    const bool idat = std::memcmp(type, "IDAT", 4) == 0;
    if (!header_seen) {
      if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) break;
      const std::uint8_t* h = type + 4;
      const int channels = Channels(h[9]);
      if (channels == 0 || h[12] != 0) break;  // unknown colour type, or interlaced
      // Computed in 64 bits so width times channels times depth cannot overflow. For example,
      // 1920-wide RGB at depth 8 gives 46080 bits, or 5760 bytes, plus one filter byte; times 1080
      // rows that is 6,221,880 bytes.
      const std::uint64_t row_bits = std::uint64_t(Be32(h)) * std::uint64_t(channels) * h[8];
      raw_size_ = ((row_bits + 7) / 8 + 1) * Be32(h + 4);
      header_seen = true;
    } else if (idat) {
      if (idat_.empty()) head_size_ = at;
      idat_.push_back({type + 4, length});
    } else if (!idat_.empty() || std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + std::size_t(length);
  }
  std::uint64_t compressed = 0;
  for (const Segment& s : idat_) compressed += s.size;
  // Deflate packs at most 258 bytes into about two bits: more rows than 1032 times the
  // data cannot be there, and are not worth allocating for.
  if (idat_.empty() || raw_size_ == 0 || raw_size_ > kMaxRawBytes ||
      raw_size_ > compressed * 1032 + 64) {
    Close();
    return false;
  }
  file_ = data;
  // libpng reads the first IDAT chunk's length and type with the header, before the
  // rows are inflated: that length is the one of the chunk made, known from the size.
  const std::uint64_t count = std::min<std::uint64_t>(kStoredBlockBytes, raw_size_);
  // Two bytes of zlib header, five of stored-block header, the rows, and the 4-byte Adler-32 when
  // one block holds every row; for example, 1000 raw bytes make a chunk of 1011. This must equal
  // the length Inflate writes at the start of glue_.
  const std::uint32_t length = std::uint32_t(2 + 5 + count + (count == raw_size_ ? 4 : 0));
  for (int i = 0; i < 4; ++i) first_chunk_[i] = std::uint8_t(length >> (24 - 8 * i));
  std::memcpy(first_chunk_ + 4, "IDAT", 4);
  return true;
}

bool PngInflatedStream::Inflate() {
  if (file_ == nullptr) return false;
  if (!decompressor_) {
    decompressor_.reset(libdeflate_alloc_decompressor());
    if (!decompressor_) throw std::bad_alloc();
  }
  const std::uint8_t* in = idat_.front().bytes;
  std::size_t in_size = idat_.front().size;
  if (idat_.size() > 1) {
    std::size_t joined = 0;
    for (const Segment& s : idat_) joined += s.size;
    compressed_.clear();
    compressed_.reserve(joined);
    for (const Segment& s : idat_) compressed_.insert(compressed_.end(), s.bytes, s.bytes + s.size);
    in = compressed_.data();
    in_size = compressed_.size();
  }
  const auto raw_size = std::size_t(raw_size_);
  // The buffer only grows. Resetting first frees the old rows before the new allocation, and the
  // zeroed capacity stays correct if that allocation throws.
  if (raw_size > raw_capacity_) {
    raw_.reset();
    raw_capacity_ = 0;
    raw_ = std::make_unique_for_overwrite<std::uint8_t[]>(raw_size);  // pages cost when written
    raw_capacity_ = raw_size;
    AdviseHugePages(raw_.get(), raw_size);
  }
  std::size_t used = 0;
  std::size_t made = 0;
  const libdeflate_result result = libdeflate_zlib_decompress_ex(
      decompressor_.get(), in, in_size, raw_.get(), raw_size, &used, &made);
  // The joined data is done with; only a small screenshot's is kept for the next file.
  if (compressed_.capacity() > kKeptBytes / 2) std::vector<std::uint8_t>().swap(compressed_);
  // Input left over, or output other than exactly raw_size bytes, refuses the stream.
  if (result != LIBDEFLATE_SUCCESS || used != in_size || made != raw_size) return false;

  // One IDAT chunk per stored block; the zlib header opens the first, the Adler-32 of the
  // rows closes the last.
  const std::size_t blocks = (raw_size + kStoredBlockBytes - 1) / kStoredBlockBytes;
  glue_.clear();
  // Each block needs at most 15 header bytes (length, type, zlib header, block header) and 8 tail
  // bytes (Adler-32, CRC), plus 12 for IEND. glue_ must not reallocate, since stream_ holds
  // pointers into it.
  glue_.reserve(blocks * 23 + 12);  // fixed from here: segments point into it
  stream_.clear();
  stream_.push_back({file_, head_size_});
  const std::uint32_t adler = libdeflate_adler32(1, raw_.get(), raw_size);
  for (std::size_t b = 0; b < blocks; ++b) {
    const std::size_t from = b * kStoredBlockBytes;
    const std::size_t count = std::min(kStoredBlockBytes, raw_size - from);
    const bool first = b == 0;
    const bool last = b + 1 == blocks;
    const std::size_t head_at = glue_.size();
    PutBe32(glue_, std::uint32_t((first ? 2 : 0) + 5 + count + (last ? 4 : 0)));
    glue_.insert(glue_.end(), {'I', 'D', 'A', 'T'});
    if (first) glue_.insert(glue_.end(), {0x78, 0x01});
    glue_.push_back(last ? 1 : 0);  // BFINAL, stored
    glue_.push_back(std::uint8_t(count));
    glue_.push_back(std::uint8_t(count >> 8));
    // NLEN is the ones' complement of LEN; both are little-endian.
    glue_.push_back(std::uint8_t(~count));
    glue_.push_back(std::uint8_t(~count >> 8));
    // The CRC skips the 4-byte length and covers the type, the headers, the rows, then the
    // Adler-32 on the last block.
    std::uint32_t crc = libdeflate_crc32(0, glue_.data() + head_at + 4, glue_.size() - head_at - 4);
    crc = libdeflate_crc32(crc, raw_.get() + from, count);
    const std::size_t tail_at = glue_.size();
    if (last) PutBe32(glue_, adler);
    crc = libdeflate_crc32(crc, glue_.data() + tail_at, glue_.size() - tail_at);
    PutBe32(glue_, crc);
    stream_.push_back({glue_.data() + head_at, tail_at - head_at});
    stream_.push_back({raw_.get() + from, count});
    stream_.push_back({glue_.data() + tail_at, glue_.size() - tail_at});
  }
  const std::size_t end_at = glue_.size();
  // An empty IEND chunk with its CRC.
  glue_.insert(glue_.end(), {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82});
  stream_.push_back({glue_.data() + end_at, 12});
  // Go on from where libpng is.
  segment_ = 0;
  // position_ counts what Read already gave: normally the file head plus first_chunk_'s 8 bytes,
  // which match the first glue segment's start. So position head_size_ + 8 lands 8 bytes into
  // segment 1.
  offset_ = position_;
  while (segment_ < stream_.size() && offset_ >= stream_[segment_].size)
    offset_ -= stream_[segment_++].size;
  return true;
}

std::size_t PngInflatedStream::Read(std::uint8_t* out, std::size_t length) {
  std::size_t copied = 0;
  if (stream_.empty()) {
    // Before Inflate libpng reads only the chunks ahead of the image data and the first
    // IDAT chunk's length and type.
    while (copied < length && position_ < head_size_ + 8) {
      out[copied++] =
          position_ < head_size_ ? file_[position_] : first_chunk_[position_ - head_size_];
      ++position_;
    }
    return copied;
  }
  while (copied < length && segment_ < stream_.size()) {
    const Segment& s = stream_[segment_];
    const std::size_t count = std::min(length - copied, s.size - offset_);
    std::memcpy(out + copied, s.bytes + offset_, count);
    copied += count;
    offset_ += count;
    position_ += count;
    if (offset_ == s.size) {
      ++segment_;
      offset_ = 0;
    }
  }
  return copied;
}

void PngInflatedStream::Close() {
  file_ = nullptr;
  head_size_ = 0;
  idat_.clear();
  raw_size_ = 0;
  // Rows up to kKeptBytes stay for the next file; the decompressor is never freed here.
  if (raw_capacity_ > kKeptBytes) {
    raw_.reset();
    raw_capacity_ = 0;
  }
  if (compressed_.capacity() > kKeptBytes / 2) std::vector<std::uint8_t>().swap(compressed_);
  glue_.clear();
  stream_.clear();
  position_ = 0;
  segment_ = 0;
  offset_ = 0;
}

}  // namespace kestrello
