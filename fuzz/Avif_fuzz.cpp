// Any bytes as an AVIF file: decoding (and tone mapping) and the claim from the file's
// head must stay memory-safe, and the header peek must agree with the decoder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "picture/AvifFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kestrello::AvifReader reader;  // reused like a conversion pass reuses it
  const auto header = kestrello::PeekAvif(data, size);
  // The pass's claim from the head of the file (its first half) and from all of it.
  kestrello::ClaimAvif(data, size / 2, size);
  kestrello::ClaimAvif(data, size, size);
  // A few bytes may claim a picture of up to 1 GiB, which is allowed but would pass the
  // fuzzer's memory limit.
  if (header && header->decode_bytes > (std::uint64_t{1} << 26)) return 0;
  kestrello::Bitmap picture;
  try {
    reader.Decode(data, size, picture);
  } catch (const kestrello::PictureError&) {
    return 0;
  }
  if (!header || picture.PixelFormat() != 24 || picture.Width() <= 0 || picture.Height() <= 0) {
    std::abort();
  }
  return 0;
}
