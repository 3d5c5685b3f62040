// Times every picture reader and writer on a generated game-like screenshot, next to the
// plain library calls with the same settings (the floor our codecs should stay near).
#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <libdeflate.h>
#include <png.h>

#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/BmpFile.h"
#include "picture/Targa.h"

namespace kestrello {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kQuality = 85;

// Sky gradient, grainy ground, hard-edged buildings with lit windows and a HUD bar.
Bitmap Screenshot() {
  Bitmap picture;
  // Reset with 24 bits gives three bytes per pixel, and the writes below store them blue, green,
  // red.
  picture.Reset(kWidth, kHeight, 24);
  // A fixed seed makes every run build the same picture, so sizes and times compare across runs.
  std::uint32_t seed = 2024;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = picture.ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      int r, g, b;
      if (y < kHeight / 2) {
        // Sky: red and green brighten downward and blue fades rightward; at y = 0, x = 0 this
        // gives (90, 140, 230), and at y = 539, x = 1919 it gives (129, 169, 191).
        r = 90 + y * 80 / kHeight;
        g = 140 + y * 60 / kHeight;
        b = 230 - x * 40 / kWidth;
      } else {
        r = 70;
        g = 110;
        b = 50;
      }
      // Buildings fill x in 160..319, 640..799 and so on, for y between 361 and 809; within them a
      // 20 x 25 pixel window is lit in each 40 x 50 cell.
      if ((x / 160) % 3 == 1 && y > kHeight / 3 && y < kHeight * 3 / 4) {
        const bool window = (x % 40) < 20 && (y % 50) < 25;
        r = window ? 240 : 120;
        g = window ? 220 : 115;
        b = window ? 140 : 110;
      }
      // The HUD covers rows 1001..1079 and overrides the buildings and ground there.
      if (y > kHeight - 80) {
        r = 20;
        g = 20;
        b = ((x / 12) % 7 == 0) ? 200 : 30;
      }
      // Grainy ground texture; the sky, buildings and HUD stay clean.
      int noise[3] = {0, 0, 0};
      // Only pixels still at the ground's blue of 50 get grain, so the buildings and HUD keep flat
      // colours.
      if (y >= kHeight / 2 && y <= kHeight - 80 && b == 50) {
        for (int& n : noise) {
          seed = seed * 1664525u + 1013904223u;
          // The top four bits of the LCG state give 0..15, so each channel shifts by -8..7.
          n = int(seed >> 28) - 8;
        }
      }
      row[x * 3 + 0] = std::uint8_t(std::clamp(b + noise[0], 0, 255));
      row[x * 3 + 1] = std::uint8_t(std::clamp(g + noise[1], 0, 255));
      row[x * 3 + 2] = std::uint8_t(std::clamp(r + noise[2], 0, 255));
    }
  }
  return picture;
}

// Runs must be at least 1, which main ensures, or the index below reads an empty vector.
double MedianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  work();  // warm up: buffers reach their size
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    work();
    const auto stop = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
  }
  std::sort(times.begin(), times.end());
  // This takes the upper middle: 15 runs gives index 7, and 4 runs gives index 2.
  return times[times.size() / 2];
}

// --- The floor: plain library calls, same settings, memory in and out ---

struct FloorJpegError {
  // pub must stay the first member, because FloorJpegExit casts cinfo->err back to the whole
  // struct.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

// It replaces libjpeg's error_exit, so an error jumps back to the setjmp in FloorJpegEncode or
// FloorJpegDecode, which then return false.
[[noreturn]] void FloorJpegExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<FloorJpegError*>(cinfo->err)->jump, 1);
}

// A single compressor and decompressor serve every timed run, so per-run setup stays out of the
// floor.
struct FloorJpeg {
  FloorJpegError error{};
  jpeg_compress_struct c{};
  jpeg_decompress_struct d{};
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  FloorJpeg() {
    // The error manager is set before the create calls, and both objects share it, so one jump
    // buffer serves whichever is running.
    c.err = jpeg_std_error(&error.pub);
    d.err = &error.pub;
    error.pub.error_exit = FloorJpegExit;
    jpeg_create_compress(&c);
    jpeg_create_decompress(&d);
  }
  ~FloorJpeg() {
    jpeg_destroy_compress(&c);
    jpeg_destroy_decompress(&d);
    std::free(out);
  }
};

bool FloorJpegEncode(FloorJpeg* f, JSAMPARRAY rows) {
  // setjmp returns 0 on entry and nonzero when FloorJpegExit jumps back, making the function
  // report failure.
  if (setjmp(f->error.jump)) return false;
  jpeg_mem_dest(&f->c, &f->out, &f->out_size);
  f->c.image_width = kWidth;
  f->c.image_height = kHeight;
  f->c.input_components = 3;
  // BGR input matches the bitmap's byte order, so the rows go in without conversion.
  f->c.in_color_space = JCS_EXT_BGR;
  // jpeg_set_defaults reads in_color_space, so it must follow that line, and it resets quality, so
  // jpeg_set_quality comes after it.
  jpeg_set_defaults(&f->c);
  f->c.dct_method = JDCT_FLOAT;
  jpeg_set_quality(&f->c, kQuality, TRUE);
  jpeg_start_compress(&f->c, TRUE);
  // jpeg_write_scanlines may take fewer rows than offered, so the loop continues from
  // next_scanline.
  while (f->c.next_scanline < f->c.image_height) {
    jpeg_write_scanlines(&f->c, rows + f->c.next_scanline, f->c.image_height - f->c.next_scanline);
  }
  jpeg_finish_compress(&f->c);
  return true;
}

