/*
 * Resizes a bitmap by nearest-neighbour sampling: target column x takes source column x *
 * old_width / width, and rows are mapped the same way. Column offsets are computed once, and each
 * row is copied by the copier for its bit depth. Palette, masks and transparency are carried over,
 * and the new bitmap replaces the old one only after every row is built.
 */
#include "convert/ResizeBitmap.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrello {

namespace {

// Copies pixels of `bytes` bytes each; `offsets` holds each target pixel's source byte.
template <std::size_t bytes>
void StretchRow(const std::uint8_t* from, std::uint8_t* to, const std::vector<std::size_t>& offsets) {
  for (std::size_t x = 0; x < offsets.size(); ++x) std::memcpy(to + x * bytes, from + offsets[x], bytes);
}

// 1- and 4-bit rows: pixel x sits in byte x * bpp / 8, the leftmost in the high bits.
void StretchPackedRow(const std::uint8_t* from, std::uint8_t* to, const std::vector<std::size_t>& source_x,
                      unsigned bpp) {
  const unsigned per_byte = 8 / bpp;
  const unsigned mask = (1u << bpp) - 1;
  // The output bytes are zeroed because the loop ORs pixels in; the size rounds up to cover a
  // partly used last byte.
  std::memset(to, 0, (source_x.size() * bpp + 7) / 8);
  for (std::size_t x = 0; x < source_x.size(); ++x) {
    const std::size_t sx = source_x[x];
    // With bpp 4 and sx 3 this reads byte 1 with a shift of 8 - 4 * 2 = 0, which is the low
    // nibble.
    const unsigned value = (from[sx / per_byte] >> (8 - bpp * (sx % per_byte + 1))) & mask;
    to[x / per_byte] |= static_cast<std::uint8_t>(value << (8 - bpp * (x % per_byte + 1)));
  }
}

}  // namespace

void ResizeBitmap(Bitmap& picture, int width, int height) {
  if (width < 1 || height < 1) {
    throw PictureError("Invalid resize to " + std::to_string(width) + " x " + std::to_string(height));
  }
  const int old_width = picture.Width();
  const int old_height = picture.Height();
  if (old_width < 1 || old_height < 1) throw PictureError("Cannot resize an empty picture");
  // A picture that is already the requested size is left untouched.
  if (width == old_width && height == old_height) return;  // every pixel maps to itself
  const int bpp = picture.PixelFormat();

  Bitmap target;
  target.Reset(width, height, bpp);  // refuses oversized pictures before anything changes
  target.SetPalette(picture.Palette());
  target.SetMasks(picture.Masks());
  target.Transparent = picture.Transparent;
  target.TransparentColor = picture.TransparentColor;

  std::vector<std::size_t> source_x(static_cast<std::size_t>(width));
  // Zero for the packed depths, so that source_x holds pixel indices for them and byte offsets for
  // the rest.
  const std::size_t pixel_bytes = bpp >= 8 ? static_cast<std::size_t>(bpp / 8) : 0;
  for (int x = 0; x < width; ++x) {
    // The product is taken in 64 bits to avoid int overflow. For 1920 shrunk to 1280, x = 1 maps
    // to 1 and x = 2 maps to 3.
    const std::size_t sx = static_cast<std::size_t>(std::uint64_t(x) * std::uint64_t(old_width) / std::uint64_t(width));
    source_x[static_cast<std::size_t>(x)] = pixel_bytes != 0 ? sx * pixel_bytes : sx;
  }

  const std::size_t row_bytes = target.RowBytes();
  int previous_source = -1;
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(std::uint64_t(y) * std::uint64_t(old_height) / std::uint64_t(height));
    std::uint8_t* to = target.ScanLine(y);
    // Consecutive rows share a source row only when enlarging, so the row already built is copied
    // instead of being sampled again.
    if (sy == previous_source) {  // enlarging: repeat the row just made
      std::memcpy(to, target.ScanLine(y - 1), row_bytes);
      continue;
    }
    previous_source = sy;
    const std::uint8_t* from = picture.ScanLine(sy);
    switch (bpp) {
      case 1: StretchPackedRow(from, to, source_x, 1); break;
      case 4: StretchPackedRow(from, to, source_x, 4); break;
      case 8: StretchRow<1>(from, to, source_x); break;
      case 16: StretchRow<2>(from, to, source_x); break;
      case 24: StretchRow<3>(from, to, source_x); break;
      case 32: StretchRow<4>(from, to, source_x); break;
      default: break;
    }
  }
  // Because the move comes last, an exception from Reset leaves the caller's picture unchanged.
  picture = std::move(target);
}

}  // namespace kestrello
