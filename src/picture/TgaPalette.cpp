#include "picture/TgaPalette.h"

#include <algorithm>

namespace kestrello {

thread_local std::string TgaErrorText;
thread_local std::array<TgaRgb, 256> TgaPalette{};

void SetGreyRamp() {
  for (unsigned i = 0; i < 256; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 63 / 255);
    TgaPalette[i] = {v, v, v};
  }
}

void SetFourBitGreyRamp() {
  for (unsigned i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 63 / 15);
    TgaPalette[i] = {v, v, v};
  }
}

void SetColourCube() {
  for (unsigned r = 0; r < 8; ++r) {
    for (unsigned g = 0; g < 8; ++g) {
      for (unsigned b = 0; b < 4; ++b) {
        TgaPalette[r * 32 + g * 4 + b] = {static_cast<std::uint8_t>((r + 1) * 8 - 1),
                                          static_cast<std::uint8_t>((g + 1) * 8 - 1),
                                          static_cast<std::uint8_t>((b + 1) * 16 - 1)};
      }
    }
  }
}

std::vector<PaletteEntry> TgaPaletteForBitmap(int count) {
  std::vector<PaletteEntry> palette(static_cast<std::size_t>(count));
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const TgaRgb& c = TgaPalette[i];
    palette[i] = {static_cast<std::uint8_t>(c.red * 4), static_cast<std::uint8_t>(c.green * 4),
                  static_cast<std::uint8_t>(c.blue * 4), 0};
  }
  return palette;
}

void PaletteFromBitmap(const Bitmap& bitmap) {
  TgaPalette.fill({0, 0, 0});
  const auto& palette = bitmap.Palette();
  const std::size_t count = std::min<std::size_t>(palette.size(), 256);
  for (std::size_t i = 0; i < count; ++i) {
    TgaPalette[i] = {static_cast<std::uint8_t>(palette[i].red >> 2),
                     static_cast<std::uint8_t>(palette[i].green >> 2),
                     static_cast<std::uint8_t>(palette[i].blue >> 2)};
  }
}

TgaBgrTable TgaPaletteAsWritten() {
  TgaBgrTable table{};
  // Values above 63 can only come from outside code writing TgaPalette; keep them in range.
  auto scale = [](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::min<unsigned>(v, 63) * 255 / 63);
  };
  for (std::size_t i = 0; i < 256; ++i) {
    table[i] = {scale(TgaPalette[i].blue), scale(TgaPalette[i].green), scale(TgaPalette[i].red)};
  }
  return table;
}

}  // namespace kestrello
