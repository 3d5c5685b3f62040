// Icon resources of PE files from arbitrary bytes: must never read out of bounds.
#include <cstddef>
#include <cstdint>

#include "platform/ExeIcon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto icon = kestrello::ExtractExeIcon(data, size);
  if (icon && icon->png.empty() &&
      icon->argb.size() !=
          static_cast<std::size_t>(icon->width) * static_cast<std::size_t>(icon->height))
    __builtin_trap();
  return 0;
}
