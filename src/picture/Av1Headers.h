// The size of the picture an AV1 decoder makes of an AVIF item's data, read from the
// sequence header and the frame headers alone. libavif scales a decoded picture to the
// size the container claims for it, so a damaged claim would go unnoticed: the reader
// compares the two before it decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kestrello {

struct Av1PictureSize {
  std::uint32_t width = 0;  // after super-resolution: the width the decoder gives
  std::uint32_t height = 0;
  bool operator==(const Av1PictureSize&) const = default;
};

// The size of the last frame the decoder shows of the OBUs in `data` (an item's temporal
// unit), whose sequence header may come from `config` (the configuration box's OBUs)
// when the data has none. nullopt when the headers do not tell: no sequence header, no
// frame shown, a frame sized by references this reading does not follow, damaged or cut
// short headers (which libavif refuses on its own).
std::optional<Av1PictureSize> Av1ShownPictureSize(const std::uint8_t* config,
                                                  std::size_t config_size, const std::uint8_t* data,
                                                  std::size_t size);

}  // namespace kestrello
