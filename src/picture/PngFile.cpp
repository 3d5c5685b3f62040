#include "picture/PngFile.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include <png.h>

#include "picture/PngInflate.h"

namespace kestrello {
namespace {

constexpr std::size_t kMaxInterlacedBytes = 2 * kMaxPictureBytes;

// libpng reports errors through our error function, which jumps back to the setjmp of
// the small function that made the library call; libpng never sees a C++ exception.
struct PngErrorState {
  std::jmp_buf jump;
  char message[256];
  // libpng found image data beyond the rows its header gives (a warning of libpng's).
  bool more_than_header = false;
};

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  std::longjmp(error->jump, 1);
}

// Damaged ancillary chunks and the like are skipped by libpng; nothing to report. Image
// data beyond the header's rows is noted: the picture is not the one the header gives.
void OnPngWarning(png_structp png, png_const_charp message) {
  if (std::strstr(message, "Too much image data") != nullptr) {
    static_cast<PngErrorState*>(png_get_error_ptr(png))->more_than_header = true;
  }
}

// --- Reading ---

struct PngReader {
  PngReader() { error.message[0] = '\0'; }
  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, &info, nullptr);
  }
  PngReader(const PngReader&) = delete;
  PngReader& operator=(const PngReader&) = delete;

  PngErrorState error;
  png_structp png = nullptr;
  png_infop info = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::size_t position = 0;
  PngInflatedStream* inflated = nullptr;  // when set, the bytes come from there

  // From the header chunks.
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
  std::array<png_color, 256> palette{};
  int palette_size = 0;
  std::array<png_byte, 256> alpha{};  // palette alpha; entries past num_trans are opaque
  int num_trans = 0;
  bool has_trans_color = false;
  png_color_16 trans_color{};
  png_fixed_point gamma = 0;  // 0: no gAMA chunk
  std::size_t rowbytes = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, std::size_t length) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (r->inflated != nullptr) {
    if (r->inflated->Read(out, length) != length) png_error(png, "Read beyond end of file");
    return;
  }
  if (length > r->size - r->position) png_error(png, "Read beyond end of file");
  std::memcpy(out, r->data + r->position, length);
  r->position += length;
}

// Library calls: no object with a destructor lives in these functions.

