// Any bytes as a JPEG file: decoding must stay memory-safe, the claim from its markers
// must not be smaller than the picture, and whatever picture comes out must be writable
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "picture/JpegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kestrello::JpegCodec codec;  // reused like a conversion pass reuses it
  kestrello::Bitmap picture;
  try {
    codec.Decode(data, size, picture);
  } catch (const kestrello::PictureError&) {
    return 0;
  }
  const std::optional<kestrello::PictureClaim> claim = kestrello::ClaimJpeg(data, size, size);
  if (!claim || claim->picture < picture.Stride() * std::size_t(picture.Height())) std::abort();
  const int format = picture.PixelFormat();
  if (format != 8 && format != 24) std::abort();
  if (format == 8 && (picture.Palette().empty() || picture.Palette().size() > 236)) std::abort();
  if (std::size_t(picture.Width()) * std::size_t(picture.Height()) <= (1u << 16)) {
    kestrello::VectorSink sink;
    codec.Write(picture, sink);
  }
  return 0;
}
