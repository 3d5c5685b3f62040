// The TGA codec: reads colour-mapped, true-colour and grey TGA files (plain and run-length
// encoded) into a Bitmap, and writes a Bitmap as an uncompressed 8- or 24-bit TGA file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "picture/Bitmap.h"
#include "platform/ByteSink.h"

namespace kestrello {

// "" after a successful load, "Invalid TGA file!" after a header the reader does not accept.
// Each thread has its own, so a pass's workers can load at once.
extern thread_local std::string TgaErrorText;

// 6-bit colour values, 0..63.
struct TgaRgb {
  std::uint8_t red, green, blue;
};

// The codec palette shared by the reader and the writer; each load or save refills it.
// One per thread, like TgaErrorText.
extern thread_local std::array<TgaRgb, 256> TgaPalette;

// A refused header leaves `bitmap` 1 x 1 (format and palette kept) and sets TgaErrorText.
// Throws FileError when the file cannot be opened or read, PictureError when the header
// asks for a picture above kMaxPictureBytes (the bitmap is then left as it was). Returns
// false when the file ended before the picture its header describes (the rest reads as
// 0): a file cut short, perhaps still being written.
bool LoadTga(const std::string& file_name, Bitmap& bitmap);
// The same decoder over bytes in memory; bytes past `size` read as 0.
bool LoadTgaFromMemory(const std::uint8_t* data, std::size_t size, Bitmap& bitmap);

// Mode 1: 8-bit colour-mapped; mode 2: 24-bit true colour. Rows top first, no compression.
// Throws PictureError for a picture wider or higher than 65535 pixels (nothing is written),
// std::invalid_argument for another mode, FileError on I/O.
void SaveTga(const std::string& file_name, const Bitmap& bitmap, int mode);
void SaveTga(ByteSink& sink, const Bitmap& bitmap, int mode);

}  // namespace kestrello
