// Any bytes as a TGA file: the reader stays in bounds, its claim from the header is the
// picture it makes, and a decoded 24-bit picture survives a true-colour write and a second
// read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "picture/Bitmap.h"
#include "platform/ByteSink.h"
#include "picture/Targa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrello;
  // Pictures up to the 1 GiB limit are legal but make slow runs; keep them small here.
  if (size >= 16) {
    const std::uint64_t width = data[12] | (data[13] << 8);
    const std::uint64_t height = data[14] | (data[15] << 8);
    if (width * height > (std::uint64_t{1} << 18)) return 0;
  }
  const std::optional<PictureClaim> claim = ClaimTga(data, size, size);
  if (!claim) std::abort();
  Bitmap bitmap;
  TgaLoadResult loaded;
  try {
    loaded = LoadTga(data, size, bitmap);
  } catch (const PictureError&) {
    if (claim->picture != 0) std::abort();
    return 0;
  }
  if (!loaded.error.empty()) {
    if (bitmap.Width() != 1 || bitmap.Height() != 1 || claim->picture != 0) std::abort();
    return 0;
  }
  if (claim->picture != bitmap.Stride() * std::size_t(bitmap.Height())) std::abort();
  if (claim->whole_file != 0 && (claim->whole_file <= size) != loaded.whole) std::abort();
  for (TgaWriteMode mode : {TgaWriteMode::kColourMapped8, TgaWriteMode::kTrueColour24}) {
    const bool mapped = mode == TgaWriteMode::kColourMapped8;
    VectorSink sink;
    SaveTga(sink, bitmap, mode);
    const std::uint64_t pixels = std::uint64_t(bitmap.Width()) * std::uint64_t(bitmap.Height());
    if (sink.bytes.size() != (mapped ? 832 + pixels : 64 + pixels * 3)) std::abort();
    if (mapped || bitmap.PixelFormat() != 24) continue;
    Bitmap back;
    LoadTga(sink.bytes.data(), sink.bytes.size(), back);
    if (back.Width() != bitmap.Width() || back.Height() != bitmap.Height()) std::abort();
    std::vector<std::uint8_t> a(std::size_t(bitmap.Width()) * 3), b(a.size());
    for (int y = 0; y < bitmap.Height(); ++y) {
      bitmap.RowToBgr24(y, a.data());
      back.RowToBgr24(y, b.data());
      if (a != b) std::abort();
    }
  }
  return 0;
}
