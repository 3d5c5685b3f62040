#include "picture/PngWriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/LargeBlocks.h"

namespace kestrello {
namespace {

constexpr std::size_t kMaxIdatBytes = 65535;
constexpr std::size_t kChunkFrame = 12;  // length, type, CRC
constexpr std::size_t kReleaseBytes = std::size_t{4} << 20;
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t kColorPalette = 3;
constexpr std::uint8_t kColorRgb = 2;

void PutBe32(std::uint8_t* out, std::uint32_t value) {
  out[0] = std::uint8_t(value >> 24);
  out[1] = std::uint8_t(value >> 16);
  out[2] = std::uint8_t(value >> 8);
  out[3] = std::uint8_t(value);
}

// One chunk: length, type, data, CRC of type and data.
void WriteChunk(ByteSink& sink, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
  std::uint8_t head[8];
  PutBe32(head, std::uint32_t(size));
  std::memcpy(head + 4, type, 4);
  std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
  if (size != 0) crc = libdeflate_crc32(crc, data, size);
  std::uint8_t tail[4];
  PutBe32(tail, crc);
  sink.Write(head, sizeof head);
  if (size != 0) sink.Write(data, size);
  sink.Write(tail, sizeof tail);
}

unsigned IndexAt(const std::uint8_t* row, std::size_t x, int depth) {
  const std::size_t per_byte = 8 / std::size_t(depth);
  const unsigned shift = unsigned(8 - depth - int(x % per_byte) * depth);
  return (row[x / per_byte] >> shift) & ((1u << depth) - 1);
}

// The highest palette index any pixel of a 1-, 4- or 8-bit picture uses.
unsigned HighestIndex(const Bitmap& picture) {
  const int depth = picture.PixelFormat();
  const auto width = std::size_t(picture.Width());
  unsigned highest = 0;
  const unsigned top = (1u << depth) - 1;
  for (int y = 0; y < picture.Height() && highest < top; ++y) {
    const std::uint8_t* row = picture.ScanLine(y);
    if (depth == 8) {
      highest = std::max<unsigned>(highest, *std::max_element(row, row + width));
    } else {
      for (std::size_t x = 0; x < width; ++x) highest = std::max(highest, IndexAt(row, x, depth));
    }
  }
  return highest;
}

struct Header {
  std::uint8_t bit_depth = 8;
  std::uint8_t color_type = kColorRgb;
  std::vector<std::uint8_t> palette;  // PLTE data
  std::vector<std::uint8_t> trns;     // tRNS data, empty for none
};

Header MakeHeader(const Bitmap& picture) {
  Header h;
  const int format = picture.PixelFormat();
  if (format > 8) {
    if (picture.Transparent) {
      const PaletteEntry& t = picture.TransparentColor;
      h.trns = {0, t.red, 0, t.green, 0, t.blue};
    }
    return h;
  }
  h.color_type = kColorPalette;
  h.bit_depth = std::uint8_t(format);
  const auto& palette = picture.Palette();
  const int capacity = 1 << format;
  const int used = int(HighestIndex(picture)) + 1;
  const int size = std::clamp(std::max(int(palette.size()), used), 1, capacity);
  h.palette.assign(std::size_t(size) * 3, 0);  // entries beyond the palette: black
  for (int i = 0; i < size && i < int(palette.size()); ++i) {
    const PaletteEntry& e = palette[std::size_t(i)];
    h.palette[std::size_t(i) * 3] = e.red;
    h.palette[std::size_t(i) * 3 + 1] = e.green;
    h.palette[std::size_t(i) * 3 + 2] = e.blue;
  }
  if (picture.Transparent) {
    const PaletteEntry& t = picture.TransparentColor;
    auto same = [&](int i) {
      const std::uint8_t* c = &h.palette[std::size_t(i) * 3];
      return c[0] == t.red && c[1] == t.green && c[2] == t.blue;
    };
    // The entry the reader marked, even where colours repeat; else the first match.
    int index = t.flags < size && same(t.flags) ? t.flags : -1;
    for (int i = 0; index < 0 && i < size; ++i) {
      if (same(i)) index = i;
    }
    if (index >= 0) {
      h.trns.assign(std::size_t(index) + 1, 255);
      h.trns[std::size_t(index)] = 0;
    }
  }
  return h;
}

// Each filter over a whole row into `out` (no type byte); `bpp` is the distance to the
// byte of the pixel on the left. Written as plain loops over bytes without branches in
// the loop body, which the compiler turns into vector code.
void FilterSub(const std::uint8_t* row, std::size_t size, std::size_t bpp, std::uint8_t* out) {
  const std::size_t left = std::min(bpp, size);
  std::memcpy(out, row, left);
  for (std::size_t i = left; i < size; ++i) out[i] = std::uint8_t(row[i] - row[i - bpp]);
}

void FilterUp(const std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
              std::uint8_t* out) {
  for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t(row[i] - prior[i]);
}

void FilterAverage(const std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
                   std::size_t bpp, std::uint8_t* out) {
  const std::size_t left = std::min(bpp, size);
  for (std::size_t i = 0; i < left; ++i) out[i] = std::uint8_t(row[i] - prior[i] / 2);
  for (std::size_t i = left; i < size; ++i) {
    out[i] = std::uint8_t(row[i] - ((unsigned(row[i - bpp]) + prior[i]) >> 1));
  }
}

void FilterPaeth(const std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
                 std::size_t bpp, std::uint8_t* out) {
  // With nothing on the left the predictor is the byte above.
  const std::size_t left = std::min(bpp, size);
  for (std::size_t i = 0; i < left; ++i) out[i] = std::uint8_t(row[i] - prior[i]);
  for (std::size_t i = left; i < size; ++i) {
    const int a = row[i - bpp];
    const int b = prior[i];
    const int c = prior[i - bpp];
    const int pa = std::abs(b - c);          // |p - a|
    const int pb = std::abs(a - c);          // |p - b|
    const int pc = std::abs(a + b - 2 * c);  // |p - c|
    const int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    out[i] = std::uint8_t(row[i] - predicted);
  }
}

// The usual cost of a filtered row: its bytes taken as signed, the sum of their magnitudes.
std::uint64_t Cost(const std::uint8_t* bytes, std::size_t size) {
  std::uint64_t total = 0;
  // Blocks short enough that a 32-bit sum cannot overflow (128 a byte at most).
  for (std::size_t start = 0; start < size; start += std::size_t{1} << 24) {
    const std::size_t end = std::min(size, start + (std::size_t{1} << 24));
    std::uint32_t sum = 0;
    for (std::size_t i = start; i < end; ++i) {
      const std::uint8_t v = bytes[i];
      sum += std::min(v, std::uint8_t(-v));
    }
    total += sum;
  }
  return total;
}

// Writes the filter type byte and the filtered bytes of `row` (`prior` is the row above,
// all zero for the first).
void FilterRow(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prior,
               std::size_t size, std::size_t bpp, std::uint8_t* out) {
  *out++ = type;
  switch (type) {
    case 0: std::memcpy(out, row, size); break;
    case 1: FilterSub(row, size, bpp, out); break;
    case 2: FilterUp(row, prior, size, out); break;
    case 3: FilterAverage(row, prior, size, bpp, out); break;
    default: FilterPaeth(row, prior, size, bpp, out); break;
  }
}

// Filters the row every way and writes the cheapest (see Cost; on a tie the first in the
// order of the filter types), with its type byte, to `out`; returns its cost. A row equal
// to the one above costs nothing with Up, so it is not tried further (most rows of pixel
// art scaled up). `scratch` holds 4 * size.
std::uint64_t FilterRowAdaptive(const std::uint8_t* row, const std::uint8_t* prior,
                                std::size_t size, std::size_t bpp, std::uint8_t* scratch,
                                std::uint8_t* out) {
  if (std::memcmp(row, prior, size) == 0) {
    out[0] = 2;
    std::memset(out + 1, 0, size);
    return 0;
  }
  std::uint8_t* const candidates[5] = {nullptr, scratch, scratch + size, scratch + 2 * size,
                                       scratch + 3 * size};
  FilterSub(row, size, bpp, candidates[1]);
  FilterUp(row, prior, size, candidates[2]);
  FilterAverage(row, prior, size, bpp, candidates[3]);
  FilterPaeth(row, prior, size, bpp, candidates[4]);
  std::uint8_t best = 0;
  std::uint64_t best_cost = Cost(row, size);
  for (std::uint8_t type = 1; type < 5; ++type) {
    const std::uint64_t cost = Cost(candidates[type], size);
    if (cost < best_cost) {
      best = type;
      best_cost = cost;
    }
  }
  out[0] = best;
  std::memcpy(out + 1, best == 0 ? row : candidates[best], size);
  return best_cost;
}

// Blue, green, red to PNG's red, green, blue, in place.
void SwapRedBlue(std::uint8_t* row, std::size_t pixels) {
  for (std::size_t x = 0; x < pixels; ++x, row += 3) std::swap(row[0], row[2]);
}

// The signature and the chunks before the image data.
void WriteHeadChunks(ByteSink& sink, int width, int height, const Header& header) {
  sink.Write(kSignature.data(), kSignature.size());
  std::uint8_t ihdr[13];
  PutBe32(ihdr, std::uint32_t(width));
  PutBe32(ihdr + 4, std::uint32_t(height));
  ihdr[8] = header.bit_depth;
  ihdr[9] = header.color_type;
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering, one filter byte per row
  ihdr[12] = 0;  // not interlaced
  WriteChunk(sink, "IHDR", ihdr, sizeof ihdr);
  if (header.color_type == kColorPalette) {
    WriteChunk(sink, "PLTE", header.palette.data(), header.palette.size());
  }
  if (!header.trns.empty()) WriteChunk(sink, "tRNS", header.trns.data(), header.trns.size());
}

// A zlib stream being compressed.
struct Deflater {
  explicit Deflater(int level) {
    if (deflateInit(&stream, level) != Z_OK) throw std::bad_alloc();
  }
  ~Deflater() { deflateEnd(&stream); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream stream{};
};

}  // namespace

void PngWriter::CompressorFree::operator()(libdeflate_compressor* compressor) const noexcept {
  libdeflate_free_compressor(compressor);
}

std::uint8_t* PngWriter::Buffer::Get(std::size_t size) {
  if (size > size_) {
    bytes_.reset();  // the old one goes before the new one comes
    size_ = 0;
    // Not filled with zeros first: only the pages written cost memory.
    bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    size_ = size;
    AdviseHugePages(bytes_.get(), size);
  }
  return bytes_.get();
}

void PngWriter::Buffer::ReleaseIfLarge() noexcept {
  if (size_ > kKeptBytes) {
    bytes_.reset();
    size_ = 0;
  }
}

PngWriter::PngWriter(PngWriteOptions options) : options_(options) {}

libdeflate_compressor* PngWriter::Compressor(int level) {
  level = std::clamp(level, 0, kMaxLevel);
  auto& compressor = compressors_[std::size_t(level)];
  if (!compressor) {
    compressor.reset(libdeflate_alloc_compressor(level));
    if (!compressor) throw std::bad_alloc();
  }
  return compressor.get();
}
PngWriter::~PngWriter() = default;
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;

void PngWriter::Write(const Bitmap& picture, ByteSink& sink) { Encode(picture, nullptr, sink); }

void PngWriter::WriteAndClear(Bitmap& picture, ByteSink& sink) { Encode(picture, &picture, sink); }

void PngWriter::Encode(const Bitmap& picture, Bitmap* clear_after_filtering, ByteSink& sink) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width < 1 || height < 1) throw PictureError("Image width or height is zero");
  const Header header = MakeHeader(picture);
  const int format = picture.PixelFormat();
  const bool palette = header.color_type == kColorPalette;
  const std::size_t row_size =
      palette ? (std::size_t(width) * std::size_t(format) + 7) / 8 : std::size_t(width) * 3;
  const std::size_t bpp = palette ? 1 : 3;
  const PngFilter filter = palette ? options_.palette_filter : options_.rgb_filter;

