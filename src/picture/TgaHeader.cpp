/*
 * Converts between the 18-byte header, whose 16-bit fields are stored low byte first, and
 * TgaHeader, and decides whether the reader takes a header. ParseTgaHeader and WriteTgaHeader use
 * the same fixed offsets, so a parsed header written back gives the same 18 bytes. CheckTgaHeader
 * checks the image type, then the depth, then for a zero size, and only then estimates the decoded
 * picture's memory from TgaBitmapDepth.
 */
#include "picture/TgaHeader.h"

namespace kestrello {
namespace {

// Low byte first: the bytes 0x80, 0x02 give 0x0280, which is 640.
std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

void PutWord(std::uint8_t* p, std::uint16_t value) {
  p[0] = static_cast<std::uint8_t>(value & 0xFF);
  p[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

TgaHeader ParseTgaHeader(const std::array<std::uint8_t, kTgaHeaderSize>& bytes) {
  const std::uint8_t* b = bytes.data();
  TgaHeader h;
  h.id_length = b[0];
  h.color_map_type = b[1];
  h.image_type = b[2];
  h.map_first = Word(b + 3);
  h.map_length = Word(b + 5);
  h.map_entry_size = b[7];
  h.x_origin = Word(b + 8);
  h.y_origin = Word(b + 10);
  h.width = Word(b + 12);
  h.height = Word(b + 14);
  h.pixel_depth = b[16];
  h.descriptor = b[17];
  return h;
}

void WriteTgaHeader(const TgaHeader& h, std::uint8_t* out) {
  out[0] = h.id_length;
  out[1] = h.color_map_type;
  out[2] = h.image_type;
  PutWord(out + 3, h.map_first);
  PutWord(out + 5, h.map_length);
  out[7] = h.map_entry_size;
  PutWord(out + 8, h.x_origin);
  PutWord(out + 10, h.y_origin);
  PutWord(out + 12, h.width);
  PutWord(out + 14, h.height);
  out[16] = h.pixel_depth;
  out[17] = h.descriptor;
}

// 16-, 24- and 32-bit files all decode to 24-bit pixels, so a 32-bit file's memory is estimated at
// 24 bits.
int TgaBitmapDepth(int pixel_depth) { return pixel_depth <= 8 ? pixel_depth : 24; }

TgaHeaderCheck CheckTgaHeader(const TgaHeader& h, std::uint64_t max_picture_bytes) {
  switch (h.image_type) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11: break;
    default: return TgaHeaderCheck::kRejected;
  }
  switch (h.pixel_depth) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return TgaHeaderCheck::kRejected;
  }
  // No row or no pixel: nothing to decode, and nothing a picture could show.
  if (h.width == 0 || h.height == 0) return TgaHeaderCheck::kRejected;
  // Both sizes are 16-bit, so these products stay far below 2^64.
  const std::uint64_t row_bits =
      std::uint64_t{h.width} * std::uint64_t(TgaBitmapDepth(h.pixel_depth));
  // Each row is padded to a whole 4-byte word; for a width of 3 at 24 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes.
  const std::uint64_t stride = (row_bits + 31) / 32 * 4;
  // A header this large is valid, so it gets kTooLarge and not kRejected, and the caller can tell
  // the two cases apart.
  if (stride * h.height > max_picture_bytes) return TgaHeaderCheck::kTooLarge;
  return TgaHeaderCheck::kAccepted;
}

}  // namespace kestrello
