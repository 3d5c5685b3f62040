#include "picture/ResizeBitmap.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kestrello {

namespace {

// Copies pixels of `bytes` bytes each; `offsets` holds each target pixel's source byte.
template <std::size_t bytes>
void StretchRow(const std::uint8_t* from, std::uint8_t* to,
                const std::vector<std::size_t>& offsets) {
  for (std::size_t x = 0; x < offsets.size(); ++x)
    std::memcpy(to + x * bytes, from + offsets[x], bytes);
}

// 24-bit rows, the bulk of screenshots: one 4-byte move per pixel instead of a 2- and a
// 1-byte one; the byte too many is overwritten by the next pixel. A source pixel whose
// fourth byte would lie past the row's pixels, and the last target pixel, move 3 bytes.
void StretchRow24(const std::uint8_t* from, std::uint8_t* to,
                  const std::vector<std::size_t>& offsets, std::size_t from_bytes) {
  const std::size_t last = offsets.size() - 1;
  for (std::size_t x = 0; x < last; ++x) {
    const std::size_t at = offsets[x];
    std::memcpy(to + x * 3, from + at, at + 4 <= from_bytes ? 4 : 3);
  }
  std::memcpy(to + last * 3, from + offsets[last], 3);
}

// 1- and 4-bit rows: pixel x sits in byte x * bpp / 8, the leftmost in the high bits.
void StretchPackedRow(const std::uint8_t* from, std::uint8_t* to,
                      const std::vector<std::size_t>& source_x, unsigned bpp) {
  const unsigned per_byte = 8 / bpp;
  const unsigned mask = (1u << bpp) - 1;
  std::memset(to, 0, (source_x.size() * bpp + 7) / 8);
  for (std::size_t x = 0; x < source_x.size(); ++x) {
    const std::size_t sx = source_x[x];
    const unsigned value = (from[sx / per_byte] >> (8 - bpp * (sx % per_byte + 1))) & mask;
    to[x / per_byte] |= static_cast<std::uint8_t>(value << (8 - bpp * (x % per_byte + 1)));
  }
}

// One target row made from a source row of `from_bytes` pixel bytes.
void StretchAnyRow(int bpp, const std::uint8_t* from, std::size_t from_bytes, std::uint8_t* to,
                   const std::vector<std::size_t>& source_x) {
  switch (bpp) {
    case 1: StretchPackedRow(from, to, source_x, 1); break;
    case 4: StretchPackedRow(from, to, source_x, 4); break;
    case 8: StretchRow<1>(from, to, source_x); break;
    case 16: StretchRow<2>(from, to, source_x); break;
    case 24: StretchRow24(from, to, source_x, from_bytes); break;
    case 32: StretchRow<4>(from, to, source_x); break;
    default: break;
  }
}

int SourceRow(int y, int old_height, int height) {
  return static_cast<int>(std::uint64_t(y) * std::uint64_t(old_height) / std::uint64_t(height));
}

}  // namespace

void ResizeBitmap(Bitmap& picture, int width, int height) {
  if (width < 1 || height < 1) {
    throw PictureError("Invalid resize to " + std::to_string(width) + " x " +
                       std::to_string(height));
  }
  const int old_width = picture.Width();
  const int old_height = picture.Height();
  if (old_width < 1 || old_height < 1) throw PictureError("Cannot resize an empty picture");
  if (width == old_width && height == old_height) return;  // every pixel maps to itself
  const int bpp = picture.PixelFormat();
  const std::size_t stride = CheckedStride(width, height, bpp);  // refuses before any change

  std::vector<std::size_t> source_x(static_cast<std::size_t>(width));
  const std::size_t pixel_bytes = bpp >= 8 ? static_cast<std::size_t>(bpp / 8) : 0;
  for (int x = 0; x < width; ++x) {
    const std::size_t sx = static_cast<std::size_t>(std::uint64_t(x) * std::uint64_t(old_width) /
                                                    std::uint64_t(width));
    source_x[static_cast<std::size_t>(x)] = pixel_bytes != 0 ? sx * pixel_bytes : sx;
  }
  const std::size_t old_stride = picture.Stride();
  const std::size_t old_row_bytes = picture.RowBytes();
  std::vector<std::uint8_t> row(stride, 0);  // one target row; its padding stays 0

  const bool shrink = width <= old_width && height <= old_height;
  const bool grow = width >= old_width && height >= old_height;
  if (shrink || grow) {
    // In place, in the picture's own memory: no new picture per file, and the next read
    // of the full size finds its memory there. Shrinking goes top-down, growing
    // bottom-up, so a target row only ever covers source rows already used: with
    // y <= sy and the new stride at most the old (shrinking), row y ends at or before
    // source row sy begins; growing, the reverse holds.
    if (grow) picture.SetSizeKeepingBytes(width, height);
    std::uint8_t* bytes = picture.ScanLine(0);
    int previous_source = -1;
    for (int i = 0; i < height; ++i) {
      const int y = shrink ? i : height - 1 - i;
      const int sy = SourceRow(y, old_height, height);
      if (sy != previous_source) {  // growing repeats rows: the row is made already
        StretchAnyRow(bpp, bytes + std::size_t(sy) * old_stride, old_row_bytes, row.data(),
                      source_x);
        previous_source = sy;
      }
      std::memcpy(bytes + std::size_t(y) * stride, row.data(), stride);
    }
    if (shrink) picture.SetSizeKeepingBytes(width, height);
    return;
  }

  // Narrower and taller, or wider and shorter: a new picture.
  Bitmap target;
  target.Reset(width, height, bpp);
  target.SetPalette(picture.Palette());
  target.SetMasks(picture.Masks());
  target.Transparent = picture.Transparent;
  target.TransparentColor = picture.TransparentColor;
  int previous_source = -1;
  for (int y = 0; y < height; ++y) {
    const int sy = SourceRow(y, old_height, height);
    if (sy != previous_source) {
      StretchAnyRow(bpp, picture.ScanLine(sy), old_row_bytes, row.data(), source_x);
      previous_source = sy;
    }
    std::memcpy(target.ScanLine(y), row.data(), stride);
  }
  picture = std::move(target);
}

}  // namespace kestrello