  const std::size_t filtered_size = (row_size + 1) * std::size_t(height);
  // A picture about to be cleared gives back its rows as they are filtered, a few
  // megabytes at a time (the row above stays for the filters that read it), so that the
  // filtered rows grow as the picture shrinks.
  const bool large_cleared =
      clear_after_filtering != nullptr && picture.Stride() * std::size_t(height) > kKeptBytes;
  const int rows_per_release = int(std::max<std::size_t>(1, kReleaseBytes / picture.Stride()));
  rows_.assign(row_size * 3, 0);  // a zero row above the first, then two alternating rows
  if (filter == PngFilter::kAdaptive) scratch_.resize(row_size * 4);
  const std::uint8_t* prior = rows_.data();
  std::uint64_t cost = 0;  // of all rows filtered, see Cost
  // Filters row y into `out`: its filter type, then row_size bytes.
  auto filter_row = [&](int y, std::uint8_t* out) {
    if (large_cleared && y % rows_per_release == 0) clear_after_filtering->ReleaseRowsAbove(y - 1);
    const std::uint8_t* row = nullptr;
    if (palette) {
      row = picture.ScanLine(y);
    } else {
      std::uint8_t* rgb = rows_.data() + row_size * std::size_t(1 + y % 2);
      if (format == 24) {
        std::memcpy(rgb, picture.ScanLine(y), row_size);
      } else {
        picture.RowToBgr24(y, rgb);
      }
      SwapRedBlue(rgb, std::size_t(width));
      row = rgb;
    }
    if (filter == PngFilter::kAdaptive) {
      cost += FilterRowAdaptive(row, prior, row_size, bpp, scratch_.data(), out);
    } else if (filter == PngFilter::kNoneUpForRepeats) {
      FilterRow(std::memcmp(row, prior, row_size) == 0 ? 2 : 0, row, prior, row_size, bpp, out);
    } else {
      FilterRow(std::uint8_t(filter), row, prior, row_size, bpp, out);
      cost += Cost(out + 1, row_size);
    }
    prior = row;
  };
  const std::size_t head_size = kSignature.size() + (kChunkFrame + 13) +
                                (palette ? kChunkFrame + header.palette.size() : 0) +
                                (header.trns.empty() ? 0 : kChunkFrame + header.trns.size());

