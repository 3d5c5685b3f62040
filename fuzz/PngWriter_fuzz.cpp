// Any picture the pass can hold, written as PNG and read back: the file must decode, with
// the same size and the same colours in every pixel, and the same transparent colour.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "picture/PngFile.h"

namespace {

// The fuzzer's bytes, taken in order; zeros once they run out.
struct Bytes {
  const std::uint8_t* data;
  std::size_t size;
  std::uint8_t Next() { return size > 0 ? (--size, *data++) : 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kestrello::PngCodec codec;  // reused like a conversion pass reuses it
  static const int kFormats[] = {1, 4, 8, 16, 24, 32};
  Bytes in{data, size};
  const int format = kFormats[in.Next() % 6];
  const int low = in.Next();
  const int width = 1 + (low | in.Next() << 8) % 600;
  const int height = 1 + in.Next() % 64;
  const std::uint8_t flags = in.Next();

  kestrello::Bitmap picture;
  picture.Reset(width, height, format);
  if (format <= 8) {
    std::vector<kestrello::PaletteEntry> palette(in.Next() % ((1u << format) + 1));
    for (auto& e : palette) e = {in.Next(), in.Next(), in.Next(), 0};
    picture.SetPalette(palette);
  }
  if (flags & 1) {
    picture.Transparent = true;
    picture.TransparentColor = {in.Next(), in.Next(), in.Next(), in.Next()};
  }
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    if (flags & 2) {
      // Repeating rows give long matches; fuzz bytes alone rarely would.
      const std::uint8_t* source = y > 0 && in.Next() % 2 ? picture.ScanLine(y - 1) : nullptr;
      for (std::size_t i = 0; i < picture.RowBytes(); ++i) row[i] = source ? source[i] : in.Next();
    } else {
      for (std::size_t i = 0; i < picture.RowBytes(); ++i) row[i] = in.Next();
    }
  }

  kestrello::VectorSink sink;
  codec.Write(picture, sink);
  kestrello::Bitmap back;
  codec.Decode(sink.bytes.data(), sink.bytes.size(), back);
  if (back.Width() != width || back.Height() != height) std::abort();
  if (back.PixelFormat() != (format <= 8 ? format : 24)) std::abort();
  std::vector<std::uint8_t> want(std::size_t(width) * 3), got(want.size());
  for (int y = 0; y < height; ++y) {
    picture.RowToBgr24(y, want.data());
    back.RowToBgr24(y, got.data());
    if (want != got) std::abort();
  }
  if (picture.Transparent && format > 8) {
    const auto& t = picture.TransparentColor;
    const auto& u = back.TransparentColor;
    if (!back.Transparent || t.red != u.red || t.green != u.green || t.blue != u.blue) std::abort();
  }
  if (back.Transparent) {
    const auto& t = picture.TransparentColor;
    const auto& u = back.TransparentColor;
    if (!picture.Transparent || t.red != u.red || t.green != u.green || t.blue != u.blue)
      std::abort();
  }
  return 0;
}
