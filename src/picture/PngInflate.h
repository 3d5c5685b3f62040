// PNG image data inflated in one go by libdeflate and handed to libpng as stored deflate
// blocks, so that libpng's own inflate (zlib's, most of the time of reading a grainy
// screenshot) only copies bytes. libpng still does everything else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_decompressor;

namespace kestrello {

// One object per codec; it holds a libdeflate decompressor and, during one read, the
// inflated rows.
class PngInflatedStream {
 public:
  PngInflatedStream();
  ~PngInflatedStream();
  PngInflatedStream(PngInflatedStream&&) noexcept;
  PngInflatedStream& operator=(PngInflatedStream&&) noexcept;

  // Takes the file when it starts with the PNG signature and IHDR, is not interlaced, and
  // every chunk up to and including its run of IDAT chunks is whole with a right CRC.
  // False otherwise: libpng then reads the file itself and names what is wrong. The
  // bytes must stay until Close.
  bool Open(const std::uint8_t* data, std::size_t size);
  // Inflates the image data; false when it is not one zlib stream of exactly the size
  // the header gives, or larger than this path takes. Call once the header has passed
  // the picture size checks, since this allocates the rows.
  bool Inflate();
  // The next bytes libpng reads: the file up to its first IDAT chunk, then the inflated
  // data as stored blocks in IDAT chunks, then IEND. Returns how many were copied.
  std::size_t Read(std::uint8_t* out, std::size_t length);
  // Forgets the file. The rows' memory is kept for the next file when it is at most
  // kKeptBytes (1920x1080 RGB needs 6.2 MB), so that usual screenshots cost no fresh
  // pages, and given back when larger.
  void Close();
  static constexpr std::size_t kKeptBytes = std::size_t{16} << 20;
  // Larger images (8K and up) go through libpng row by row rather than hold all rows twice.
  static constexpr std::uint64_t kMaxRawBytes = std::uint64_t{128} << 20;

 private:
  struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const noexcept;
  };
  struct Segment {
    const std::uint8_t* bytes;
    std::size_t size;
  };

  std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor_;
  const std::uint8_t* file_ = nullptr;
  std::size_t head_size_ = 0;            // bytes before the first IDAT chunk
  std::vector<Segment> idat_;            // the data of each IDAT chunk of the file
  std::uint64_t raw_size_ = 0;           // filtered rows, a filter byte each
  std::unique_ptr<std::uint8_t[]> raw_;  // kept for the next file up to kKeptBytes
  std::size_t raw_capacity_ = 0;
  std::vector<std::uint8_t> compressed_;  // the IDAT data joined, when there are several
  std::vector<std::uint8_t> glue_;        // chunk headers, block headers, checksums
  std::uint8_t first_chunk_[8] = {};      // length and type of the first IDAT chunk made
  std::vector<Segment> stream_;           // what Read hands out, in order
  std::size_t position_ = 0;              // bytes handed out
  std::size_t segment_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace kestrello
