#include "picture/BmpFile.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

namespace kestrello {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
// What the reader takes before the pixels: enough for the longest headers and the
// largest colour table, so that a file whose pixels follow these finds all in it.
constexpr std::size_t kBmpHeadBytes = 2048;
static_assert(kFileHeaderSize + 124 + 256 * 4 <= kBmpHeadBytes);

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t Get32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}

void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

[[noreturn]] void Refuse(const std::string& reason) { throw PictureError(reason); }

void NeedBytes(std::size_t size, std::size_t needed) {
  if (size < needed) Refuse("Invalid bitmap file (headers cut short)");
}

bool KnownInfoSize(std::uint32_t size) {
  switch (size) {
    case 40:
    case 52:
    case 56:
    case 108:
    case 124: return true;
    default: return false;
  }
}

void CheckCompression(const BmpHeader& h) {
  const int bpp = h.bits_per_pixel;
  switch (h.compression) {
    case kBmpRgb: return;
    case kBmpRle8:
      if (bpp == 8) return;
      break;
    case kBmpRle4:
      if (bpp == 4) return;
      break;
    case kBmpBitFields:
    case kBmpAlphaBitFields:
      if (bpp == 16 || bpp == 32) return;
      break;
    default: Refuse("Unsupported bitmap compression " + std::to_string(h.compression));
  }
  Refuse("Bitmap compression " + std::to_string(h.compression) + " does not fit " +
         std::to_string(bpp) + " bits per pixel");
}

// Clears the bits past the last pixel in a row's final byte, so that stray bits in a
// file never reach the picture.
void ClearTrailingBits(std::uint8_t* row, int width, int bpp) {
  const std::size_t bits = std::size_t(width) * std::size_t(bpp);
  if (bits % 8 != 0) row[bits / 8] &= static_cast<std::uint8_t>(0xFFu << (8 - bits % 8));
}

// The pixel rows, straight from the source into the picture (the bottom row first
// unless the file is top-down), some hundred rows a read; the file's rows have the same
// 4-byte padding as ours. What the data does not hold is 0. True when every row was
// there in full.
bool DecodeRows(const BmpHeader& h, ByteSource& in, Bitmap& out) {
  constexpr std::size_t kRowsPerRead = 512;
  const std::size_t stride = out.Stride();
  const std::size_t row_bytes = out.RowBytes();
  const auto rows = std::size_t(h.height);
  auto row_at = [&](std::size_t i) {  // the picture's row of the file's i-th row
    return out.ScanLine(int(h.top_down ? i : rows - 1 - i));
  };
  std::vector<std::span<std::uint8_t>> pieces;
  bool whole = true;
  bool ended = false;
  for (std::size_t first = 0; first < rows; first += kRowsPerRead) {
    const std::size_t count = std::min(kRowsPerRead, rows - first);
    std::size_t got = 0;
    if (!ended) {
      pieces.clear();
      if (h.top_down) {
        pieces.push_back({row_at(first), count * stride});  // one run of memory
      } else {
        for (std::size_t i = first; i < first + count; ++i) pieces.push_back({row_at(i), stride});
      }
      got = in.ReadPieces(pieces);
      ended = got < count * stride;
    }
    for (std::size_t k = 0; k < count; ++k) {
      std::uint8_t* row = row_at(first + k);
      const std::size_t at = k * stride;
      const std::size_t have = at < got ? std::min(row_bytes, got - at) : 0;
      std::memset(row + have, 0, stride - have);
      if (have == row_bytes) ClearTrailingBits(row, h.width, h.bits_per_pixel);
      if (have < row_bytes) whole = false;
    }
  }
  return whole;
}

// A run-length stream taken from the source a block at a time.
class RleInput {
 public:
  explicit RleInput(ByteSource& source) : source_(source), buffer_(kBlock) {}

  // The next `count` bytes (at most kMaxTake), or nullptr when the data ends first.
  const std::uint8_t* Take(std::size_t count) {
    if (end_ - position_ < count) {
      std::memmove(buffer_.data(), buffer_.data() + position_, end_ - position_);
      end_ -= position_;
      position_ = 0;
      if (!ended_) {
        const std::size_t want = buffer_.size() - end_;
        const std::size_t got = source_.Read(buffer_.data() + end_, want);
        end_ += got;
        ended_ = got < want;
      }
      if (end_ < count) return nullptr;
    }
    const std::uint8_t* at = buffer_.data() + position_;
    position_ += count;
    return at;
  }

  static constexpr std::size_t kMaxTake = 256;

