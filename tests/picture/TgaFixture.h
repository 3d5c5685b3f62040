// Builds small TGA files in memory for the codec tests: header, ID, colour map, pixels,
// and a run-length encoder over elements of any size.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kestrello::test {

using Bytes = std::vector<std::uint8_t>;

struct TgaLayout {
  int image_type = 2;
  int depth = 24;
  int width = 1;
  int height = 1;
  int descriptor = 32;
  int map_type = 0;
  int map_first = 0;
  int map_length = 0;
  int map_entry_size = 0;
  std::string id;
};

inline TgaLayout Layout(int image_type, int depth, int width, int height, int descriptor = 32,
                        std::string id = "") {
  TgaLayout s;
  s.image_type = image_type;
  s.depth = depth;
  s.width = width;
  s.height = height;
  s.descriptor = descriptor;
  s.id = std::move(id);
  return s;
}

inline TgaLayout WithMap(TgaLayout s, int first, int length, int entry_size) {
  s.map_type = 1;
  s.map_first = first;
  s.map_length = length;
  s.map_entry_size = entry_size;
  return s;
}

inline void PutWord(Bytes& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// Header, ID, then `map` and `pixels` exactly as given.
inline Bytes MakeTga(const TgaLayout& s, const Bytes& map, const Bytes& pixels) {
  Bytes out;
  out.push_back(static_cast<std::uint8_t>(s.id.size()));
  out.push_back(static_cast<std::uint8_t>(s.map_type));
  out.push_back(static_cast<std::uint8_t>(s.image_type));
  PutWord(out, s.map_first);
  PutWord(out, s.map_length);
  out.push_back(static_cast<std::uint8_t>(s.map_entry_size));
  PutWord(out, 0);
  PutWord(out, 0);
  PutWord(out, s.width);
  PutWord(out, s.height);
  out.push_back(static_cast<std::uint8_t>(s.depth));
  out.push_back(static_cast<std::uint8_t>(s.descriptor));
  out.insert(out.end(), s.id.begin(), s.id.end());
  out.insert(out.end(), map.begin(), map.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Packets over `elements` (each of the same byte size): runs of two or more equal
// elements become run packets, the rest raw packets; at most 128 elements a packet.
inline Bytes RunLengthEncode(const std::vector<Bytes>& elements) {
  Bytes out;
  std::size_t i = 0;
  while (i < elements.size()) {
    std::size_t run = 1;
    while (i + run < elements.size() && run < 128 && elements[i + run] == elements[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), elements[i].begin(), elements[i].end());
      i += run;
      continue;
    }
    std::size_t raw = 1;
    while (i + raw < elements.size() && raw < 128 &&
           !(i + raw + 1 < elements.size() && elements[i + raw] == elements[i + raw + 1])) {
      ++raw;
    }
    out.push_back(static_cast<std::uint8_t>(raw - 1));
    for (std::size_t k = 0; k < raw; ++k) {
      out.insert(out.end(), elements[i + k].begin(), elements[i + k].end());
    }
    i += raw;
  }
  return out;
}

// Splits a plain row (or picture) into elements of `size` bytes.
inline std::vector<Bytes> Elements(const Bytes& bytes, std::size_t size) {
  std::vector<Bytes> out;
  for (std::size_t i = 0; i + size <= bytes.size(); i += size) {
    out.emplace_back(bytes.begin() + static_cast<long>(i),
                     bytes.begin() + static_cast<long>(i + size));
  }
  return out;
}

}  // namespace kestrello::test
