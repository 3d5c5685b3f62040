/*
 * Holds a picture as rows of pixels at 1, 4, 8, 16, 24 or 32 bits per pixel, each row padded to a
 * multiple of 4 bytes. CheckedStride is the single gate for sizes: every resize runs it before
 * touching the buffer, so a rejected size throws and leaves the bitmap as it was. Resizing keeps
 * the top-left pixels and zeroes what is new. RowToBgr24 turns one row of any format into 24-bit
 * BGR, through the palette for indexed formats or through the channel masks for 16- and 32-bit
 * ones.
 */
#include "picture/Bitmap.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/LargeBlocks.h"

namespace kestrello {

namespace {

bool IsKnownFormat(int bits_per_pixel) {
  switch (bits_per_pixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: return true;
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
  // bits is 1 to 7 here, so bits 3 gives the mask 0xE0 and keeps the three leftmost pixels of a
  // 1-bit byte.
  return static_cast<std::uint8_t>(value & (0xFFu << (8 - bits)));
}

// One colour channel of a bit-field pixel, scaled to 0..255 by value * 255 / max, rounded
// to the nearest integer. Channels of up to 8 bits (all of 16-bit pixels) go through a
// table; a mask of 0 gives 0.
class Channel {
 public:
  // shift_ is the count of trailing zero bits, so mask 0x7C00 gives shift 10 and max 31. Then
  // table_[31] = (7905 + 15) / 31 = 255 and table_[16] = (4080 + 15) / 31 = 132.
  explicit Channel(std::uint32_t mask) {
    if (mask == 0) return;
    shift_ = static_cast<unsigned>(std::countr_zero(mask));
    mask_ = mask;
    max_ = mask >> shift_;
    if (Small()) {
      for (std::uint32_t v = 0; v <= max_; ++v) {
        table_[v] = static_cast<std::uint8_t>((v * 255 + max_ / 2) / max_);
      }
    }
  }

  // The shifted mask then fits 8 bits, so every value it can yield indexes the 256-entry table.
  bool Small() const { return max_ <= 255; }

  std::uint32_t Mask() const { return mask_; }
  unsigned Shift() const { return shift_; }
  const std::uint8_t* Table() const { return table_.data(); }

  std::uint8_t Scale(std::uint32_t pixel) const {
    if (Small()) return table_[(pixel & mask_) >> shift_];
    const std::uint32_t v = (pixel & mask_) >> shift_;
    // A 64-bit product, since a 32-bit channel value times 255 can pass 2^32.
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_ = 0;
  unsigned shift_ = 0;
  std::uint32_t max_ = 0;
  std::array<std::uint8_t, 256> table_{};
};

using BgrTable = std::array<std::array<std::uint8_t, 3>, 256>;

// Palette indices of `bpp` bits, the leftmost pixel in the high bits of a byte.
template <unsigned bpp>
void IndexedRow(const std::uint8_t* in, std::uint8_t* out, int width, const BgrTable& bgr) {
  constexpr unsigned per_byte = 8 / bpp;
  constexpr unsigned value_mask = (1u << bpp) - 1;
  for (unsigned x = 0; x < unsigned(width); ++x, out += 3) {
    unsigned index;
    if constexpr (bpp == 8) {
      index = in[x];
    } else {
      // For bpp 4 and x 3 this reads in[1] shifted by 8 - 4 * 2 = 0, its low nibble. For bpp 1 and
      // x 0 it shifts by 7, the top bit.
      index = (in[x / per_byte] >> (8 - bpp * (x % per_byte + 1))) & value_mask;
    }
    out[0] = bgr[index][0];
    out[1] = bgr[index][1];
    out[2] = bgr[index][2];
  }
}

// small is chosen once per row by RowToBgr24, so table lookup or division is fixed per call and
// not tested for each pixel.
template <int bytes, bool small>
void MaskedRow(const std::uint8_t* in, std::uint8_t* out, int width, const Channel& red,
               const Channel& green, const Channel& blue) {
  // Locals, so that the byte stores below cannot make the compiler reload them.
  const std::uint32_t rm = red.Mask(), gm = green.Mask(), bm = blue.Mask();
  const unsigned rs = red.Shift(), gs = green.Shift(), bs = blue.Shift();
  const std::uint8_t* const rt = red.Table();
  const std::uint8_t* const gt = green.Table();
  const std::uint8_t* const bt = blue.Table();
  for (int x = 0; x < width; ++x, in += bytes, out += 3) {
    // Pixels are assembled from bytes as little-endian, whatever the host's byte order.
    std::uint32_t pixel = std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8;
    if constexpr (bytes == 4) pixel |= std::uint32_t(in[2]) << 16 | std::uint32_t(in[3]) << 24;
    if constexpr (small) {
      out[0] = bt[(pixel & bm) >> bs];
      out[1] = gt[(pixel & gm) >> gs];
      out[2] = rt[(pixel & rm) >> rs];
    } else {
      out[0] = blue.Scale(pixel);
      out[1] = green.Scale(pixel);
      out[2] = red.Scale(pixel);
    }
  }
}

}  // namespace

// 16 bits defaults to 5-5-5 with the top bit unused; 32 bits puts red, green and blue in the low
// three bytes. Other formats get all-zero masks.
ChannelMasks DefaultMasks(int bits_per_pixel) {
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
  // Row bits rounded up to whole 32-bit words: width 3 at 24 bits is 72 bits, so (72 + 31) / 32 *
  // 4 = 12 bytes, and width 10 at 1 bit gives 4 bytes.
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;
  if (stride * std::uint64_t(height) > kMaxPictureBytes) {
    throw PictureError("Picture too large: " + std::to_string(width) + " x " +
                       std::to_string(height) + " at " + std::to_string(bits_per_pixel) +
                       " bits per pixel needs more than 1 GiB");
  }
  return static_cast<std::size_t>(stride);
}

std::size_t Bitmap::RowBytes() const noexcept {
  // Bytes the pixels take without the padding: width 3 at 4 bits is 12 bits, so 2 bytes.
  return (std::size_t(width_) * std::size_t(bits_per_pixel_) + 7) / 8;
}

void Bitmap::SetWidth(int width) {
  if (width == width_) return;
  Reallocate(width, height_);
}

void Bitmap::SetHeight(int height) {
  if (height == height_) return;
  Reallocate(width_, height);
}

void Bitmap::Reset(int width, int height, int bits_per_pixel) {
  const std::size_t stride = CheckedStride(width, height, bits_per_pixel);
  // Masks return to the defaults even when size and format are unchanged; in that case the old
  // pixel bytes are kept rather than zeroed.
  masks_ = DefaultMasks(bits_per_pixel);
  if (width == width_ && height == height_ && bits_per_pixel == bits_per_pixel_) return;
  pixels_.clear();
  ReserveLarge(pixels_, stride * std::size_t(height));
  pixels_.assign(stride * std::size_t(height), 0);
  width_ = width;
  height_ = height;
  bits_per_pixel_ = bits_per_pixel;
  stride_ = stride;
}

// The bytes stay where they lie in the buffer while the stride may change, so a new width
// re-slices the old bytes instead of moving rows; only bytes added at the end are zero.
void Bitmap::SetSizeKeepingBytes(int width, int height) {
  const std::size_t stride = CheckedStride(width, height, bits_per_pixel_);
  pixels_.resize(stride * std::size_t(height), 0);
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void Bitmap::SetPalette(std::vector<PaletteEntry> palette) {
  // Longer palettes are cut to 256 entries, the most an 8-bit index can reach.
  if (palette.size() > 256) palette.resize(256);
  palette_ = std::move(palette);
}

std::uint8_t* Bitmap::ScanLine(int row) {
  // The non-const overload goes through the const one, so the range check lives in one place.
  return const_cast<std::uint8_t*>(std::as_const(*this).ScanLine(row));
}

const std::uint8_t* Bitmap::ScanLine(int row) const {
  // A bad row throws std::out_of_range, not PictureError.
  if (row < 0 || row >= height_) {
    throw std::out_of_range("Bitmap row " + std::to_string(row) + " out of range (height " +
                            std::to_string(height_) + ")");
  }
  return pixels_.data() + std::size_t(row) * stride_;
}

// Every field returns to its default value and the pixel buffer is dropped.
void Bitmap::Clear() { *this = Bitmap(); }

void Bitmap::ReleaseRowsAbove(int row) noexcept {
  if (row <= 0) return;
  // The row count is clamped to the height and turned into bytes by the stride; a row of 0 or less
  // does nothing.
  DiscardPages(pixels_.data(), std::size_t(std::min(row, height_)) * stride_);
}

void Bitmap::Reallocate(int width, int height) {
  const std::size_t stride = CheckedStride(width, height, bits_per_pixel_);
  // With the same width and format the stride is unchanged, so resizing the vector cuts or adds
  // whole rows at the end.
  if (width == width_) {
    // Only the height changes: rows are added or cut at the bottom, the rest stays put.
    pixels_.resize(stride * std::size_t(height), 0);
    height_ = height;
    return;
  }
  std::vector<std::uint8_t> pixels(stride * std::size_t(height), 0);
  const int rows = std::min(height, height_);
  // Only whole bytes are copied, plus the leading bits of a partly kept byte: 5 pixels kept at 4
  // bits is 20 bits, so 2 bytes copied and the high nibble of the third, with the sixth pixel's
  // nibble zeroed.
  const std::size_t kept_bits = std::size_t(std::min(width, width_)) * std::size_t(bits_per_pixel_);
  const std::size_t whole = kept_bits / 8;
  const unsigned rest = static_cast<unsigned>(kept_bits % 8);
  for (int y = 0; y < rows; ++y) {
    const std::uint8_t* from = pixels_.data() + std::size_t(y) * stride_;
    std::uint8_t* to = pixels.data() + std::size_t(y) * stride;
    std::memcpy(to, from, whole);
    if (rest != 0) to[whole] = KeepLeadingBits(from[whole], rest);
  }
  pixels_ = std::move(pixels);
  width_ = width;
  height_ = height;
  stride_ = stride;
}

void Bitmap::RowToBgr24(int row, std::uint8_t* out) const {
  const std::uint8_t* in = ScanLine(row);
  const int width = width_;
  switch (bits_per_pixel_) {
    // 24-bit rows are already stored as BGR and are copied unchanged.
    case 24: std::memcpy(out, in, std::size_t(width) * 3); return;
    case 1:
    case 4:
    case 8: {
      // Indices past the palette give black.
      BgrTable bgr{};
      for (std::size_t i = 0; i < palette_.size(); ++i) {
        bgr[i] = {palette_[i].blue, palette_[i].green, palette_[i].red};
      }
      switch (bits_per_pixel_) {
        case 1: IndexedRow<1>(in, out, width, bgr); break;
        case 4: IndexedRow<4>(in, out, width, bgr); break;
        default: IndexedRow<8>(in, out, width, bgr); break;
      }
      return;
    }
    case 16:
    case 32: {
      const bool wide = bits_per_pixel_ == 32;
      // This is the default 32-bit layout: the first three bytes of each pixel are already B, G
      // and R, and the fourth is dropped.
      if (wide && masks_.red == 0x00FF0000 && masks_.green == 0x0000FF00 &&
          masks_.blue == 0x000000FF) {
        for (int x = 0; x < width; ++x)
          std::memcpy(out + std::size_t(x) * 3, in + std::size_t(x) * 4, 3);
        return;
      }
      const Channel red(masks_.red), green(masks_.green), blue(masks_.blue);
      // The table path is used only when all three channels fit 8 bits; otherwise every pixel of
      // the row goes through Scale's division.
      const bool small = red.Small() && green.Small() && blue.Small();
      if (!wide) {
        // 16-bit masks can hold at most 16 bits, but a file may give wider ones.
        if (small)
          MaskedRow<2, true>(in, out, width, red, green, blue);
        else
          MaskedRow<2, false>(in, out, width, red, green, blue);
      } else if (small) {
        MaskedRow<4, true>(in, out, width, red, green, blue);
      } else {
        MaskedRow<4, false>(in, out, width, red, green, blue);
      }
      return;
    }
    default: return;
  }
}

}  // namespace kestrello
