// Any bytes as a BMP file: the reader stays in bounds, its claim from the headers is the
// picture it makes and says whether the file holds it whole, and whatever it accepts is
// written and read back to the same pixels, palette and colour masks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "picture/Bitmap.h"
#include "picture/BmpFile.h"
#include "platform/ByteSink.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrello;
  Bitmap bitmap;
  const std::optional<PictureClaim> claim = ClaimBmp(data, size, size);
  if (!claim) std::abort();
  bool whole = false;
  try {
    // Pictures up to the 1 GiB limit are legal but make slow runs; keep them small here.
    const BmpHeader header = ParseBmpHeader(data, size);
    if (std::uint64_t(header.width) * std::uint64_t(header.height) > (std::uint64_t{1} << 18)) {
      return 0;
    }
    whole = DecodeBmp(data, size, bitmap);
  } catch (const PictureError&) {
    if (claim->picture != 0) std::abort();
    return 0;
  }
  if (claim->picture != bitmap.Stride() * std::size_t(bitmap.Height())) std::abort();
  if (claim->whole_file != 0 && (claim->whole_file <= size) != whole) std::abort();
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
