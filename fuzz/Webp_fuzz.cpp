// Any bytes as a WebP file: decoding and the claim from the file's head must stay
// memory-safe, the header peek must agree with the decoder, and a decoded picture written
// lossless must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/WebpFile.h"

namespace {

bool SamePixels(const kestrello::Bitmap& a, const kestrello::Bitmap& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y) {
    if (std::memcmp(a.ScanLine(y), b.ScanLine(y), a.RowBytes()) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kestrello::WebpCodec codec;  // reused like a conversion pass reuses it
  const auto header = kestrello::PeekWebp(data, size);
  // The pass's claim from the head of the file (its first half) and from all of it.
  kestrello::ClaimWebp(data, size / 2, size);
  kestrello::ClaimWebp(data, size, size);
  // A few bytes may claim a picture of up to 1 GiB, which is allowed but would pass the
  // fuzzer's memory limit.
  if (header && header->decode_bytes > (std::uint64_t{1} << 26)) return 0;
  kestrello::Bitmap picture;
  try {
    codec.Decode(data, size, picture);
  } catch (const kestrello::PictureError&) {
    return 0;
  }
  if (!header || header->width != picture.Width() || header->height != picture.Height() ||
      picture.PixelFormat() != 24) {
    std::abort();
  }
  if (std::size_t(picture.Width()) * std::size_t(picture.Height()) <= (1u << 14)) {
    kestrello::VectorSink sink;
    codec.SetQuality(100);
    codec.Write(picture, sink);
    kestrello::Bitmap again;
    codec.Decode(sink.bytes.data(), sink.bytes.size(), again);
    if (!SamePixels(picture, again)) std::abort();
  }
  return 0;
}