bool FloorJpegDecode(FloorJpeg* f, const std::uint8_t* data, std::size_t size, JSAMPARRAY rows) {
  if (setjmp(f->error.jump)) return false;
  jpeg_mem_src(&f->d, data, size);
  jpeg_read_header(&f->d, TRUE);
  // Output settings must be made between jpeg_read_header and jpeg_start_decompress.
  f->d.out_color_space = JCS_EXT_BGR;
  f->d.dct_method = JDCT_FLOAT;
  f->d.do_block_smoothing = TRUE;
  jpeg_start_decompress(&f->d);
  while (f->d.output_scanline < f->d.output_height) {
    jpeg_read_scanlines(&f->d, rows + f->d.output_scanline,
                        f->d.output_height - f->d.output_scanline);
  }
  // Aborting resets the reused decompressor for the next run without jpeg_finish_decompress.
  jpeg_abort_decompress(&f->d);
  return true;
}

struct PngMemory {
  std::vector<std::uint8_t>* bytes;
  std::size_t position;
};

void FloorPngRead(png_structp png, png_bytep out, std::size_t size) {
  auto* m = static_cast<PngMemory*>(png_get_io_ptr(png));
  // position never passes the vector's size, so the subtraction cannot wrap; png_error jumps back
  // to the setjmp in FloorPngDecode.
  if (size > m->bytes->size() - m->position) png_error(png, "short");
  std::memcpy(out, m->bytes->data() + m->position, size);
  m->position += size;
}

// The rows filtered (Up, in red-green-blue order) into one buffer and compressed by one
// libdeflate_zlib_compress call at level 2, as our writer compresses such a picture,
// without the chunks, and without trying the other filters on each row as it does.
std::size_t FloorPngDeflate(libdeflate_compressor* compressor, const Bitmap& picture,
                            std::vector<std::uint8_t>& filtered, std::vector<std::uint8_t>& out) {
  // Each row is 5760 bytes plus a filter-type byte, so the buffer holds 5761 x 1080 = 6,221,880
  // bytes.
  const std::size_t row = std::size_t(kWidth) * 3;
  filtered.resize((row + 1) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    const std::uint8_t* bgr = picture.ScanLine(y);
    const std::uint8_t* above = y > 0 ? picture.ScanLine(y - 1) : nullptr;
    std::uint8_t* to = filtered.data() + (row + 1) * std::size_t(y);
    *to++ = 2;
    for (std::size_t i = 0; i < row; i += 3) {
      for (std::size_t c = 0; c < 3; ++c) {
        // from = i + 2 - c turns B, G, R into R, G, B: c = 0 reads offset i + 2, the red byte.
        const std::size_t from = i + 2 - c;
        // The first row subtracts 0, as Up does with no row above; the uint8_t cast wraps
        // differences modulo 256.
        to[i + c] = std::uint8_t(bgr[from] - (above != nullptr ? above[from] : 0));
      }
    }
  }
  // Sizing out to the bound leaves room for any output, so a 0 result that main checks means
  // failure.
  out.resize(libdeflate_zlib_compress_bound(compressor, filtered.size()));
  return libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), out.data(),
                                  out.size());
}

bool FloorPngDecode(png_structp png, png_infop info, PngMemory* m, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, m, FloorPngRead);
  png_read_info(png, info);
  // BGR output matches the layout of out_rows; png_read_update_info then applies the change before
  // reading.
  png_set_bgr(png);
  png_read_update_info(png, info);
  // Each entry of rows holds kWidth * 3 bytes, so the file must decode to that size.
  png_read_image(png, rows);
  return true;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "floor %s failed\n", what);
    std::exit(1);
  }
}

// mb is 1920 * 1080 * 3 / 1e6 = 6.2208 MB, so 20 ms prints 311.0 MB/s; a floor_ms of 0 prints
// dashes, and a ratio above 1 means slower than the floor.
void PrintRow(const char* name, double ms, std::size_t file_bytes, double floor_ms) {
  const double mb = double(kWidth) * kHeight * 3 / 1e6;
  std::printf("| %-12s | %9.2f | %8.1f | %10zu |", name, ms, mb / (ms / 1000), file_bytes);
  if (floor_ms > 0) {
    std::printf(" %9.2f | %5.2f |\n", floor_ms, ms / floor_ms);
  } else {
    std::printf("         - |     - |\n");
  }
}

}  // namespace
}  // namespace kestrello

