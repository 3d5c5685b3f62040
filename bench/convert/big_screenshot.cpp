// Writes one very large BMP screenshot for the memory benchmark: a grainy 3840x2160
// screenshot tiled over the whole picture, written row by row so that the writer itself
// holds one tile and one row whatever the size.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Screenshots.h"

namespace {

// Stores the low 16 bits of v little-endian, as BMP header fields are laid out; Put32 below does
// the same with four bytes.
void Put16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0, bits = 0;
  if (argc != 4 || std::sscanf(argv[2], "%dx%d", &width, &height) != 2 || width <= 0 ||
      height <= 0 || (bits = std::atoi(argv[3]), bits != 24 && bits != 32)) {
    std::fprintf(stderr, "usage: big_screenshot FILE.bmp WxH 24|32\n");
    return 2;
  }
  // Each BMP row is padded to a multiple of 4 bytes: 1920 pixels at 24 bits give (46080 + 31) / 32
  // * 4 = 5760 bytes, and 5 pixels give 16, one of them padding. Counting in 64 bits keeps huge
  // sizes from wrapping.
  const std::uint64_t stride = (std::uint64_t(width) * std::uint64_t(bits) + 31) / 32 * 4;
  const std::uint64_t image = stride * std::uint64_t(height);
  // The file size field at offset 2 has 32 bits, so the 54-byte header plus the pixels must fit in
  // it.
  if (54 + image > 0xFFFFFFFFu) {
    std::fprintf(stderr, "big_screenshot: too large for a BMP file\n");
    return 2;
  }
  // Fields not set stay zero, compression among them; the positive height at offset 22 means rows
  // are stored bottom to top.
  std::uint8_t head[54] = {'B', 'M'};
  Put32(head + 2, std::uint32_t(54 + image));
  Put32(head + 10, 54);
  Put32(head + 14, 40);
  Put32(head + 18, std::uint32_t(width));
  Put32(head + 22, std::uint32_t(height));
  Put16(head + 26, 1);
  Put16(head + 28, std::uint32_t(bits));
  Put32(head + 34, std::uint32_t(image));

  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::fprintf(stderr, "big_screenshot: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  const kestrello::Bitmap tile = bench::GrainyScreenshot(0, 3840, 2160);
  // At 32 bits only three bytes of each four are copied, so the fourth stays 0 from this fill, as
  // does row padding.
  std::vector<std::uint8_t> row(stride, 0);
  bool written = std::fwrite(head, sizeof head, 1, out) == 1;
  const int step = bits / 8;
  for (int y = height - 1; y >= 0 && written; --y) {  // bottom row first
    // Picture row y uses tile row y mod 2160 and column x uses tile column x mod 3840, so the tile
    // repeats both ways.
    const std::uint8_t* from = tile.ScanLine(y % tile.Height());
    for (int x = 0; x < width; ++x) {
      std::memcpy(row.data() + std::size_t(x) * std::size_t(step),
                  from + std::size_t(x % tile.Width()) * 3, 3);
    }
    written = std::fwrite(row.data(), row.size(), 1, out) == 1;
  }
  if (std::fclose(out) != 0 || !written) {
    std::fprintf(stderr, "big_screenshot: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  return 0;
}
