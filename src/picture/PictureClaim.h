// What reading a picture file will hold in memory, told by the file's first bytes before
// anything is read for its pixels. A pass reserves it before a worker decodes, so that
// files whose headers claim huge pictures never add up; every format's reader has its
// claim (BMP, TGA, JPEG, PNG, WebP, AVIF), listed beside the reader in the pass's table.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/Bitmap.h"

namespace kestrello {

struct PictureClaim {
  // The decoded picture's pixel format (Bitmap::PixelFormat) and pixels.
  int bits_per_pixel = 0;
  std::uint64_t picture = 0;
  // The reader's own memory at its most before it makes the picture, beside the file's
  // bytes (a PNG's inflated rows, joined image data).
  std::uint64_t ahead = 0;
  // The reader's own memory beside the picture while it fills it (libjpeg's
  // coefficients, a PNG's inflated or interlaced rows).
  std::uint64_t beside = 0;
  // False when the reader is done with the file's bytes before it makes the picture, so
  // that a caller may free them then (the PNG reader once its rows are inflated).
  bool file_with_picture = true;
  // The least file size in which the picture can be whole; 0 where the file does not
  // tell (compressed pixels). A smaller file is cut short, whatever its pixels hold.
  std::uint64_t whole_file = 0;

  // The most reading holds at once when the caller holds the file's `file_bytes` (0 for
  // a reader that takes its bytes from a ByteSource as it goes) as the reader needs them.
  std::uint64_t Peak(std::uint64_t file_bytes) const {
    return std::max(file_bytes + ahead, (file_with_picture ? file_bytes : 0) + picture + beside);
  }
};

// A format's claim from the first `size` bytes of a file of `file_size` bytes; never
// throws. A header its reader refuses before allocating claims nothing ({}); nullopt
// means these bytes do not tell yet and more of the file might (a JPEG's frame header
// after large metadata). Readers of new formats add theirs with the same signature.
using ClaimStep = std::optional<PictureClaim> (*)(const std::uint8_t* head, std::size_t size,
                                                  std::uint64_t file_size);

// For a file whose first bytes do not tell: as much as a reader may make.
inline PictureClaim UnknownPictureClaim() {
  PictureClaim claim;
  claim.bits_per_pixel = 32;
  claim.picture = kMaxPictureBytes;
  return claim;
}

// Bytes of a picture of this size and format (rows padded to 4 bytes), at most
// kMaxPictureBytes + 1 so that a caller never multiplies past 64 bits; 0 for an empty or
// negative size.
inline std::uint64_t ClaimedPictureBytes(std::uint64_t width, std::uint64_t height,
                                         int bits_per_pixel) {
  if (width == 0 || height == 0 || bits_per_pixel <= 0) return 0;
  const std::uint64_t stride = (width * std::uint64_t(bits_per_pixel) + 31) / 32 * 4;
  if (stride > kMaxPictureBytes || height > kMaxPictureBytes / stride) return kMaxPictureBytes + 1;
  return stride * height;
}

}  // namespace kestrello
