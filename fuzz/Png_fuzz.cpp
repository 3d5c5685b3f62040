// Any bytes as a PNG file: decoding must stay memory-safe, the claim from its header must
// not be smaller than the picture, and whatever picture comes out must be writable again.
// Each input is also tried with every chunk's CRC made right, so that mutated chunks
// reach the image data (and libdeflate's inflate) too.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "picture/PngFile.h"

namespace {

std::vector<std::uint8_t> WithRightCrcs(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> png(data, data + size);
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t(png[at]) << 24 | std::size_t(png[at + 1]) << 16 |
                               std::size_t(png[at + 2]) << 8 | png[at + 3];
    if (length > png.size() - at - 12) break;
    const uLong crc = crc32(0, &png[at + 4], uInt(length + 4));
    for (int i = 0; i < 4; ++i)
      png[at + 8 + length + std::size_t(i)] = std::uint8_t(crc >> (24 - 8 * i));
    at += 12 + length;
  }
  return png;
}

void DecodeAndWrite(const std::uint8_t* data, std::size_t size) {
  static kestrello::PngCodec codec;  // reused like a conversion pass reuses it
  kestrello::Bitmap picture;
  try {
    codec.Decode(data, size, picture);
  } catch (const kestrello::PictureError&) {
    return;
  }
  const std::optional<kestrello::PictureClaim> claim = kestrello::ClaimPng(data, size, size);
  if (!claim || claim->picture < picture.Stride() * std::size_t(picture.Height())) std::abort();
  if (picture.Palette().size() > 256) std::abort();
  if (picture.Transparent && picture.PixelFormat() <= 8 &&
      picture.TransparentColor.flags >= picture.Palette().size()) {
    std::abort();
  }
  if (std::size_t(picture.Width()) * std::size_t(picture.Height()) <= (1u << 16)) {
    kestrello::VectorSink sink;
    codec.Write(picture, sink);
  }
}

// Right CRCs let mutated sizes through too: a few bytes may then ask for a picture of up
// to 1 GiB, which is allowed but would pass the fuzzer's memory limit.
bool SmallPicture(const std::vector<std::uint8_t>& png) {
  if (png.size() < 24) return true;
  auto be32 = [&png](std::size_t at) {
    return std::uint64_t(png[at]) << 24 | std::uint64_t(png[at + 1]) << 16 |
           std::uint64_t(png[at + 2]) << 8 | png[at + 3];
  };
  return be32(16) * be32(20) <= (std::uint64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DecodeAndWrite(data, size);
  const std::vector<std::uint8_t> fixed = WithRightCrcs(data, size);
  if (SmallPicture(fixed)) DecodeAndWrite(fixed.data(), fixed.size());
  return 0;
}
