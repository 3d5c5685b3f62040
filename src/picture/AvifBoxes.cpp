#include "picture/AvifBoxes.h"

#include <cstdint>
#include <cstring>

namespace kestrello {
namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
         std::uint32_t(p[3]);
}

std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

struct Box {
  char type[4] = {};
  std::size_t body = 0;           // offset of the payload
  std::size_t end = 0;            // offset just past the box
  std::uint64_t claimed_end = 0;  // the same by the box's size, also past the data
  bool open_ended = false;
};

enum class BoxState { kOk, kCutShort, kDamaged };

// Reads the box header at `at` within [at, end). A size of 0 runs to `end`.
BoxState ReadBox(const std::uint8_t* data, std::size_t at, std::size_t end, Box& box) {
  if (end - at < 8) return BoxState::kCutShort;
  std::uint64_t size = Be32(data + at);
  std::memcpy(box.type, data + at + 4, 4);
  box.open_ended = size == 0;
  std::size_t header = 8;
  if (size == 1) {
    if (end - at < 16) return BoxState::kCutShort;
    size = std::uint64_t(Be32(data + at + 8)) << 32 | Be32(data + at + 12);
    header = 16;
  } else if (size == 0) {
    size = end - at;
  }
  if (size < header) return BoxState::kDamaged;
  box.claimed_end = size <= UINT64_MAX - at ? at + size : UINT64_MAX;
  if (size > end - at) return BoxState::kCutShort;
  box.body = at + header;
  box.end = at + static_cast<std::size_t>(size);
  return BoxState::kOk;
}

bool Is(const Box& box, const char* type) { return std::memcmp(box.type, type, 4) == 0; }

// The first box of `type` among the children in [at, end); false when there is none or
// the children are damaged.
bool FindChild(const std::uint8_t* data, std::size_t at, std::size_t end, const char* type,
               Box& found) {
  while (at < end) {
    Box box;
    if (ReadBox(data, at, end, box) != BoxState::kOk) return false;
    if (Is(box, type)) {
      found = box;
      return true;
    }
    at = box.end;
  }
  return false;
}

void ReadLightLevels(const std::uint8_t* data, const Box& ipco, HdrLightLevels& light) {
  Box box;
  if (FindChild(data, ipco.body, ipco.end, "clli", box) && box.end - box.body >= 4) {
    light.max_content_nits = Be16(data + box.body);
  }
  // Three primaries and the white point (2 x 2 bytes each), then the maximum and minimum
  // luminance in units of 0.0001 nits.
  if (FindChild(data, ipco.body, ipco.end, "mdcv", box) && box.end - box.body >= 24) {
    light.mastering_peak_nits = Be32(data + box.body + 16) / 10000.0;
  }
}

}  // namespace

AvifBoxes ScanAvifBoxes(const std::uint8_t* data, std::size_t size) {
  AvifBoxes result;
  std::size_t at = 0;
  while (at < size) {
    Box box;
    const BoxState state = ReadBox(data, at, size, box);
    if (state == BoxState::kCutShort) result.cut_short = true;
    if (box.claimed_end != 0) result.claimed_end = box.claimed_end;
    if (state != BoxState::kOk) break;
    result.open_ended = box.open_ended;
    if (Is(box, "meta") && box.end - box.body >= 4) {
      // A full box: version and flags come before the children.
      Box iprp, ipco;
      if (FindChild(data, box.body + 4, box.end, "iprp", iprp) &&
          FindChild(data, iprp.body, iprp.end, "ipco", ipco)) {
        ReadLightLevels(data, ipco, result.light);
      }
    }
    at = box.end;
  }
  return result;
}

}  // namespace kestrello
