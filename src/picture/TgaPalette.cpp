/*
 * Fills the codec's 6-bit colour maps: two grey ramps and an 8 x 8 x 4 colour cube. It also
 * converts these maps to and from bitmap palettes by multiplying by 4 or shifting right by 2. For
 * the file, it scales them to 8 bits in blue, green, red order.
 */
#include "picture/TgaPalette.h"

#include <algorithm>

namespace kestrello {

void SetGreyRamp(TgaColourMap& map) {
  for (unsigned i = 0; i < 256; ++i) {
    // The result is rounded down: i = 128 gives 8064 / 255 = 31, and i = 255 gives 63.
    const auto v = static_cast<std::uint8_t>(i * 63 / 255);
    map[i] = {v, v, v};
  }
}

void SetFourBitGreyRamp(TgaColourMap& map) {
  for (unsigned i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 63 / 15);
    map[i] = {v, v, v};
  }
}

void SetColourCube(TgaColourMap& map) {
  for (unsigned r = 0; r < 8; ++r) {
    for (unsigned g = 0; g < 8; ++g) {
      for (unsigned b = 0; b < 4; ++b) {
        // Each cell takes the top of its range: r = 0 gives 7, and r = 7 or b = 3 gives 63.
        map[r * 32 + g * 4 + b] = {static_cast<std::uint8_t>((r + 1) * 8 - 1),
                                   static_cast<std::uint8_t>((g + 1) * 8 - 1),
                                   static_cast<std::uint8_t>((b + 1) * 16 - 1)};
      }
    }
  }
}

std::vector<PaletteEntry> BitmapPaletteOf(const TgaColourMap& map, int count) {
  std::vector<PaletteEntry> palette(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const TgaRgb& c = map[i];
    // Multiplying by 4 gives at most 252, so a full 63 becomes 252 and not 255.
    palette[i] = {static_cast<std::uint8_t>(c.red * 4), static_cast<std::uint8_t>(c.green * 4),
                  static_cast<std::uint8_t>(c.blue * 4), 0};
  }
  return palette;
}

TgaColourMap ColourMapOf(const Bitmap& bitmap) {
  TgaColourMap map{};
  const auto& palette = bitmap.Palette();
  // Palette entries past 256 are dropped; a shorter palette leaves the rest of map at 0.
  const std::size_t count = std::min<std::size_t>(palette.size(), 256);
  for (std::size_t i = 0; i < count; ++i) {
    map[i] = {static_cast<std::uint8_t>(palette[i].red >> 2),
              static_cast<std::uint8_t>(palette[i].green >> 2),
              static_cast<std::uint8_t>(palette[i].blue >> 2)};
  }
  return map;
}

TgaBgrTable ColourMapAsWritten(const TgaColourMap& map) {
  TgaBgrTable table{};
  // A map built by hand may hold values above 63; keep them in range.
  auto scale = [](std::uint8_t v) {
    // This maps 0..63 onto 0..255, rounded down: 63 gives 255, and 31 gives 7905 / 63 = 125.
    return static_cast<std::uint8_t>(std::min<unsigned>(v, 63) * 255 / 63);
  };
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = {scale(map[i].blue), scale(map[i].green), scale(map[i].red)};
  }
  return table;
}

}  // namespace kestrello
