/*
 * Finds the colour-map index nearest to a true colour. The constructor keeps one entry per
 * distinct colour, and Search scans those entries for the smallest squared distance. Find
 * remembers each answer in a table of 65536 slots, where one slot holds one colour.
 */
#include "picture/TgaNearest.h"

#include <algorithm>

namespace kestrello {
namespace {

constexpr unsigned kCacheBits = 16;

}  // namespace

TgaNearestColour::TgaNearestColour(const TgaBgrTable& written)
    : keys_(std::size_t{1} << kCacheBits, 0), values_(std::size_t{1} << kCacheBits, 0) {
  // Keeping the first index of each colour, and replacing the best only on a strict <, makes a tie
  // go to the lowest index.
  for (unsigned i = 0; i < 256; ++i) {
    const Entry e{written[i][0], written[i][1], written[i][2], static_cast<std::uint8_t>(i)};
    const bool seen = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& o) {
      return o.blue == e.blue && o.green == e.green && o.red == e.red;
    });
    if (!seen) entries_.push_back(e);
  }
}

std::uint8_t TgaNearestColour::Search(int blue, int green, int red) const {
  int best = 1 << 30;
  std::uint8_t index = 0;
  for (const Entry& e : entries_) {
    const int db = e.blue - blue, dg = e.green - green, dr = e.red - red;
    const int d = db * db + dg * dg + dr * dr;
    if (d < best) {
      best = d;
      index = e.index;
      // A distance of 0 cannot be beaten, so the scan stops there.
      if (d == 0) break;
    }
  }
  return index;
}

std::uint8_t TgaNearestColour::Find(std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
  const std::uint32_t colour = blue | (std::uint32_t{green} << 8) | (std::uint32_t{red} << 16);
  // Bit 24 makes every key differ from the 0 the table starts with, so an empty slot never
  // matches, not even for black.
  const std::uint32_t key = colour | (1u << 24);
  // The high 16 bits of the product pick the slot. Two colours that share a slot replace each
  // other, and Find searches again when one comes back.
  const std::uint32_t slot = (colour * 2654435761u) >> (32 - kCacheBits);
  if (keys_[slot] != key) {
    keys_[slot] = key;
    values_[slot] = Search(blue, green, red);
  }
  return values_[slot];
}

}  // namespace kestrello