bool PngReadInfo(PngReader* r) {
  if (setjmp(r->error.jump)) return false;
  png_set_read_fn(r->png, r, ReadFromMemory);
  if (r->inflated != nullptr) {
    // Every chunk it reads was checked against its CRC, and the rows against their
    // Adler-32, when the file was opened and inflated: no need to do it twice.
    png_set_crc_action(r->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(r->png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  }
  png_read_info(r->png, r->info);
  png_get_IHDR(r->png, r->info, &r->width, &r->height, &r->bit_depth, &r->color_type, &r->interlace,
               nullptr, nullptr);
  png_colorp palette = nullptr;
  int palette_size = 0;
  if (png_get_PLTE(r->png, r->info, &palette, &palette_size) != 0) {
    r->palette_size = std::clamp(palette_size, 0, 256);
    std::copy_n(palette, r->palette_size, r->palette.begin());
  }
  png_bytep alpha = nullptr;
  int num_trans = 0;
  png_color_16p trans_color = nullptr;
  if (png_get_tRNS(r->png, r->info, &alpha, &num_trans, &trans_color) != 0) {
    if (r->color_type == PNG_COLOR_TYPE_PALETTE) {
      r->num_trans = std::clamp(num_trans, 0, 256);
      if (alpha != nullptr) std::copy_n(alpha, r->num_trans, r->alpha.begin());
    } else if (trans_color != nullptr) {
      r->has_trans_color = true;
      r->trans_color = *trans_color;
    }
  }
  png_fixed_point gamma = 0;
  if (png_get_gAMA_fixed(r->png, r->info, &gamma) != 0 && gamma > 0) r->gamma = gamma;
  return true;
}

bool PngPrepareRows(PngReader* r, bool to_bgr) {
  if (setjmp(r->error.jump)) return false;
  if (r->bit_depth == 16) png_set_strip_16(r->png);
  if (to_bgr) {
    png_set_gray_to_rgb(r->png);
    png_set_bgr(r->png);
  }
  png_set_interlace_handling(r->png);
  png_read_update_info(r->png, r->info);
  r->rowbytes = png_get_rowbytes(r->png, r->info);
  return true;
}

bool PngReadImage(PngReader* r, png_bytepp rows) {
  if (setjmp(r->error.jump)) return false;
  png_read_image(r->png, rows);
  return true;
}

bool PngReadRow(PngReader* r, png_bytep row) {
  if (setjmp(r->error.jump)) return false;
  png_read_row(r->png, row, nullptr);
  return true;
}

// How the rows libpng gives become the picture's rows.
enum class RowLayout {
  kIndices,       // 1-, 4- or 8-bit indices, as the picture stores them
  kTwoBit,        // 2-bit indices, widened to 4 bits
  kBgr,           // 8-bit blue, green, red
  kBgra,          // 8-bit blue, green, red, alpha: blended over black
  kPaletteAlpha,  // indices of a palette with partial alpha: looked up and blended
};

using GammaTable = std::array<std::uint8_t, 256>;

GammaTable MakeGammaTable(png_fixed_point stored) {
  GammaTable table{};
  const double exponent = 1.0 / (2.2 * (double(stored) / 100000.0));
  for (int s = 0; s < 256; ++s) {
    table[std::size_t(s)] =
        static_cast<std::uint8_t>(std::lround(255.0 * std::pow(s / 255.0, exponent)));
  }
  return table;
}

std::uint8_t Blend(std::uint8_t value, std::uint8_t alpha) {
  return static_cast<std::uint8_t>((unsigned(value) * alpha + 127) / 255);
}

unsigned IndexAt(const std::uint8_t* row, std::size_t x, int depth) {
  const std::size_t per_byte = 8 / std::size_t(depth);
  const unsigned shift = unsigned(8 - depth - int(x % per_byte) * depth);
  return (row[x / per_byte] >> shift) & ((1u << depth) - 1);
}

std::uint8_t Sample8(png_uint_16 value, int bit_depth) {
  return static_cast<std::uint8_t>(bit_depth == 16 ? value >> 8 : value);
}

struct Decoded {
  RowLayout layout = RowLayout::kBgr;
  int bits_per_pixel = 24;
  std::vector<PaletteEntry> palette;
};

// The picture's format and palette (not yet gamma-corrected) for the image.
Decoded PlanImage(const PngReader& r) {
  Decoded plan;
  const int depth = r.bit_depth;
  auto indexed = [&plan, depth] {
    plan.bits_per_pixel = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
    plan.layout = depth == 2 ? RowLayout::kTwoBit : RowLayout::kIndices;
  };
  switch (r.color_type) {
    case PNG_COLOR_TYPE_GRAY:
      if (depth < 8) {
        indexed();
        const int levels = 1 << depth;
        for (int i = 0; i < levels; ++i) {
          const auto v = static_cast<std::uint8_t>(i * 255 / (levels - 1));
          plan.palette.push_back({v, v, v, 0});
        }
      }
      break;
    case PNG_COLOR_TYPE_PALETTE: {
      for (int i = 0; i < r.palette_size; ++i) {
        const png_color& c = r.palette[std::size_t(i)];
        plan.palette.push_back({c.red, c.green, c.blue, 0});
      }
      const bool partial = std::any_of(r.alpha.begin(), r.alpha.begin() + r.num_trans,
                                       [](png_byte a) { return a != 0 && a != 255; });
      if (partial) {
        plan.layout = RowLayout::kPaletteAlpha;
      } else {
        indexed();
      }
      break;
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA: plan.layout = RowLayout::kBgra; break;
    default: break;
  }
  return plan;
}

// The single transparent colour of the image, if it has one (before gamma).
std::optional<PaletteEntry> SingleTransparentColor(const PngReader& r,
                                                   const std::vector<PaletteEntry>& palette) {
  if (r.color_type == PNG_COLOR_TYPE_PALETTE) {
    int found = -1;
    for (int i = 0; i < r.num_trans; ++i) {
      const png_byte a = r.alpha[std::size_t(i)];
      if (a == 255) continue;
      if (a != 0 || found >= 0) return std::nullopt;
      found = i;
    }
    if (found < 0 || found >= int(palette.size())) return std::nullopt;
    PaletteEntry entry = palette[std::size_t(found)];
    entry.flags = static_cast<std::uint8_t>(found);
    return entry;
  }
  if (!r.has_trans_color) return std::nullopt;
  if (r.color_type == PNG_COLOR_TYPE_GRAY) {
    if (r.bit_depth < 8) {
      const unsigned index = r.trans_color.gray & ((1u << r.bit_depth) - 1);
      PaletteEntry entry = palette[index];
      entry.flags = static_cast<std::uint8_t>(index);
      return entry;
    }
    const std::uint8_t v = Sample8(r.trans_color.gray, r.bit_depth);
    return PaletteEntry{v, v, v, 0};
  }
  if (r.color_type == PNG_COLOR_TYPE_RGB) {
    return PaletteEntry{Sample8(r.trans_color.red, r.bit_depth),
                        Sample8(r.trans_color.green, r.bit_depth),
                        Sample8(r.trans_color.blue, r.bit_depth), 0};
  }
  return std::nullopt;
}

void CorrectEntry(PaletteEntry& e, const GammaTable& g) {
  e.red = g[e.red];
  e.green = g[e.green];
  e.blue = g[e.blue];
}

// Turns one row as libpng gives it into the picture's row.
void ConvertRow(RowLayout layout, const std::uint8_t* in, std::uint8_t* out, int width,
                int bit_depth, const std::vector<PaletteEntry>& palette,
                const std::array<png_byte, 256>& alpha, int num_trans, const GammaTable* gamma) {
  const auto w = std::size_t(width);
  switch (layout) {
    case RowLayout::kTwoBit:
      std::fill_n(out, (w + 1) / 2, std::uint8_t{0});
      for (std::size_t x = 0; x < w; ++x) {
        const unsigned index = IndexAt(in, x, 2);
        out[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
      }
      break;
    case RowLayout::kBgra:
      for (std::size_t x = 0; x < w; ++x, in += 4, out += 3) {
        for (int c = 0; c < 3; ++c) {
          const std::uint8_t v = gamma != nullptr ? (*gamma)[in[c]] : in[c];
          out[c] = Blend(v, in[3]);
        }
      }
      break;
    case RowLayout::kPaletteAlpha:
      for (std::size_t x = 0; x < w; ++x, out += 3) {
        const unsigned index = IndexAt(in, x, bit_depth);
        if (index >= palette.size()) {
          out[0] = out[1] = out[2] = 0;
          continue;
        }
        const PaletteEntry& e = palette[index];  // already gamma-corrected
        const png_byte a = int(index) < num_trans ? alpha[index] : png_byte{255};
        out[0] = Blend(e.blue, a);
        out[1] = Blend(e.green, a);
        out[2] = Blend(e.red, a);
      }
      break;
    case RowLayout::kIndices:
    case RowLayout::kBgr: break;  // read in place
  }
}

std::string MoreDataText(int width, int height) {
  return "Damaged PNG: its image data holds more than the " + std::to_string(width) + " x " +
         std::to_string(height) + " picture its header gives";
}

}  // namespace

void PngCodec::Decode(const std::uint8_t* data, std::size_t size, Bitmap& out,
                      const std::function<void()>& data_done) {
  // libdeflate inflates the rows when the file is whole; libpng reads anything else
  // itself, and names what is wrong in its own words.
  if (inflated_.Open(data, size)) {
    bool done = false;
    try {
      done = DecodeWith(data, size, out, &inflated_, data_done);
    } catch (...) {
      inflated_.Close();
      throw;
    }
    inflated_.Close();
    if (done) return;
  }
  DecodeWith(data, size, out, nullptr, nullptr);
}

bool PngCodec::DecodeWith(const std::uint8_t* data, std::size_t size, Bitmap& out,
                          PngInflatedStream* inflated, const std::function<void()>& data_done) {
  out.Transparent = false;
  out.TransparentColor = {};
  PngReader r;
  r.data = data;
  r.size = data != nullptr ? size : 0;
  r.inflated = inflated;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r.error, OnPngError, OnPngWarning);
  if (r.png == nullptr) throw std::bad_alloc();
  r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) throw std::bad_alloc();
  if (!PngReadInfo(&r)) throw PictureError(r.error.message);

  Decoded plan = PlanImage(r);
  const int width = int(r.width);  // libpng limits both to 1,000,000
  const int height = int(r.height);
  CheckedStride(width, height, plan.bits_per_pixel);
  const std::optional<GammaTable> gamma =
      r.gamma > 0 ? std::optional<GammaTable>(MakeGammaTable(r.gamma)) : std::nullopt;
  std::optional<PaletteEntry> transparent = SingleTransparentColor(r, plan.palette);
  if (gamma) {
    for (PaletteEntry& e : plan.palette) CorrectEntry(e, *gamma);
    if (transparent) CorrectEntry(*transparent, *gamma);
  }
  const bool to_bgr = plan.layout == RowLayout::kBgr || plan.layout == RowLayout::kBgra;
  if (!PngPrepareRows(&r, to_bgr)) throw PictureError(r.error.message);
  if (inflated != nullptr) {
    if (!inflated->Inflate()) return false;  // the size is checked by now
    if (data_done) data_done();              // from here libpng reads only the inflated rows
  }

  out.Reset(width, height, plan.bits_per_pixel);
  const bool in_place = plan.layout == RowLayout::kIndices || plan.layout == RowLayout::kBgr;
  rows_.resize(std::size_t(height));
  if (in_place) {
    for (int y = 0; y < height; ++y) rows_[std::size_t(y)] = out.ScanLine(y);
    if (!PngReadImage(&r, rows_.data())) throw PictureError(r.error.message);
    if (plan.layout == RowLayout::kBgr && gamma) {
      const std::size_t bytes = std::size_t(width) * 3;
      for (int y = 0; y < height; ++y) {
        std::uint8_t* row = out.ScanLine(y);
        for (std::size_t i = 0; i < bytes; ++i) row[i] = (*gamma)[row[i]];
      }
    }
  } else {
    const GammaTable* table = gamma ? &*gamma : nullptr;
    auto convert = [&](const std::uint8_t* in, int y) {
      ConvertRow(plan.layout, in, out.ScanLine(y), width, r.bit_depth, plan.palette, r.alpha,
                 r.num_trans, table);
    };
    if (r.interlace != PNG_INTERLACE_NONE) {
      // Passes fill rows out of order: keep the whole image as libpng gives it.
      if (std::uint64_t(r.rowbytes) * std::uint64_t(height) > kMaxInterlacedBytes) {
        throw PictureError("Picture too large");
      }
      buffer_.assign(r.rowbytes * std::size_t(height), 0);
      for (int y = 0; y < height; ++y)
        rows_[std::size_t(y)] = buffer_.data() + r.rowbytes * std::size_t(y);
      if (!PngReadImage(&r, rows_.data())) throw PictureError(r.error.message);
      for (int y = 0; y < height; ++y) convert(rows_[std::size_t(y)], y);
    } else {
      buffer_.resize(r.rowbytes);
      for (int y = 0; y < height; ++y) {
        if (!PngReadRow(&r, buffer_.data())) throw PictureError(r.error.message);
        convert(buffer_.data(), y);
      }
    }
  }
  // libpng looks at what is left of the image data once it has read the last row: data
  // for more rows means another picture. (The inflated rows are exactly the header's.)
  if (r.error.more_than_header) throw PictureError(MoreDataText(width, height));
  if (plan.bits_per_pixel == 24) plan.palette.clear();
  out.SetPalette(std::move(plan.palette));
  if (transparent) {
    out.Transparent = true;
    out.TransparentColor = *transparent;
  }
  return true;
}

void PngCodec::Write(const Bitmap& picture, ByteSink& sink) { writer_.Write(picture, sink); }
void PngCodec::WriteAndClear(Bitmap& picture, ByteSink& sink) {
  writer_.WriteAndClear(picture, sink);
}

std::optional<PictureClaim> ClaimPng(const std::uint8_t* head, std::size_t size,
                                     std::uint64_t file_size) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  constexpr std::size_t kHeaderEnd = 8 + 12 + 13;  // the signature and the IHDR chunk
  if (size < kHeaderEnd) {
    if (size < file_size) return std::nullopt;
    return PictureClaim{};  // libpng fails on a file shorter than its header
  }
  auto be32 = [head](std::size_t at) {
    return std::uint32_t(head[at]) << 24 | std::uint32_t(head[at + 1]) << 16 |
           std::uint32_t(head[at + 2]) << 8 | head[at + 3];
  };
  if (std::memcmp(head, kSignature, 8) != 0 || be32(8) != 13 ||
      std::memcmp(head + 12, "IHDR", 4) != 0) {
    return PictureClaim{};
  }
  const std::uint64_t width = be32(16);
  const std::uint64_t height = be32(20);
  const int depth = head[24];
  const int color_type = head[25];
  const bool interlaced = head[28] != 0;
  // libpng's limits on each side.
  if (width == 0 || height == 0 || width > 1000000 || height > 1000000) return PictureClaim{};

  // A palette whose tRNS chunk holds partial alpha becomes a 24-bit picture; tRNS comes
  // before the image data. Where the head ends first, it is counted as there.
  bool partial_alpha = true;
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    for (std::size_t at = kHeaderEnd; at + 8 <= size;) {
      const std::uint32_t length = be32(at);
      if (std::memcmp(head + at + 4, "IDAT", 4) == 0) {
        partial_alpha = false;
        break;
      }
      if (std::memcmp(head + at + 4, "tRNS", 4) == 0) {
        if (length > size - at - 8) break;
        partial_alpha = std::any_of(head + at + 8, head + at + 8 + length,
                                    [](std::uint8_t a) { return a != 0 && a != 255; });
        break;
      }
      if (length > size - at - 12) break;
      at += 12 + std::size_t(length);
    }
  }
  int channels = 0;
  int bits_per_pixel = 24;
  bool in_place = true;       // rows go straight into the picture (RowLayout kIndices, kBgr)
  std::uint64_t out_row = 0;  // a row as libpng gives it where it is converted
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      channels = 1;
      if (depth < 8) bits_per_pixel = depth == 1 ? 1 : 4;
      in_place = depth != 2;
      out_row = (width * 2 + 7) / 8;
      break;
    case PNG_COLOR_TYPE_PALETTE:
      channels = 1;
      if (!partial_alpha) bits_per_pixel = depth == 1 ? 1 : depth <= 4 ? 4 : 8;
      in_place = !partial_alpha && depth != 2;
      out_row = (width * std::uint64_t(depth) + 7) / 8;
      break;
    case PNG_COLOR_TYPE_RGB: channels = 3; break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
      channels = color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 4;
      in_place = false;
      out_row = width * 4;
      break;
    default: return PictureClaim{};
  }
  PictureClaim claim;
  claim.bits_per_pixel = bits_per_pixel;
  claim.picture = ClaimedPictureBytes(width, height, bits_per_pixel);
  if (claim.picture > kMaxPictureBytes) return PictureClaim{};
  const std::uint64_t row_pointers = height * sizeof(png_bytep);
  const std::uint64_t row_bits = width * std::uint64_t(channels) * std::uint64_t(depth);
  const std::uint64_t raw = ((row_bits + 7) / 8 + 1) * height;
  if (!interlaced && raw <= PngInflatedStream::kMaxRawBytes) {
    // libdeflate inflates every row first (the image data joined when it comes in several
    // chunks), then the file is done with; libpng copies the rows into the picture.
    claim.ahead = file_size + raw;
    claim.beside = raw + row_pointers;
    claim.file_with_picture = false;
  } else {
    // libpng inflates row by row; passes of an interlaced image that are converted need
    // the whole image as libpng gives it.
    const std::uint64_t passes = interlaced && !in_place ? out_row * height : 0;
    if (passes > kMaxInterlacedBytes) return PictureClaim{};
    claim.beside = row_pointers + passes + out_row;
  }
  return claim;
}

}  // namespace kestrello
