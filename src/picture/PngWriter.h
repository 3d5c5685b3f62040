// PNG files written around libdeflate: the filtered rows of the whole picture compressed
// as one zlib stream, cut into IDAT chunks. Much faster than libpng's zlib at equal size.
// The largest pictures (about 180 megapixels and up) go through zlib a row at a time
// instead, so that the filtered rows and the stream never pass 1 GB together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/Bitmap.h"
#include "platform/ByteSink.h"

struct libdeflate_compressor;

namespace kestrello {

// The PNG row filters; kAdaptive picks for each row the filter whose bytes, taken as
// signed, have the smallest sum of magnitudes (the cost of the row); kNoneUpForRepeats
// leaves rows unfiltered but a row equal to the one above, which Up turns to zeros.
enum class PngFilter : std::uint8_t {
  kNone = 0,
  kSub = 1,
  kUp = 2,
  kAverage = 3,
  kPaeth = 4,
  kAdaptive = 5,
  kNoneUpForRepeats = 6
};

// The defaults come from bench/convert/png_levels on four kinds of screenshots, RGB and
// palette (see bench/README.md). An RGB picture whose rows filter to noise (film grain,
// dither) compresses hardly better at a higher level and takes much longer; one whose rows
// filter mostly to zeros (pixel art, flat menus) compresses much better and no slower. So
// `level` serves unless the filtered rows cost under `redundant_below` a byte on average
// (see PngFilter), then `redundant_level`. Palette rows compress best unfiltered, at a
// level that keeps them smaller than zlib's level 7 with the Sub filter.
struct PngWriteOptions {
  int level = 2;  // libdeflate's 1..12
  int redundant_level = 9;
  double redundant_below = 1.0;
  int palette_level = 7;
  PngFilter rgb_filter = PngFilter::kAdaptive;
  PngFilter palette_filter = PngFilter::kNoneUpForRepeats;
  // Filtered rows up to this size are compressed whole by libdeflate, the stream beside
  // them at most as large (7680 x 4320 RGB takes 100 MB, 15360 x 8640 400 MB). A larger
  // picture is compressed a row at a time through zlib at the same level (at most 9), with
  // nothing held but the picture and the file: for 16000 x 16000, 1.0 GB at most instead
  // of 1.5 GB, for about twice the processor time and a file up to a fifth larger.
  std::size_t whole_up_to = std::size_t{512} << 20;
};

// One object per thread; it holds a libdeflate compressor and nothing global.
class PngWriter {
 public:
  // Buffers up to this size are kept for the next picture (1920x1080 RGB needs 6.2 MB).
  static constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

  explicit PngWriter(PngWriteOptions options = {});
  ~PngWriter();
  PngWriter(PngWriter&&) noexcept;
  PngWriter& operator=(PngWriter&&) noexcept;

  // 1-, 4- and 8-bit pictures become palette images of that depth (the palette grown with
  // black entries where pixels use indices beyond it), all others 8-bit RGB. Not
  // interlaced, IDAT chunks of at most 65535 bytes, no gAMA; a tRNS chunk for
  // TransparentColor when the picture is Transparent (for palette pictures only when some
  // entry has that colour). Throws PictureError for an empty picture, or what the sink
  // throws.
  void Write(const Bitmap& picture, ByteSink& sink);
  // The same file; a picture larger than kKeptBytes gives back its rows as they are
  // filtered and is cleared (its pixels freed) once they all are, so that the picture and
  // its filtered rows, or the compressed stream, are never held whole at once. For a
  // picture that is not needed afterwards.
  void WriteAndClear(Bitmap& picture, ByteSink& sink);

 private:
  void Encode(const Bitmap& picture, Bitmap* clear_after_filtering, ByteSink& sink);

  // The filtered rows and the compressed stream of a picture. Kept for the next picture
  // up to kKeptBytes each (1920x1080 needs 6.2 MB), so that usual screenshots cost no
  // fresh pages; larger ones are given back after the call, so that an idle writer never
  // holds a 4K picture's worth.
  class Buffer {
   public:
    std::uint8_t* Get(std::size_t size);
    void ReleaseIfLarge() noexcept;

   private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
  };

  struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const noexcept;
  };
  static constexpr int kMaxLevel = 12;
  // The compressor of that level, made on first use and kept.
  libdeflate_compressor* Compressor(int level);

  PngWriteOptions options_;
  std::unique_ptr<libdeflate_compressor, CompressorFree> compressors_[kMaxLevel + 1];
  std::vector<std::uint8_t> rows_;     // two unfiltered rows in PNG byte order
  std::vector<std::uint8_t> scratch_;  // a row filtered four ways, for kAdaptive
  Buffer filtered_;
  Buffer compressed_;
};

}  // namespace kestrello
