// Windows bitmap (BMP) files: reading every common variant into a Bitmap, and writing a
// Bitmap in its own pixel format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/Bitmap.h"
#include "picture/ByteSource.h"
#include "picture/PictureClaim.h"
#include "platform/ByteSink.h"

namespace kestrello {

enum BmpCompression : std::uint32_t {
  kBmpRgb = 0,
  kBmpRle8 = 1,
  kBmpRle4 = 2,
  kBmpBitFields = 3,
  kBmpJpeg = 4,  // a whole JPEG file as the pixels: not decoded here
  kBmpPng = 5,   // a whole PNG file as the pixels: not decoded here
  kBmpAlphaBitFields = 6,
};

// The headers of a BMP file, checked: a picture of this size fits kMaxPictureBytes.
struct BmpHeader {
  std::uint32_t info_size = 0;  // 12 (core), 40, 52, 56, 108 or 124
  int width = 0;                // > 0
  int height = 0;               // > 0; the stored height's magnitude
  bool top_down = false;        // the stored height was negative
  int bits_per_pixel = 0;       // 1, 4, 8, 16, 24 or 32
  std::uint32_t compression = kBmpRgb;
  ChannelMasks masks{};  // 16 and 32 bpp only
  std::size_t palette_offset = 0;
  std::size_t palette_entries = 0;     // as declared, at most 2^bpp and 256
  std::size_t palette_entry_size = 4;  // 3 in core files
  std::size_t pixel_offset = 0;
};

// Reads and checks the file and info headers. Throws PictureError naming the reason:
// no "BM" signature, plane count not 1, headers cut short, an unknown header size, depth
// or compression, a compression that does not fit the depth, a size <= 0 or too large.
BmpHeader ParseBmpHeader(const std::uint8_t* data, std::size_t size);

// Decodes a BMP file taken from `source` from its first byte: the headers and colour
// table from its first 2 KB, then the pixel rows straight into the picture, so that
// nothing but the picture is held however large the file. The picture gets the stored
// pixel format (a 16- or 32-bit file keeps its masks), the colour table as palette (none
// above 8 bpp) and no transparency mark. Tolerated: pixel data or a colour table cut
// short (the missing part is 0: black or palette entry 0), top-down RLE files (the
// stream starts at the top row), RLE runs and deltas past a row's end or the last row
// (clipped), a pixel offset that points into the headers (the pixels are then taken to
// follow the table). Returns false when the data ended before the picture did (a file
// cut short, perhaps still being written): the picture is then partly filler. Throws
// PictureError for headers it refuses (see ParseBmpHeader), or what the source throws.
bool ReadBmp(ByteSource& source, Bitmap& out);

// The same from a whole file held in memory.
bool DecodeBmp(const std::uint8_t* data, std::size_t size, Bitmap& out);

// What ReadBmp will hold for the file whose first `size` bytes (of `file_size`) are
// `head`: the picture, and for uncompressed pixels the least file size that holds them
// whole. Nothing for headers it refuses; nullopt for a head shorter than 2 KB of a longer
// file.
std::optional<PictureClaim> ClaimBmp(const std::uint8_t* head, std::size_t size,
                                     std::uint64_t file_size);

// Writes the picture as a bottom-up BMP file: 14-byte file header, 40-byte info header,
// then for 16/32 bpp with other than the default masks BI_BITFIELDS and the red, green
// and blue masks (the alpha mask is not written), for 1/4/8 bpp the palette (at most 2^bpp
// entries, its length in biClrUsed; 2^bpp black entries when the picture has none), then
// the rows padded to 4 bytes. Throws PictureError for an empty picture.
void EncodeBmp(const Bitmap& bmp, ByteSink& sink);

}  // namespace kestrello
