// The icon of a Windows executable: the first icon group of a PE file's resources, its
// 32 x 32 image (or the best one to scale), decoded without trusting any offset or size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrello {

struct IconImage {
  int width = 0;
  int height = 0;
  // Top-down rows of 0xAARRGGBB pixels (not premultiplied); empty when `png` holds the image.
  std::vector<std::uint32_t> argb;
  // A PNG-compressed icon image, handed on as it is for the caller to decode.
  std::vector<std::uint8_t> png;
};

// The side of the icon the program shows.
inline constexpr int kIconSide = 32;

// Nothing for anything that is not a PE file with a readable icon group.
std::optional<IconImage> ExtractExeIcon(const std::uint8_t* data, std::size_t size);
// The same for a file; nothing when it cannot be opened or read.
std::optional<IconImage> ExtractExeIconFromFile(const std::string& path);

}  // namespace kestrello
