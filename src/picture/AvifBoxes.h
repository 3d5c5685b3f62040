// A bounds-checked walk over an AVIF file's boxes, apart from libavif: whether the data
// ends inside a box (a file cut short), and the HDR light levels of the clli and mdcv
// boxes, which libavif 0.11 does not report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "picture/HdrToSdr.h"

namespace kestrello {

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
};

AvifBoxes ScanAvifBoxes(const std::uint8_t* data, std::size_t size);

}  // namespace kestrello