 private:
  static constexpr std::size_t kBlock = std::size_t{64} << 10;
  ByteSource& source_;
  std::vector<std::uint8_t> buffer_;
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

// Run-length streams: a run of count n and a value, or an escape (0 then 0 end of line,
// 1 end of bitmap, 2 delta dx dy, n >= 3 absolute run of n pixels padded to a word).
// Pixels outside the picture are dropped; a stream cut short ends the picture there.
// True unless the data ran out before an end of bitmap or the end of the last row.
bool DecodeRle(const BmpHeader& h, ByteSource& source, Bitmap& out) {
  const bool four = h.compression == kBmpRle4;
  const std::uint64_t width = std::uint64_t(h.width);
  const std::uint64_t height = std::uint64_t(h.height);
  for (int y = 0; y < h.height; ++y) std::memset(out.ScanLine(y), 0, out.Stride());

  std::uint64_t x = 0;
  std::uint64_t y = 0;
  std::uint8_t* row = nullptr;
  auto select_row = [&] {
    row = y < height ? out.ScanLine(int(h.top_down ? y : height - 1 - y)) : nullptr;
  };
  auto put = [&](unsigned value) {
    if (row != nullptr && x < width) {
      if (four) {
        std::uint8_t& b = row[x / 2];
        b = (x % 2 == 0) ? static_cast<std::uint8_t>((b & 0x0F) | value << 4)
                         : static_cast<std::uint8_t>((b & 0xF0) | value);
      } else {
        row[x] = static_cast<std::uint8_t>(value);
      }
    }
    ++x;
  };

  RleInput in(source);
  select_row();
  bool ended = false;
  while (y < height) {
    const std::uint8_t* pair = in.Take(2);
    if (pair == nullptr) break;
    const unsigned count = pair[0];
    const unsigned value = pair[1];
    if (count > 0) {
      const unsigned n =
          static_cast<unsigned>(std::min<std::uint64_t>(count, x < width ? width - x : 0));
      for (unsigned i = 0; i < n; ++i) put(four ? (i % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      x += count - n;
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      select_row();
    } else if (value == 1) {  // end of bitmap
      ended = true;
      break;
    } else if (value == 2) {  // delta
      const std::uint8_t* delta = in.Take(2);
      if (delta == nullptr) return false;
      x += delta[0];
      y += delta[1];
      select_row();
    } else {  // absolute run
      const std::size_t bytes = four ? (value + 1) / 2 : value;
      static_assert(RleInput::kMaxTake >= 255);
      const std::uint8_t* run = in.Take(bytes);
      if (run == nullptr) return false;
      for (unsigned i = 0; i < value; ++i) {
        const unsigned byte = run[four ? i / 2 : i];
        put(four ? (i % 2 == 0 ? byte >> 4 : byte & 0x0F) : byte);
      }
      if (bytes & 1) in.Take(1);  // the pad to a word, if there is one
    }
  }
  // Encoders may leave out the final end-of-line or end-of-bitmap once the last row is full.
  return ended || y >= height || (y == height - 1 && x >= width);
}

std::vector<PaletteEntry> ReadPalette(const BmpHeader& h, const std::uint8_t* data,
                                      std::size_t size) {
  std::vector<PaletteEntry> palette(h.palette_entries);
  for (std::size_t i = 0; i < h.palette_entries; ++i) {
    const std::size_t at = h.palette_offset + i * h.palette_entry_size;
    if (at + 3 > size) break;  // a table cut short leaves black entries
    palette[i].blue = data[at];
    palette[i].green = data[at + 1];
    palette[i].red = data[at + 2];
  }
  return palette;
}

void CheckWritable(const Bitmap& bmp) {
  if (bmp.Width() <= 0 || bmp.Height() <= 0) {
    Refuse("Cannot write an empty picture as a bitmap file");
  }
}

}  // namespace

BmpHeader ParseBmpHeader(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || data[0] != 'B' || data[1] != 'M') {
    Refuse("Not a bitmap file (no BM signature)");
  }
  NeedBytes(size, kFileHeaderSize + 4);
  BmpHeader h;
  const std::uint32_t off_bits = Get32(data + 10);
  h.info_size = Get32(data + 14);
  const std::uint8_t* info = data + kFileHeaderSize;
  int planes = 0;
  std::uint32_t colours_used = 0;
  if (h.info_size == 12) {
    NeedBytes(size, kFileHeaderSize + 12);
    h.width = Get16(info + 4);
    h.height = Get16(info + 6);
    planes = Get16(info + 8);
    h.bits_per_pixel = Get16(info + 10);
    h.palette_entry_size = 3;
  } else if (KnownInfoSize(h.info_size)) {
    NeedBytes(size, kFileHeaderSize + h.info_size);
    const auto width = static_cast<std::int32_t>(Get32(info + 4));
    const auto height = static_cast<std::int32_t>(Get32(info + 8));
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
      Refuse("Invalid bitmap size " + std::to_string(width) + " x " + std::to_string(height));
    }
    h.width = width;
    h.top_down = height < 0;
    h.height = h.top_down ? -height : height;
    planes = Get16(info + 12);
    h.bits_per_pixel = Get16(info + 14);
    h.compression = Get32(info + 16);
    colours_used = Get32(info + 32);
  } else {
    Refuse("Unsupported bitmap header size " + std::to_string(h.info_size));
  }
  if (planes != 1) {
    Refuse("Invalid bitmap file (plane count " + std::to_string(planes) + ", must be 1)");
  }
  // These carry a whole JPEG or PNG file and a depth of 0; name what they are.
  if (h.compression == kBmpJpeg) Refuse("Unsupported bitmap compression: embedded JPEG");
  if (h.compression == kBmpPng) Refuse("Unsupported bitmap compression: embedded PNG");
  switch (h.bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default:
      Refuse("Unsupported bitmap depth of " + std::to_string(h.bits_per_pixel) + " bits per pixel");
  }
  if (h.width <= 0 || h.height <= 0) {
    Refuse("Invalid bitmap size " + std::to_string(h.width) + " x " + std::to_string(h.height));
  }
  CheckCompression(h);
  CheckedStride(h.width, h.height, h.bits_per_pixel);