  if (filtered_size <= options_.whole_up_to) {
    // The whole picture's filtered rows, then the zlib stream: libdeflate compresses
    // whole buffers only.
    struct ReleaseLarge {
      Buffer& a;
      Buffer& b;
      ~ReleaseLarge() {
        a.ReleaseIfLarge();
        b.ReleaseIfLarge();
      }
    } release_large{filtered_, compressed_};
    std::uint8_t* filtered = filtered_.Get(filtered_size);
    for (int y = 0; y < height; ++y) filter_row(y, filtered + (row_size + 1) * std::size_t(y));
    if (large_cleared) clear_after_filtering->Clear();

    const bool redundant =
        double(cost) < options_.redundant_below * double(row_size) * double(height);
    libdeflate_compressor* compressor = Compressor(palette     ? options_.palette_level
                                                   : redundant ? options_.redundant_level
                                                               : options_.level);
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, filtered_size);
    std::uint8_t* compressed = compressed_.Get(bound);
    const std::size_t compressed_size =
        libdeflate_zlib_compress(compressor, filtered, filtered_size, compressed, bound);
    if (compressed_size == 0) throw PictureError("Compression failed");
    filtered_.ReleaseIfLarge();

    const std::size_t idat_chunks = (compressed_size + kMaxIdatBytes - 1) / kMaxIdatBytes;
    sink.Expect(head_size + idat_chunks * kChunkFrame + compressed_size + kChunkFrame);
    WriteHeadChunks(sink, width, height, header);
    for (std::size_t at = 0; at < compressed_size; at += kMaxIdatBytes) {
      WriteChunk(sink, "IDAT", compressed + at, std::min(kMaxIdatBytes, compressed_size - at));
    }
    WriteChunk(sink, "IEND", nullptr, 0);
    return;
  }

  // Larger pictures are filtered and compressed a row at a time through zlib, an IDAT
  // chunk written whenever one is full: the picture, its filtered rows and the
  // compressed stream are never held whole at once.
  Deflater deflater(std::clamp(palette ? options_.palette_level : options_.level, 1, 9));
  z_stream& z = deflater.stream;
  const std::size_t bound = deflateBound(&z, uLong(filtered_size));
  // Room for the most the file can take; only the pages written cost memory.
  sink.Expect(head_size + (bound / kMaxIdatBytes + 1) * kChunkFrame + bound + kChunkFrame);
  WriteHeadChunks(sink, width, height, header);
  std::vector<std::uint8_t> row(row_size + 1);
  std::vector<std::uint8_t> chunk(kMaxIdatBytes);
  std::size_t used = 0;
  auto deflate_into_chunks = [&](int flush) {
    for (;;) {
      z.next_out = chunk.data() + used;
      z.avail_out = uInt(chunk.size() - used);
      const int result = deflate(&z, flush);
      if (result == Z_STREAM_ERROR) throw PictureError("Compression failed");
      used = chunk.size() - z.avail_out;
      if (used == chunk.size()) {
        WriteChunk(sink, "IDAT", chunk.data(), used);
        used = 0;
        continue;
      }
      if (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0) return;
    }
  };
  for (int y = 0; y < height; ++y) {
    filter_row(y, row.data());
    z.next_in = row.data();
    z.avail_in = uInt(row.size());
    deflate_into_chunks(Z_NO_FLUSH);
  }
  if (large_cleared) clear_after_filtering->Clear();
  z.next_in = nullptr;
  z.avail_in = 0;
  deflate_into_chunks(Z_FINISH);
  if (used > 0) WriteChunk(sink, "IDAT", chunk.data(), used);
  WriteChunk(sink, "IEND", nullptr, 0);
}

}  // namespace kestrello
