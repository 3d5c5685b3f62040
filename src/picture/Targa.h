// The TGA codec: reads colour-mapped, true-colour and grey TGA files (plain and run-length
// encoded) into a Bitmap, and writes a Bitmap as an uncompressed 8- or 24-bit TGA file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "picture/Bitmap.h"
#include "picture/ByteSource.h"
#include "picture/PictureClaim.h"
#include "picture/TgaPalette.h"
#include "platform/ByteSink.h"

namespace kestrello {

// What a load found besides the pixels.
struct TgaLoadResult {
  // "" when the header was accepted, "Invalid TGA file!" when it was not.
  std::string error;
  // False when the bytes ended before the picture the header describes (the rest reads
  // as 0): a file cut short, perhaps still being written.
  bool whole = true;
  // The colour map the load used, in the codec's 6-bit values: the file's own map, a grey
  // ramp for grey pictures, the 8x8x4 colour cube for true-colour ones.
  TgaColourMap colour_map{};
};

// Decodes `size` bytes; bytes past the end read as 0. A refused header leaves `bitmap`
// 1 x 1 (format and palette kept). Throws PictureError when the header asks for a
// picture above kMaxPictureBytes (the bitmap is then left as it was).
TgaLoadResult LoadTga(const std::uint8_t* data, std::size_t size, Bitmap& bitmap);

// The same decoder over a file taken from `source` from its first byte, rows straight
// into the picture: nothing but the picture and small buffers is held.
TgaLoadResult LoadTga(ByteSource& source, Bitmap& bitmap);

// What the reader will hold for the file whose first `size` bytes (of `file_size`) are
// `head`: the picture, and for uncompressed files the least file size that holds it
// whole. Nothing for a header the reader refuses or finds too large; nullopt for a head
// shorter than the 18-byte header of a longer file.
std::optional<PictureClaim> ClaimTga(const std::uint8_t* head, std::size_t size,
                                     std::uint64_t file_size);

enum class TgaWriteMode : std::uint8_t {
  kColourMapped8,  // 256-entry map from the picture's palette, true colours to the nearest
  kTrueColour24,
};

// Rows top first, no compression. Throws PictureError for a picture wider or higher than
// 65535 pixels (nothing is written); what the sink throws on I/O.
void SaveTga(ByteSink& sink, const Bitmap& bitmap, TgaWriteMode mode);

}  // namespace kestrello
