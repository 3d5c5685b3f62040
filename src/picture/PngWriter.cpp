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

int Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The row's filter type when the filter is chosen per row: the usual heuristic, the
// smallest sum of residues taken as signed bytes.
std::uint8_t ChooseFilter(const std::uint8_t* row, const std::uint8_t* prior, std::size_t size,
                          std::size_t bpp) {
  std::array<unsigned long, 5> sums{};
  auto cost = [](int residue) { return unsigned(std::abs(int(std::int8_t(std::uint8_t(residue))))); };
  for (std::size_t i = 0; i < size; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    const int x = row[i];
    sums[0] += cost(x);
    sums[1] += cost(x - a);
    sums[2] += cost(x - b);
    sums[3] += cost(x - (a + b) / 2);
    sums[4] += cost(x - Paeth(a, b, c));
  }
  return std::uint8_t(std::min_element(sums.begin(), sums.end()) - sums.begin());
}

// Writes the filter type byte and the filtered bytes of `row` (`prior` is the row above,
// all zero for the first); `bpp` is the distance to the byte of the pixel on the left.
void FilterRow(std::uint8_t type, const std::uint8_t* row, const std::uint8_t* prior,
               std::size_t size, std::size_t bpp, std::uint8_t* out) {
  *out++ = type;
  switch (type) {
    case 0:
      std::memcpy(out, row, size);
      break;
    case 1:
      std::memcpy(out, row, std::min(bpp, size));
      for (std::size_t i = bpp; i < size; ++i) out[i] = std::uint8_t(row[i] - row[i - bpp]);
      break;
    case 2:
      for (std::size_t i = 0; i < size; ++i) out[i] = std::uint8_t(row[i] - prior[i]);
      break;
    case 3:
      for (std::size_t i = 0; i < size; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        out[i] = std::uint8_t(row[i] - (a + prior[i]) / 2);
      }
      break;
    default:
      for (std::size_t i = 0; i < size; ++i) {
        const int a = i >= bpp ? row[i - bpp] : 0;
        const int c = i >= bpp ? prior[i - bpp] : 0;
        out[i] = std::uint8_t(row[i] - Paeth(a, prior[i], c));
      }
      break;
  }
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
PngWriter::~PngWriter() = default;
PngWriter::PngWriter(PngWriter&&) noexcept = default;
PngWriter& PngWriter::operator=(PngWriter&&) noexcept = default;

void PngWriter::Write(const Bitmap& picture, ByteSink& sink) { Encode(picture, nullptr, sink); }

void PngWriter::WriteAndClear(Bitmap& picture, ByteSink& sink) { Encode(picture, &picture, sink); }

void PngWriter::Encode(const Bitmap& picture, Bitmap* clear_after_filtering, ByteSink& sink) {
  const int width = picture.Width();
  const int height = picture.Height();
  if (width < 1 || height < 1) throw PictureError("Image width or height is zero");
  if (!compressor_) {
    compressor_.reset(libdeflate_alloc_compressor(options_.level));
    if (!compressor_) throw std::bad_alloc();
  }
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
  const bool large_cleared = clear_after_filtering != nullptr &&
                             picture.Stride() * std::size_t(height) > kKeptBytes;
  const int rows_per_release = int(std::max<std::size_t>(1, kReleaseBytes / picture.Stride()));
  rows_.assign(row_size * 3, 0);  // a zero row above the first, then two alternating rows
  const std::uint8_t* prior = rows_.data();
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
    const std::uint8_t type = filter == PngFilter::kAdaptive ? ChooseFilter(row, prior, row_size, bpp)
                                                             : std::uint8_t(filter);
    FilterRow(type, row, prior, row_size, bpp, out);
    prior = row;
  };
  const std::size_t head_size =
      kSignature.size() + (kChunkFrame + 13) +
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

    const std::size_t bound = libdeflate_zlib_compress_bound(compressor_.get(), filtered_size);
    std::uint8_t* compressed = compressed_.Get(bound);
    const std::size_t compressed_size =
        libdeflate_zlib_compress(compressor_.get(), filtered, filtered_size, compressed, bound);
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
  Deflater deflater(std::clamp(options_.level, 1, 9));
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
