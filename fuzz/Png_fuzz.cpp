// Any bytes as a PNG file: decoding must stay memory-safe, and whatever picture comes out
// must be writable again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "convert/PngFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kestrello::PngCodec codec;  // reused like a conversion pass reuses it
  kestrello::Bitmap picture;
  try {
    codec.Decode(data, size, picture);
  } catch (const kestrello::PictureError&) {
    return 0;
  }
  if (picture.Palette().size() > 256) std::abort();
  if (picture.Transparent && picture.PixelFormat() <= 8 &&
      picture.TransparentColor.flags >= picture.Palette().size()) {
    std::abort();
  }
  if (std::size_t(picture.Width()) * std::size_t(picture.Height()) <= (1u << 16)) {
    kestrello::VectorSink sink;
    codec.Write(picture, sink);
  }
  return 0;
}
