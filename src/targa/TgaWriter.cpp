// SaveTga: an uncompressed TGA file, 8-bit colour-mapped (mode 1) or 24-bit (mode 2).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/FileError.h"
#include "targa/Targa.h"
#include "targa/TgaHeader.h"
#include "targa/TgaNearest.h"
#include "targa/TgaPalette.h"

namespace kestrello {
namespace {

// The image ID written right after the header. Its size leaves out the terminating NUL, and the
// header's id_length is set from that size.
constexpr char kImageId[] = "Quillfern(OAK-TIDE) produced this TARGA file!\x1A";
constexpr std::size_t kImageIdSize = sizeof(kImageId) - 1;
static_assert(kImageIdSize == 46);

// Creates or truncates the file and writes through a buffer; what was written before a
// failure stays on disk.
class PlainFileSink : public ByteSink {
 public:
  // The file is opened with mode 0666 before the process umask applies; a failed open throws
  // before any byte is buffered.
  explicit PlainFileSink(const std::string& file_name) {
    fd_ = ::open(file_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) ThrowLastFileError();
    buffer_.reserve(kBufferSize);
  }
  // Closes without flushing: bytes still in the buffer reach the file only through Close.
  ~PlainFileSink() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PlainFileSink(const PlainFileSink&) = delete;
  PlainFileSink& operator=(const PlainFileSink&) = delete;

  // Data that fits joins the buffer. Otherwise the buffer is flushed, and the new data is either
  // written straight through (64 KiB or more) or starts the next buffer. With 60000 bytes
  // buffered, a 10000-byte write flushes the 60000 and buffers the 10000.
  void Write(const void* data, std::size_t size) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    if (buffer_.size() + size <= kBufferSize) {
      buffer_.insert(buffer_.end(), p, p + size);
      return;
    }
    Flush();
    if (size >= kBufferSize) {
      WriteAll(p, size);
    } else {
      buffer_.assign(p, p + size);
    }
  }

  void Close() {
    Flush();
    // fd_ is cleared before close, so the destructor never closes the descriptor a second time,
    // even when close fails.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) ThrowLastFileError();
  }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;

