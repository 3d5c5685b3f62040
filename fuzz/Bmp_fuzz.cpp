// Any bytes as a BMP file: the reader stays in bounds, and whatever it accepts is
// written and read back to the same pixels, palette and colour masks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "picture/Bitmap.h"
#include "picture/BmpFile.h"
#include "platform/ByteSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrello;
  Bitmap bitmap;
  try {
    // Pictures up to the 1 GiB limit are legal but make slow runs; keep them small here.
    const BmpHeader header = ParseBmpHeader(data, size);
    if (std::uint64_t(header.width) * std::uint64_t(header.height) > (std::uint64_t{1} << 18)) {
      return 0;
    }
    DecodeBmp(data, size, bitmap);
  } catch (const PictureError&) {
    return 0;
  }
  VectorSink sink;
  EncodeBmp(bitmap, sink);
  Bitmap back;
  DecodeBmp(sink.bytes.data(), sink.bytes.size(), back);
  if (back.Width() != bitmap.Width() || back.Height() != bitmap.Height() ||
      back.PixelFormat() != bitmap.PixelFormat() || back.Palette() != bitmap.Palette()) {
    std::abort();
  }
  const ChannelMasks& a = bitmap.Masks();
  const ChannelMasks& b = back.Masks();
  if (a.red != b.red || a.green != b.green || a.blue != b.blue) std::abort();
  for (int y = 0; y < bitmap.Height(); ++y) {
    if (std::memcmp(bitmap.ScanLine(y), back.ScanLine(y), bitmap.Stride()) != 0) std::abort();
  }
  return 0;
}
