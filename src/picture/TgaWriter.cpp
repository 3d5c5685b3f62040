// SaveTga: an uncompressed TGA file, 8-bit colour-mapped or 24-bit true colour.
#include <cstring>
#include <memory>
#include <vector>

#include "picture/Targa.h"
#include "picture/TgaHeader.h"
#include "picture/TgaNearest.h"
#include "picture/TgaPalette.h"

namespace kestrello {
namespace {

constexpr char kImageId[] = "Quillfern(OAK-TIDE) produced this TARGA file!\x1A";
// sizeof counts the closing null, which is not written: the id is these 46 bytes alone.
constexpr std::size_t kImageIdSize = sizeof(kImageId) - 1;
static_assert(kImageIdSize == 46);

void CheckSize(const Bitmap& bitmap) {
  // The header has 16 bits for each size; a larger picture would be written corrupt.
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535) {
    throw PictureError("Picture too large for a TGA file: " + std::to_string(bitmap.Width()) + "x" +
                       std::to_string(bitmap.Height()));
  }
}

void WriteHeader(ByteSink& sink, const Bitmap& bitmap, TgaWriteMode mode,
                 const TgaBgrTable& written) {
  const bool mapped = mode == TgaWriteMode::kColourMapped8;
  TgaHeader h;
  h.id_length = kImageIdSize;
  h.color_map_type = mapped ? 1 : 0;
  // Image type 1 is uncompressed colour-mapped and 2 uncompressed true colour; the map entry size
  // stays 24 even when no map is written.
  h.image_type = mapped ? 1 : 2;
  h.map_first = 0;
  h.map_length = mapped ? 256 : 0;
  h.map_entry_size = 24;
  h.width = static_cast<std::uint16_t>(bitmap.Width());
  h.height = static_cast<std::uint16_t>(bitmap.Height());
  h.pixel_depth = mapped ? 8 : 24;
  // Bit 5 set puts the origin at the top left, so rows go out from y = 0 downwards in ScanLine
  // order.
  h.descriptor = 32;
  // Header and image id come first; for a colour-mapped file the written map's BGR entries are
  // appended after them, all sent in one Write.
  std::vector<std::uint8_t> bytes(kTgaHeaderSize + kImageIdSize);
  WriteTgaHeader(h, bytes.data());
  std::memcpy(bytes.data() + kTgaHeaderSize, kImageId, kImageIdSize);
  if (mapped) {
    for (const auto& bgr : written) bytes.insert(bytes.end(), bgr.begin(), bgr.end());
  }
  sink.Write(bytes.data(), bytes.size());
}

// Pixel k of a 1- or 4-bit row.
unsigned PackedValue(const std::uint8_t* row, std::size_t k, int depth) {
  // 1-bit reads the most significant bit first: k = 10 is bit 5 of byte 1. 4-bit takes the high
  // nibble for even k, so k = 3 is the low nibble of byte 1.
  if (depth == 1) return (row[k / 8] >> (7 - k % 8)) & 1u;
  return k % 2 == 0 ? row[k / 2] >> 4 : row[k / 2] & 15u;
}

void WriteRows(ByteSink& sink, const Bitmap& bitmap, TgaWriteMode mode,
               const TgaBgrTable& written) {
  const std::size_t width = static_cast<std::size_t>(bitmap.Width());
  const int depth = bitmap.PixelFormat();
  const int height = bitmap.Height();
  // A zero-width picture gets no pixel bytes: the header alone is written.
  if (width == 0) return;
  const bool mapped = mode == TgaWriteMode::kColourMapped8;
  std::vector<std::uint8_t> buffer(mapped ? width : width * 3);
  std::vector<std::uint8_t> bgr;  // true colour of a 16/24/32-bit row to be mapped
  std::unique_ptr<TgaNearestColour> nearest;
  // Only rows above 8 bits need the nearest-colour search; lower depths already hold indices into
  // the same palette.
  if (mapped && depth > 8) {
    bgr.resize(width * 3);
    nearest = std::make_unique<TgaNearestColour>(written);
  }

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    const std::uint8_t* out = buffer.data();
    if (mapped) {
      switch (depth) {
        case 8: out = in; break;
        case 1:
        case 4:
          for (std::size_t x = 0; x < width; ++x) {
            buffer[x] = static_cast<std::uint8_t>(PackedValue(in, x, depth));
          }
          break;
        default:
          bitmap.RowToBgr24(y, bgr.data());
          for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = bgr.data() + x * 3;
            buffer[x] = nearest->Find(p[0], p[1], p[2]);
          }
          break;
      }
    } else {
      switch (depth) {
        case 24: out = in; break;
        case 1:
          // Black and white whatever the palette says.
          for (std::size_t x = 0; x < width; ++x) {
            std::memset(buffer.data() + x * 3, PackedValue(in, x, 1) ? 255 : 0, 3);
          }
          break;
        case 4:
          for (std::size_t x = 0; x < width; ++x) {
            // Each index picks its BGR triple from the written map, the same table the
            // colour-mapped mode stores.
            std::memcpy(buffer.data() + x * 3, written[PackedValue(in, x, 4)].data(), 3);
          }
          break;
        case 8:
          for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(buffer.data() + x * 3, written[in[x]].data(), 3);
          }
          break;
        default:  // 16 and 32 bits: their true colours
          bitmap.RowToBgr24(y, buffer.data());
          break;
      }
    }
    // The count comes from buffer even when out points into the bitmap: width bytes of indices or
    // width * 3 of BGR, so bytes past them in the scan line are not written.
    sink.Write(out, buffer.size());
  }
}

}  // namespace

void SaveTga(ByteSink& sink, const Bitmap& bitmap, TgaWriteMode mode) {
  CheckSize(bitmap);
  // One table serves the header's map and every row's lookups, so the written indices and true
  // colours agree with it.
  const TgaBgrTable written = ColourMapAsWritten(ColourMapOf(bitmap));
  WriteHeader(sink, bitmap, mode, written);
  WriteRows(sink, bitmap, mode, written);
}

}  // namespace kestrello