  void Flush() {
    WriteAll(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void WriteAll(const std::uint8_t* p, std::size_t size) {
    while (size > 0) {
      // A partial write advances the pointer and loops; an interrupted call is retried.
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        ThrowLastFileError();
      }
      p += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  std::vector<std::uint8_t> buffer_;
};

// The mode is checked first, then the size; both checks throw before the header is built.
void CheckSaveArguments(const Bitmap& bitmap, int mode) {
  if (mode != 1 && mode != 2) {
    throw std::invalid_argument("TGA mode " + std::to_string(mode) + " (1 or 2 expected)");
  }
  // The header has 16 bits for each size; a larger picture would be written corrupt.
  if (bitmap.Width() > 65535 || bitmap.Height() > 65535) {
    throw PictureError("Picture too large for a TGA file: " + std::to_string(bitmap.Width()) +
                       "x" + std::to_string(bitmap.Height()));
  }
}

void WriteHeader(ByteSink& sink, const Bitmap& bitmap, int mode, const TgaBgrTable& written) {
  TgaHeader h;
  h.id_length = kImageIdSize;
  // Mode 1 is colour-mapped type 1, with a 256-entry map of 24-bit colours and 8-bit pixels. Mode
  // 2 is true-colour type 2, with no map and 24-bit pixels.
  h.color_map_type = mode == 1 ? 1 : 0;
  h.image_type = mode == 1 ? 1 : 2;
  h.map_first = 0;
  h.map_length = mode == 1 ? 256 : 0;
  h.map_entry_size = 24;
  h.width = static_cast<std::uint16_t>(bitmap.Width());
  h.height = static_cast<std::uint16_t>(bitmap.Height());
  h.pixel_depth = mode == 1 ? 8 : 24;
  // 32 sets descriptor bit 5, the top-left origin, so rows are written from y = 0 downward.
  h.descriptor = 32;
  std::vector<std::uint8_t> bytes(kTgaHeaderSize + kImageIdSize);
  WriteTgaHeader(h, bytes.data());
  std::memcpy(bytes.data() + kTgaHeaderSize, kImageId, kImageIdSize);
  // Only mode 1 carries the colour map, placed right after the ID.
  if (mode == 1) {
    for (const auto& bgr : written) bytes.insert(bytes.end(), bgr.begin(), bgr.end());
  }
  sink.Write(bytes.data(), bytes.size());
}

// Pixel k of a 1- or 4-bit row.
unsigned PackedValue(const std::uint8_t* row, std::size_t k, int depth) {
  // 1-bit pixels are read most significant bit first, and 4-bit pixels high nibble first. At depth
  // 1, k = 10 is bit 5 of row[1]; at depth 4, k = 3 is the low nibble of row[1].
  if (depth == 1) return (row[k / 8] >> (7 - k % 8)) & 1u;
  return k % 2 == 0 ? row[k / 2] >> 4 : row[k / 2] & 15u;
}

void WriteRows(ByteSink& sink, const Bitmap& bitmap, int mode, const TgaBgrTable& written) {
  const std::size_t width = static_cast<std::size_t>(bitmap.Width());
  const int depth = bitmap.PixelFormat();
  const int height = bitmap.Height();
  // A zero width writes no rows, leaving only the header.
  if (width == 0) return;
  // One byte per pixel in mode 1, three (B, G, R) in mode 2; every row written is buffer.size()
  // bytes long.
  std::vector<std::uint8_t> buffer(mode == 1 ? width : width * 3);
  std::vector<std::uint8_t> bgr;  // true colour of a 16/24/32-bit row in mode 1
  std::unique_ptr<TgaNearestColour> nearest;
  // Only pixels deeper than 8 bits need a colour match, and the nearest-colour search is built
  // once for all rows.
  if (mode == 1 && depth > 8) {
    bgr.resize(width * 3);
    nearest = std::make_unique<TgaNearestColour>(written);
  }

  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = bitmap.ScanLine(y);
    const std::uint8_t* out = buffer.data();
    if (mode == 1) {
      switch (depth) {
        case 8:
          // An 8-bit row already holds palette indices, so it is written straight from the scan
          // line without a copy.
          out = in;
          break;
        case 1:
        case 4:
          for (std::size_t x = 0; x < width; ++x) {
            buffer[x] = static_cast<std::uint8_t>(PackedValue(in, x, depth));
          }
          break;
        default:
          bitmap.RowToBgr24(y, bgr.data());
          for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t* p = bgr.data() + x * 3;
            buffer[x] = nearest->Find(p[0], p[1], p[2]);
          }
          break;
      }
    } else {
      switch (depth) {
        case 24:
          // A 24-bit row already has three bytes per pixel, so it is written straight from the
          // scan line.
          out = in;
          break;
        case 1:
          // Black and white whatever the palette says.
          for (std::size_t x = 0; x < width; ++x) {
            std::memset(buffer.data() + x * 3, PackedValue(in, x, 1) ? 255 : 0, 3);
          }
          break;
        case 4:
          for (std::size_t x = 0; x < width; ++x) {
            // 4- and 8-bit pixels take their colours from the same table that mode 1 writes as its
            // map.
            std::memcpy(buffer.data() + x * 3, written[PackedValue(in, x, 4)].data(), 3);
          }
          break;
        case 8:
          for (std::size_t x = 0; x < width; ++x) {
            std::memcpy(buffer.data() + x * 3, written[in[x]].data(), 3);
          }
          break;
        default:  // 16 and 32 bits: their true colours
          bitmap.RowToBgr24(y, buffer.data());
          break;
      }
    }
    sink.Write(out, buffer.size());
  }
}

}  // namespace

void SaveTga(ByteSink& sink, const Bitmap& bitmap, int mode) {
  CheckSaveArguments(bitmap, mode);
  // The palette is taken from the bitmap before the written table is read, and the header and the
  // rows both use that one table.
  PaletteFromBitmap(bitmap);
  const TgaBgrTable written = TgaPaletteAsWritten();
  WriteHeader(sink, bitmap, mode, written);
  WriteRows(sink, bitmap, mode, written);
}

void SaveTga(const std::string& file_name, const Bitmap& bitmap, int mode) {
  // Checked before the sink opens the file, so a bad mode or size leaves an existing file
  // untruncated.
  CheckSaveArguments(bitmap, mode);
  PlainFileSink sink(file_name);
  SaveTga(sink, bitmap, mode);
  // Only this call flushes the last buffered bytes and reports a close error; an exception from
  // SaveTga skips it.
  sink.Close();
}

}  // namespace kestrello
