/*
 * Holds a bitmap's pixels with each row padded to a multiple of 4 bytes. Sizes go through
 * CheckedStride, which rejects negative sizes, unknown depths and totals above kMaxPictureBytes.
 * SetWidth and SetHeight go through Reallocate and keep the pixels that still fit. A depth change
 * through SetPixelFormat zeroes the pixels, and Reset reassigns the storage. RowToBgr24 turns one
 * row into blue-green-red triples: through the palette for 1, 4 and 8 bits, and through the
 * channel masks, via Channel, for 16 and 32 bits.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kestrello {

namespace {

bool IsKnownFormat(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: return true;
    default: return false;
  }
}

void CheckFormat(int bits_per_pixel) {
  if (!IsKnownFormat(bits_per_pixel)) {
    throw PictureError("Unsupported pixel format: " + std::to_string(bits_per_pixel) +
                       " bits per pixel");
  }
}

// Keeps only the first `bits` bits (counted from bit 7) of the byte.
std::uint8_t KeepLeadingBits(std::uint8_t value, unsigned bits) {
  // For example, value 0xB7 with 3 bits gives 0xB7 & 0xE0 = 0xA0. The shifted mask's bits above
  // bit 7 drop out in the cast.
  return static_cast<std::uint8_t>(value & (0xFFu << (8 - bits)));
}

// One colour channel of a bit-field pixel, scaled to 0..255 by value * 255 / max, rounded
// to the nearest integer. Channels of up to 8 bits go through a table.
class Channel {
 public:
  // A zero mask leaves max_ at 0, so the channel always reads 0. For mask 0x03E0, shift is 5 and
  // max is 31: the table maps 31 to 255 and 16 to (4080 + 15) / 31 = 132.
  explicit Channel(std::uint32_t mask) {
    if (mask == 0) return;
    shift_ = static_cast<unsigned>(std::countr_zero(mask));
    mask_ = mask;
    max_ = mask >> shift_;
    if (max_ <= 255) {
      for (std::uint32_t v = 0; v <= max_; ++v) {
        table_[v] = static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
      }
    }
  }

  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max_ == 0) return 0;
    const std::uint32_t v = (pixel & mask_) >> shift_;
    if (max_ <= 255) return table_[v];
    // Wider channels skip the table and compute in 64 bits, because a value near 2^32 times 255
    // overflows 32 bits.
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_ = 0;
  unsigned shift_ = 0;
  std::uint32_t max_ = 0;
  std::array<std::uint8_t, 256> table_{};
};

}  // namespace

ChannelMasks DefaultMasks(int bits_per_pixel) {
  // 16 bits default to 5-5-5 with the top bit unused, and 32 bits to 8-8-8 with the top byte
  // unused. Other depths get no masks.
  if (bits_per_pixel == 16) return {0x7C00, 0x03E0, 0x001F, 0};
  if (bits_per_pixel == 32) return {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
  return {};
}

std::size_t CheckedStride(int width, int height, int bits_per_pixel) {
  if (width < 0 || height < 0) {
    throw PictureError("Invalid picture size " + std::to_string(width) + " x " +
                       std::to_string(height));
  }
  CheckFormat(bits_per_pixel);
  // int * 32 fits easily in 64 bits, and so does the product with a height below 2^31.
  const std::uint64_t row_bits = std::uint64_t(width) * std::uint64_t(bits_per_pixel);
  // Rows round up to whole 32-bit words: width 3 at 24 bits is 72 bits, which gives 3 words or 12
  // bytes; width 1 at 1 bit gives 4 bytes.
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;
  if (stride * std::uint64_t(height) > kMaxPictureBytes) {
    throw PictureError("Picture too large: " + std::to_string(width) + " x " +
                       std::to_string(height) + " at " + std::to_string(bits_per_pixel) +
                       " bits per pixel needs more than 1 GiB");
  }
  return static_cast<std::size_t>(stride);
}

std::size_t Bitmap::RowBytes() const noexcept {
  // Counts only the bytes that hold pixels, without the padding: width 3 at 4 bits gives (12 + 7)
  // / 8 = 2, while the stride is 4.
  return (std::size_t(width_) * std::size_t(bits_per_pixel_) + 7) / 8;
}

void Bitmap::SetWidth(int width) {
  if (width == width_) return;
  Reallocate(width, height_, bits_per_pixel_, true);
}

void Bitmap::SetHeight(int height) {
  if (height == height_) return;
  Reallocate(width_, height, bits_per_pixel_, true);
}

void Bitmap::Reset(int width, int height, int bits_per_pixel) {
  const std::size_t stride = CheckedStride(width, height, bits_per_pixel);
  // The masks go back to the defaults even when the size is unchanged. In that case the early
  // return keeps the old pixel bytes instead of zeroing them.
  masks_ = DefaultMasks(bits_per_pixel);
  if (width == width_ && height == height_ && bits_per_pixel == bits_per_pixel_) return;
  pixels_.assign(stride * std::size_t(height), 0);
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  stride_ = stride;
}

void Bitmap::SetPixelFormat(int bits_per_pixel) {
  CheckFormat(bits_per_pixel);
  masks_ = DefaultMasks(bits_per_pixel);
  if (bits_per_pixel == bits_per_pixel_) return;
  // keep_pixels is false, so a change of depth gives all-zero pixels.
  Reallocate(width_, height_, bits_per_pixel, false);
}

void Bitmap::SetPalette(std::vector<PaletteEntry> palette) {
  // Capped at 256 entries, the most an 8-bit index reaches. This also bounds the copy into
  // RowToBgr24's 256-slot table.
  if (palette.size() > 256) palette.resize(256);
  palette_ = std::move(palette);
}

std::uint8_t* Bitmap::ScanLine(int row) {
  // Forwards to the const overload, so both share one bounds check.
  return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(row));
}

const std::uint8_t* Bitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_) {
    throw std::out_of_range("Bitmap row " + std::to_string(row) + " out of range (height " +
                            std::to_string(height_) + ")");
  }
  return pixels_.data() + std::size_t(row) * stride_;
}

void Bitmap::Clear() {
  *this = Bitmap();
}

void Bitmap::Reallocate(int width, int height, int bits_per_pixel, bool keep_pixels) {
  const std::size_t stride = CheckedStride(width, height, bits_per_pixel);
  // Fast path when the row layout is unchanged and the width does not shrink. With 24 bits, width
  // 4 to width 3 keeps the 12-byte stride but takes the slow path, so the dropped pixel's bytes
  // are not left behind in the padding.
  if (keep_pixels && stride == stride_ && bits_per_pixel == bits_per_pixel_ &&
      width >= width_) {
    // Same row layout: growing or cutting rows off the bottom keeps the rest in place.
    pixels_.resize(stride * std::size_t(height), 0);
    width_ = width;
    height_ = height;
    return;
  }
  std::vector<std::uint8_t> pixels(stride * std::size_t(height), 0);
  if (keep_pixels && bits_per_pixel == bits_per_pixel_) {
    const int rows = std::min(height, height_);
    // For example, keeping width 5 at 4 bits gives 20 bits: bytes 0 and 1 are copied whole, and
    // byte 2 keeps only its top nibble (pixel 4), so pixels past the new width read as zero.
    const std::size_t kept_bits = std::size_t(std::min(width, width_)) * std::size_t(bits_per_pixel);
    const std::size_t whole = kept_bits / 8;
    const unsigned rest = static_cast<unsigned>(kept_bits % 8);
    for (int y = 0; y < rows; ++y) {
      const std::uint8_t* from = pixels_.data() + std::size_t(y) * stride_;
      std::uint8_t* to = pixels.data() + std::size_t(y) * stride;
      std::memcpy(to, from, whole);
      if (rest != 0) to[whole] = KeepLeadingBits(from[whole], rest);
    }
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  stride_ = stride;
}

void Bitmap::RowToBgr24(int row, std::uint8_t* out) const {
  const std::uint8_t* in = ScanLine(row);
  const int width = width_;
  switch (bits_per_pixel_) {
    case 24:
      std::memcpy(out, in, std::size_t(width) * 3);
      return;
    case 1:
    case 4:
    case 8: {
      // Indices past the palette give black.
      std::array<std::array<std::uint8_t, 3>, 256> bgr{};
      for (std::size_t i = 0; i < palette_.size(); ++i) {
        bgr[i] = {palette_[i].blue, palette_[i].green, palette_[i].red};
      }
      const unsigned bpp = static_cast<unsigned>(bits_per_pixel_);
      const unsigned per_byte = 8 / bpp;
      const unsigned value_mask = (1u << bpp) - 1;
      for (int x = 0; x < width; ++x) {
        unsigned index;
        if (bpp == 8) {
          index = in[x];
        } else {
          const unsigned byte = in[unsigned(x) / per_byte];
          // Pixels are packed from the most significant bits down: at 4 bits, x = 2 gives shift 4
          // (the high nibble) and x = 3 gives shift 0; at 1 bit, x = 0 gives shift 7.
          const unsigned shift = 8 - bpp * (unsigned(x) % per_byte + 1);
          index = (byte >> shift) & value_mask;
        }
        std::memcpy(out + std::size_t(x) * 3, bgr[index].data(), 3);
      }
      return;
    }
    case 16:
    case 32: {
      const bool wide = bits_per_pixel_ == 32;
      // With the default masks, bytes 0, 1 and 2 of each little-endian pixel already hold blue,
      // green and red, so the first three of every four bytes are copied.
      if (wide && masks_.red == 0x00FF0000 && masks_.green == 0x0000FF00 &&
          masks_.blue == 0x000000FF) {
        for (int x = 0; x < width; ++x) std::memcpy(out + std::size_t(x) * 3, in + std::size_t(x) * 4, 3);
        return;
      }
      const Channel red(masks_.red), green(masks_.green), blue(masks_.blue);
      for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        if (wide) {
          const std::uint8_t* p = in + std::size_t(x) * 4;
          // Assembled byte by byte as little-endian, whatever the host's byte order.
          pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                  std::uint32_t(p[3]) << 24;
        } else {
          const std::uint8_t* p = in + std::size_t(x) * 2;
          pixel = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
        }
        std::uint8_t* o = out + std::size_t(x) * 3;
        o[0] = blue(pixel);
        o[1] = green(pixel);
        o[2] = red(pixel);
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace kestrello
