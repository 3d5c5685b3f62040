// Chooses the PNG writer's settings: every libdeflate level and row filter on one kind of
// generated screenshot (RGB, or turned into a palette picture), with this thread's CPU
// time and the bytes written, next to the writer's defaults and the old writer (libpng,
// zlib level 7, Sub filter). Optionally saves the pictures as BMP so other programs' PNGs
// of the same pictures can be compared.
#include <png.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PictureFiles.h"
#include "Screenshots.h"
#include "picture/PngWriter.h"
#include "picture/BmpFile.h"

namespace {

using kestrello::Bitmap;

// This thread's CPU time in milliseconds, so sleeping and other processes are not counted.
double CpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// libpng's write callback: appends each chunk of encoded bytes to the vector given as the io
// pointer.
void AppendBytes(png_structp png, png_bytep data, std::size_t size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + size);
}

// Encodes one picture into *out with libpng; on a libpng error, libpng jumps back to the setjmp
// and the function returns false.
bool LibpngEncode(png_structp png, png_infop info, std::vector<std::uint8_t>* out,
                  const Bitmap* picture, const std::vector<png_color>* palette) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendBytes, nullptr);
  // A PixelFormat of 8 or less is taken as palette indices of that many bits, written as a PNG
  // palette picture of the same depth; anything else is written as 8-bit RGB.
  const bool indexed = picture->PixelFormat() <= 8;
  png_set_IHDR(png, info, png_uint_32(picture->Width()), png_uint_32(picture->Height()),
               indexed ? picture->PixelFormat() : 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) png_set_PLTE(png, info, palette->data(), int(palette->size()));
  // Level 7, the Sub filter alone and a 65535-byte compression buffer set up the old writer being
  // compared against.
  png_set_compression_level(png, 7);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_set_compression_buffer_size(png, 65535);
  png_write_info(png, info);
  // RGB rows hold blue first, so libpng is told to swap them to RGB; palette rows are indices and
  // need no swap.
  if (!indexed) png_set_bgr(png);
  for (int y = 0; y < picture->Height(); ++y) {
    png_write_row(png, const_cast<png_bytep>(picture->ScanLine(y)));
  }
  png_write_end(png, info);
  return true;
}

// Returns only the size of libpng's output; the palette is copied into libpng's colour type first,
// and a failed encode aborts the program.
std::size_t LibpngSize(const Bitmap& picture) {
  std::vector<std::uint8_t> bytes;
  std::vector<png_color> palette;
  for (const kestrello::PaletteEntry& e : picture.Palette())
    palette.push_back({e.red, e.green, e.blue});
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop i = png_create_info_struct(p);
  if (!LibpngEncode(p, i, &bytes, &picture, &palette)) std::abort();
  png_destroy_write_struct(&p, &i);
  return bytes.size();
}

struct Result {
  double ms = 0;
  std::size_t bytes = 0;
};

// Runs write on each picture, timing only that call, and returns mean CPU ms and mean bytes per
// picture; the byte mean uses integer division, so 100, 100 and 101 bytes give 100.
Result Measure(const std::vector<Bitmap>& pictures,
               const std::function<std::size_t(const Bitmap&)>& write) {
  Result r;
  for (const Bitmap& picture : pictures) {
    const double t0 = CpuMs();
    r.bytes += write(picture);
    r.ms += CpuMs() - t0;
  }
  r.ms /= double(pictures.size());
  r.bytes /= pictures.size();
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: png_levels KIND[:BITS] WxH COUNT [BMP_FOLDER]\n"
                 "  KIND: flat, grainy, foggy or pixel; BITS: 8, 4 or 1 for a palette picture\n");
    return 2;
  }
  const std::string name = argv[1];
  const std::string kind = name.substr(0, name.find(':'));
  // The argument splits at the colon: "grainy:4" gives kind grainy and 4 bits; with no colon the
  // whole argument is the kind and bits is 24, which keeps RGB.
  const int bits =
      name.find(':') == std::string::npos ? 24 : std::atoi(name.c_str() + name.find(':') + 1);
  int width = 0, height = 0;
  if (std::sscanf(argv[2], "%dx%d", &width, &height) != 2) return 2;
  const int count = std::atoi(argv[3]);
  std::vector<Bitmap> pictures;
  for (int i = 0; i < count; ++i) {
    Bitmap picture = bench::Screenshot(kind.c_str(), i, width, height);
    if (picture.Width() == 0) return 2;
    // At 8 bits or fewer the screenshot becomes a palette picture of that depth before it is
    // measured or saved.
    pictures.push_back(bits <= 8 ? bench::ToPalette(picture, bits) : std::move(picture));
    if (argc > 4) {
      char file[64];
      std::snprintf(file, sizeof file, "/%s-%d-%02d.bmp", kind.c_str(), bits, i);
      bench::WritePictureFile(argv[4] + std::string(file), [&](kestrello::ByteSink& sink) {
        kestrello::EncodeBmp(pictures.back(), sink);
      });
    }
  }
  std::printf("%s %dx%d, %d-bit, %d pictures; CPU ms and bytes per picture\n", kind.c_str(), width,
              height, bits, count);
  const Result old = Measure(pictures, LibpngSize);
  std::printf("libpng zlib 7 sub: %8.1f ms %9zu bytes\n", old.ms, old.bytes);
  // Builds one PngWriter per option set and encodes into memory, so file writing never enters the
  // times.
  auto measure_writer = [&pictures](const kestrello::PngWriteOptions& options) {
    kestrello::PngWriter writer(options);
    return Measure(pictures, [&writer](const Bitmap& picture) {
      kestrello::VectorSink sink;
      writer.Write(picture, sink);
      return sink.bytes.size();
    });
  };
  // Empty braces give default-constructed PngWriteOptions, the writer's defaults.
  const Result chosen = measure_writer({});
  std::printf("the writer's defaults: %8.1f ms %9zu bytes\n", chosen.ms, chosen.bytes);
  const struct {
    const char* name;
    kestrello::PngFilter filter;
  } filters[] = {{"none", kestrello::PngFilter::kNone},
                 {"sub", kestrello::PngFilter::kSub},
                 {"up", kestrello::PngFilter::kUp},
                 {"paeth", kestrello::PngFilter::kPaeth},
                 {"adaptive", kestrello::PngFilter::kAdaptive},
                 {"none/up", kestrello::PngFilter::kNoneUpForRepeats}};
  std::printf("level");
  for (const auto& f : filters) std::printf(" | %8s ms %9s bytes", f.name, f.name);
  std::printf("\n");
  for (int level : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12}) {
    std::printf("%5d", level);
    for (const auto& f : filters) {
      kestrello::PngWriteOptions options;
      // One level and one filter go to every level and filter option, so each cell applies them
      // whatever kind the pictures are.
      options.level = options.redundant_level = options.palette_level = level;
      options.rgb_filter = options.palette_filter = f.filter;
      const Result r = measure_writer(options);
      std::printf(" | %11.1f %15zu", r.ms, r.bytes);
    }
    std::printf("\n");
    // Flushing after each level shows every finished row at once, even when output goes to a pipe.
    std::fflush(stdout);
  }
  return 0;
}