  std::size_t after = kFileHeaderSize + h.info_size;
  if (h.bits_per_pixel == 16 || h.bits_per_pixel == 32) {
    h.masks = DefaultMasks(h.bits_per_pixel);
    if (h.compression == kBmpBitFields || h.compression == kBmpAlphaBitFields) {
      // V3 and later headers hold an alpha mask; an info header is followed by one only
      // for BI_ALPHABITFIELDS.
      const bool alpha = h.info_size >= 56 ||
                         (h.info_size == kInfoHeaderSize && h.compression == kBmpAlphaBitFields);
      const std::uint8_t* m = info + kInfoHeaderSize;
      if (h.info_size == kInfoHeaderSize) {
        // The masks follow the info header.
        const std::size_t count = alpha ? 4 : 3;
        NeedBytes(size, after + 4 * count);
        after += 4 * count;
      }
      h.masks = {Get32(m), Get32(m + 4), Get32(m + 8), alpha ? Get32(m + 12) : 0};
    }
  }

  h.palette_offset = after;
  std::size_t declared = 0;
  if (h.bits_per_pixel <= 8) {
    const std::size_t full = std::size_t{1} << h.bits_per_pixel;
    declared = colours_used == 0 ? full : std::min<std::size_t>(colours_used, 1 << 16);
    h.palette_entries = std::min(declared, full);
  } else if (colours_used <= 256) {
    declared = colours_used;  // an optional table for display; skipped
  }
  const std::size_t table_end = after + declared * h.palette_entry_size;
  h.pixel_offset = off_bits >= after ? off_bits : table_end;
  return h;
}

bool ReadBmp(ByteSource& source, Bitmap& out) {
  std::array<std::uint8_t, kBmpHeadBytes> head;
  const std::size_t head_size = source.Read(head.data(), head.size());
  const BmpHeader h = ParseBmpHeader(head.data(), head_size);
  out.Reset(h.width, h.height, h.bits_per_pixel);
  out.SetMasks(h.masks);
  out.SetPalette(ReadPalette(h, head.data(), head_size));
  out.Transparent = false;
  out.TransparentColor = {};
  // The head holds the whole table, or the file ends within the head.
  const bool table_whole = h.palette_offset + h.palette_entries * h.palette_entry_size <= head_size;
  // The pixels: what the head holds of them, then the rest of the file.
  std::span<const std::uint8_t> in_head;
  if (h.pixel_offset < head_size) {
    in_head =
        std::span<const std::uint8_t>(head).subspan(h.pixel_offset, head_size - h.pixel_offset);
  } else if (head_size == head.size()) {
    source.Skip(h.pixel_offset - head_size);
  }
  PrefixedSource pixels(in_head, source);
  if (h.compression == kBmpRle4 || h.compression == kBmpRle8) {
    return DecodeRle(h, pixels, out) && table_whole;
  }
  return DecodeRows(h, pixels, out) && table_whole;
}

bool DecodeBmp(const std::uint8_t* data, std::size_t size, Bitmap& out) {
  MemorySource source(data, size);
  return ReadBmp(source, out);
}

