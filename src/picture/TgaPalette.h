// Operations on the codec palette TgaPalette (6-bit values) shared by reader and writer.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/Targa.h"

namespace kestrello {

// Entry i gets i * 63 / 255 for red, green and blue.
void SetGreyRamp();
// The 4-bit counterpart: entries 0 to 15 get i * 63 / 15, so 15 is white as 255 is.
void SetFourBitGreyRamp();
// An 8 x 8 x 4 cube: entry r * 32 + g * 4 + b gets (r+1)*8-1, (g+1)*8-1, (b+1)*16-1.
void SetColourCube();
// The first `count` entries of TgaPalette, each value times 4, as a bitmap palette.
std::vector<PaletteEntry> TgaPaletteForBitmap(int count);
// TgaPalette from a bitmap's palette (each value shifted right by 2); missing entries 0.
void PaletteFromBitmap(const Bitmap& bitmap);

// TgaPalette as the writer puts colours in a file: blue, green, red, each value * 255 / 63.
using TgaBgrTable = std::array<std::array<std::uint8_t, 3>, 256>;
TgaBgrTable TgaPaletteAsWritten();

}  // namespace kestrello
