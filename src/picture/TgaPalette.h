// The TGA codec's 256-entry colour map of 6-bit values, as the reader fills it and the
// writer derives it from a picture's palette.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "picture/Bitmap.h"

namespace kestrello {

// 6-bit colour values, 0..63.
struct TgaRgb {
  std::uint8_t red, green, blue;
};
using TgaColourMap = std::array<TgaRgb, 256>;

// Entry i gets i * 63 / 255 for red, green and blue.
void SetGreyRamp(TgaColourMap& map);
// The 4-bit counterpart: entries 0 to 15 get i * 63 / 15, so 15 is white as 255 is.
void SetFourBitGreyRamp(TgaColourMap& map);
// An 8 x 8 x 4 cube: entry r * 32 + g * 4 + b gets (r+1)*8-1, (g+1)*8-1, (b+1)*16-1.
void SetColourCube(TgaColourMap& map);
// The first `count` entries, each value times 4, as a bitmap palette.
std::vector<PaletteEntry> BitmapPaletteOf(const TgaColourMap& map, int count);
// The map of a bitmap's palette (each value shifted right by 2); missing entries 0.
TgaColourMap ColourMapOf(const Bitmap& bitmap);

// The map as the writer puts colours in a file: blue, green, red, each value * 255 / 63.
using TgaBgrTable = std::array<std::array<std::uint8_t, 3>, 256>;
TgaBgrTable ColourMapAsWritten(const TgaColourMap& map);

}  // namespace kestrello
