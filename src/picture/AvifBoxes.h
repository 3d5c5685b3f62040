// A bounds-checked walk over an AVIF file's boxes, apart from libavif: whether the data
// ends inside a box (a file cut short), the HDR light levels of the clli and mdcv boxes,
// which libavif 0.11 does not report, and the sizes of the AV1 pictures, which libavif
// scales to whatever size the container claims for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "picture/Av1Headers.h"
#include "picture/HdrToSdr.h"

namespace kestrello {

// An AV1 image item (the picture, a tile of a grid, an alpha plane, a thumbnail).
struct AvifAv1Item {
  std::uint32_t id = 0;
  Av1PictureSize claimed;               // its ispe property
  std::optional<Av1PictureSize> coded;  // what its AV1 data decodes to, where it tells
};

struct AvifBoxes {
  // A top-level box, or its header, runs past the end of the data.
  bool cut_short = false;
  // The last top-level box has size 0: it runs to the end of the data, wherever that is,
  // so only what it holds can tell whether the file was cut short.
  bool open_ended = false;
  // Where the last top-level box whose header was read ends by its size: past the end of
  // the data when that box runs past it.
  std::uint64_t claimed_end = 0;
  // From the first clli and mdcv boxes among the item properties; 0 where absent.
  HdrLightLevels light;
  // The AV1 items that have a size property, in the order of the item list. An item whose
  // data lies outside the bytes given, or which is too much to read, has no coded size.
  std::vector<AvifAv1Item> av1_items;
};

AvifBoxes ScanAvifBoxes(const std::uint8_t* data, std::size_t size);

}  // namespace kestrello