int main(int argc, char** argv) {
  using namespace kestrello;
  // A non-numeric argument makes atoi return 0, which max raises to 1.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const Bitmap picture = Screenshot();
  Bitmap decoded;
  VectorSink sink;
  std::vector<std::uint8_t> pixels(std::size_t(kWidth) * kHeight * 3);
  std::vector<std::uint8_t*> rows(kHeight), out_rows(kHeight);
  for (int y = 0; y < kHeight; ++y) {
    // libjpeg's row array type is non-const, but the floor encoder only reads these rows.
    rows[std::size_t(y)] = const_cast<std::uint8_t*>(picture.ScanLine(y));
    out_rows[std::size_t(y)] = pixels.data() + std::size_t(y) * kWidth * 3;
  }

  std::printf("%d x %d, 24 bpp, median of %d runs; MB/s of uncompressed pixels\n\n", kWidth,
              kHeight, runs);
  std::printf("| operation    |        ms |     MB/s | file bytes |  floor ms | ratio |\n");
  std::printf("|--------------|-----------|----------|------------|-----------|-------|\n");

  // JPEG
  JpegCodec jpeg;
  jpeg.SetQuality(kQuality);
  FloorJpeg floor_jpeg;
  const double jpeg_write = MedianMs(runs, [&] {
    sink.bytes.clear();
    jpeg.Write(picture, sink);
  });
  // The bytes from the last write run become the input for both JPEG read timings.
  const std::vector<std::uint8_t> jpeg_bytes = sink.bytes;
  const double jpeg_write_floor =
      MedianMs(runs, [&] { Check(FloorJpegEncode(&floor_jpeg, rows.data()), "jpeg write"); });
  PrintRow("JPEG write", jpeg_write, jpeg_bytes.size(), jpeg_write_floor);
  const double jpeg_read =
      MedianMs(runs, [&] { jpeg.Decode(jpeg_bytes.data(), jpeg_bytes.size(), decoded); });
  const double jpeg_read_floor = MedianMs(runs, [&] {
    Check(FloorJpegDecode(&floor_jpeg, jpeg_bytes.data(), jpeg_bytes.size(), out_rows.data()),
          "jpeg read");
  });
  PrintRow("JPEG read", jpeg_read, jpeg_bytes.size(), jpeg_read_floor);

  // PNG
  PngCodec png;
  const double png_write = MedianMs(runs, [&] {
    sink.bytes.clear();
    png.Write(picture, sink);
  });
  // png_bytes stays non-const because PngMemory holds a non-const vector pointer.
  std::vector<std::uint8_t> png_bytes = sink.bytes;
  std::vector<std::uint8_t> floor_filtered, floor_bytes;
  // Level 2 matches the level the comment above FloorPngDeflate gives for our writer.
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(2);
  const double png_write_floor = MedianMs(runs, [&] {
    Check(FloorPngDeflate(compressor, picture, floor_filtered, floor_bytes) != 0, "png write");
  });
  libdeflate_free_compressor(compressor);
  PrintRow("PNG write", png_write, png_bytes.size(), png_write_floor);
  const double png_read =
      MedianMs(runs, [&] { png.Decode(png_bytes.data(), png_bytes.size(), decoded); });
  const double png_read_floor = MedianMs(runs, [&] {
    // The read structs are created and destroyed inside each run, so their setup counts toward the
    // floor.
    PngMemory m{&png_bytes, 0};
    png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop i = png_create_info_struct(p);
    Check(FloorPngDecode(p, i, &m, out_rows.data()), "png read");
    png_destroy_read_struct(&p, &i, nullptr);
  });
  PrintRow("PNG read", png_read, png_bytes.size(), png_read_floor);

  // BMP
  const double bmp_write = MedianMs(runs, [&] {
    sink.bytes.clear();
    EncodeBmp(picture, sink);
  });
  const std::vector<std::uint8_t> bmp_bytes = sink.bytes;
  // BMP and TGA have no floor, so 0 prints dashes in the last two columns.
  PrintRow("BMP write", bmp_write, bmp_bytes.size(), 0);
  const double bmp_read =
      MedianMs(runs, [&] { DecodeBmp(bmp_bytes.data(), bmp_bytes.size(), decoded); });
  PrintRow("BMP read", bmp_read, bmp_bytes.size(), 0);

  // TGA, 24-bit true colour
  const double tga_write = MedianMs(runs, [&] {
    sink.bytes.clear();
    SaveTga(sink, picture, TgaWriteMode::kTrueColour24);
  });
  const std::vector<std::uint8_t> tga_bytes = sink.bytes;
  PrintRow("TGA write", tga_write, tga_bytes.size(), 0);
  const double tga_read =
      MedianMs(runs, [&] { LoadTga(tga_bytes.data(), tga_bytes.size(), decoded); });
  PrintRow("TGA read", tga_read, tga_bytes.size(), 0);
  return 0;
}
