// Finds the colour-map entry nearest to a true colour, for writing true-colour pictures
// as 8-bit colour-mapped files.
#pragma once

#include <cstdint>
#include <vector>

#include "picture/TgaPalette.h"

namespace kestrello {

class TgaNearestColour {
 public:
  // `written`: the palette as it appears in the file (blue, green, red per entry).
  explicit TgaNearestColour(const TgaBgrTable& written);

  // The lowest index among the entries at the smallest squared distance.
  std::uint8_t Find(std::uint8_t blue, std::uint8_t green, std::uint8_t red);

 private:
  struct Entry {
    int blue, green, red;
    std::uint8_t index;
  };
  std::uint8_t Search(int blue, int green, int red) const;

  std::vector<Entry> entries_;  // distinct colours, first index of each
  // Direct-mapped cache of answers: key is the colour with bit 24 set.
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint8_t> values_;
};

}  // namespace kestrello