std::optional<PictureClaim> ClaimBmp(const std::uint8_t* head, std::size_t size,
                                     std::uint64_t file_size) {
  if (size < kBmpHeadBytes && size < file_size) return std::nullopt;
  BmpHeader h;
  try {
    h = ParseBmpHeader(head, size);
  } catch (const PictureError&) {
    return PictureClaim{};  // refused before the picture is made
  }
  const std::size_t stride = CheckedStride(h.width, h.height, h.bits_per_pixel);
  PictureClaim claim;
  claim.bits_per_pixel = h.bits_per_pixel;
  claim.picture = std::uint64_t(stride) * std::uint64_t(h.height);
  if (h.compression != kBmpRle4 && h.compression != kBmpRle8) {
    const std::uint64_t row_bytes =
        (std::uint64_t(h.width) * std::uint64_t(h.bits_per_pixel) + 7) / 8;
    claim.whole_file =
        std::max<std::uint64_t>(h.pixel_offset + claim.picture - stride + row_bytes,
                                h.palette_offset + h.palette_entries * h.palette_entry_size);
  }
  return claim;
}

void EncodeBmp(const Bitmap& bmp, ByteSink& sink) {
  const int width = bmp.Width();
  const int height = bmp.Height();
  const int bpp = bmp.PixelFormat();
  CheckWritable(bmp);

  const ChannelMasks defaults = DefaultMasks(bpp);
  const ChannelMasks& masks = bmp.Masks();
  const bool bit_fields =
      (bpp == 16 || bpp == 32) &&
      (masks.red != defaults.red || masks.green != defaults.green || masks.blue != defaults.blue);
  std::size_t palette_entries = 0;
  std::uint32_t colours_used = 0;
  if (bpp <= 8) {
    const std::size_t full = std::size_t{1} << bpp;
    palette_entries = std::min(bmp.Palette().size(), full);
    colours_used = static_cast<std::uint32_t>(palette_entries);
    if (palette_entries == 0) palette_entries = full;
  }
  const std::size_t stride = bmp.Stride();
  const std::size_t table_bytes = (bit_fields ? 12 : 0) + palette_entries * 4;
  const std::uint64_t pixel_offset = kFileHeaderSize + kInfoHeaderSize + table_bytes;
  const std::uint64_t image_size = std::uint64_t(stride) * std::uint64_t(height);
  const std::uint64_t file_size = pixel_offset + image_size;
  if (file_size > std::numeric_limits<std::uint32_t>::max()) {
    Refuse("Picture too large for a bitmap file");
  }

  std::vector<std::uint8_t> head(kFileHeaderSize + kInfoHeaderSize + table_bytes, 0);
  std::uint8_t* p = head.data();
  p[0] = 'B';
  p[1] = 'M';
  Put32(p + 2, static_cast<std::uint32_t>(file_size));
  Put32(p + 10, static_cast<std::uint32_t>(pixel_offset));
  std::uint8_t* info = p + kFileHeaderSize;
  Put32(info, kInfoHeaderSize);
  Put32(info + 4, static_cast<std::uint32_t>(width));
  Put32(info + 8, static_cast<std::uint32_t>(height));
  Put16(info + 12, 1);
  Put16(info + 14, static_cast<std::uint32_t>(bpp));
  Put32(info + 16, bit_fields ? kBmpBitFields : kBmpRgb);
  Put32(info + 20, static_cast<std::uint32_t>(image_size));
  Put32(info + 32, colours_used);
  std::uint8_t* table = info + kInfoHeaderSize;
  if (bit_fields) {
    Put32(table, masks.red);
    Put32(table + 4, masks.green);
    Put32(table + 8, masks.blue);
    table += 12;
  }
  for (std::size_t i = 0; i < std::min(palette_entries, bmp.Palette().size()); ++i) {
    const PaletteEntry& e = bmp.Palette()[i];
    table[i * 4] = e.blue;
    table[i * 4 + 1] = e.green;
    table[i * 4 + 2] = e.red;
  }
  sink.Expect(head.size() + stride * std::size_t(height));
  sink.Write(head.data(), head.size());

  // Padding bytes stay 0: only the pixel bytes of the buffer are ever overwritten.
  std::vector<std::uint8_t> row(stride, 0);
  const std::size_t row_bytes = bmp.RowBytes();
  for (int y = height - 1; y >= 0; --y) {
    std::memcpy(row.data(), bmp.ScanLine(y), row_bytes);
    sink.Write(row.data(), stride);
  }
}

}  // namespace kestrello
