// The 18-byte TGA file header: parsed field by field, and checked against what the reader
// decodes and the memory limit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kestrello {

inline constexpr std::size_t kTgaHeaderSize = 18;

struct TgaHeader {
  std::uint8_t id_length = 0;
  std::uint8_t color_map_type = 0;
  std::uint8_t image_type = 0;
  std::uint16_t map_first = 0;
  std::uint16_t map_length = 0;
  std::uint8_t map_entry_size = 0;
  std::uint16_t x_origin = 0;
  std::uint16_t y_origin = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t pixel_depth = 0;
  std::uint8_t descriptor = 0;

  bool RunLength() const { return image_type >= 9; }
  bool TopFirst() const { return (descriptor & 0x20) != 0; }
  bool RightToLeft() const { return (descriptor & 0x10) != 0; }
};

TgaHeader ParseTgaHeader(const std::array<std::uint8_t, kTgaHeaderSize>& bytes);
void WriteTgaHeader(const TgaHeader& header, std::uint8_t* out);  // kTgaHeaderSize bytes

enum class TgaHeaderCheck {
  kAccepted,
  kRejected,  // not a file the reader decodes: "Invalid TGA file!"
  kTooLarge,  // a valid header whose picture would pass the memory limit
};

// Image types 1, 2, 3, 9, 10, 11; depths 1, 4, 8, 16, 24, 32; width and height not 0;
// the decoded picture (rows padded to 4 bytes) no larger than max_picture_bytes.
TgaHeaderCheck CheckTgaHeader(const TgaHeader& header, std::uint64_t max_picture_bytes);

// Bits per pixel of the decoded picture: 1, 4 and 8 stay, 16, 24 and 32 become 24.
int TgaBitmapDepth(int pixel_depth);

}  // namespace kestrello
