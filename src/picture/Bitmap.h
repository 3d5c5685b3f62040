// The in-memory picture every screenshot passes through: size, pixel format, palette,
// top-down rows padded to 4 bytes, and a transparency mark. BMP files are read and
// written by BmpFile.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrello {

// A picture that cannot be decoded, or would not fit the memory limit.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The data ends before the picture does: a file cut short, perhaps still being written.
// Thrown by readers that refuse such a picture rather than fill in what is missing.
class PictureCutShort : public PictureError {
 public:
  using PictureError::PictureError;
};

struct PaletteEntry {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t flags = 0;
  friend bool operator==(const PaletteEntry&, const PaletteEntry&) = default;
};

// Bit masks of the 16- and 32-bit formats (BMP bit fields).
struct ChannelMasks {
  std::uint32_t red = 0;
  std::uint32_t green = 0;
  std::uint32_t blue = 0;
  std::uint32_t alpha = 0;
  friend bool operator==(const ChannelMasks&, const ChannelMasks&) = default;
};

// Decoded pictures larger than this are refused before anything is allocated.
inline constexpr std::uint64_t kMaxPictureBytes = std::uint64_t{1} << 30;

// What a file's headers say of its picture, read without decoding it: the size, and the
// bytes a decode of it allocates at most (the picture and the decoder's own buffers).
struct PictureHeader {
  int width = 0;
  int height = 0;
  std::uint64_t decode_bytes = 0;
};

class Bitmap {
 public:
  Bitmap() = default;

  int Width() const noexcept { return width_; }
  int Height() const noexcept { return height_; }
  // Bits per pixel: 1, 4, 8, 16, 24 or 32 (24 is blue, green, red).
  int PixelFormat() const noexcept { return bits_per_pixel_; }

  // Each keeps the pixel format, the palette and the masks. The pixels of the part that
  // both sizes share are kept, new pixels are 0. Throws PictureError when the rows would
  // need more than kMaxPictureBytes, or a size is negative.
  void SetWidth(int width);
  void SetHeight(int height);
  // Sets both at once with one allocation; the pixels are all 0 afterwards unless the
  // size and format were already these (then they are left as they are, for reuse).
  // The palette is kept; the masks become DefaultMasks(bits_per_pixel).
  void Reset(int width, int height, int bits_per_pixel);
  // Sets the size without clearing or moving the pixel bytes and without giving memory
  // back (grown with zeros where needed): the new rows are read with the new stride from
  // the start of the same bytes. For code that lays out the new rows itself, as a resize
  // in place does. Throws like Reset, the picture then unchanged.
  void SetSizeKeepingBytes(int width, int height);

  // Up to 256 entries (SetPalette drops any beyond); kept by every size and format change.
  const std::vector<PaletteEntry>& Palette() const noexcept { return palette_; }
  void SetPalette(std::vector<PaletteEntry> palette);

  // 16 bpp defaults to 5-5-5 (0x7C00, 0x03E0, 0x001F), 32 bpp to 8-8-8 with the high
  // byte unused (0x00FF0000, 0x0000FF00, 0x000000FF); all 0 for the other formats.
  const ChannelMasks& Masks() const noexcept { return masks_; }
  void SetMasks(const ChannelMasks& masks) { masks_ = masks; }

  // Row 0 is the top row. Throws std::out_of_range for a row outside 0..Height()-1.
  std::uint8_t* ScanLine(int row);
  const std::uint8_t* ScanLine(int row) const;
  // Bytes from one row to the next: the row's pixel bytes padded to 4.
  std::size_t Stride() const noexcept { return stride_; }
  // Bytes of pixel data in one row, without padding: (width * bpp + 7) / 8.
  std::size_t RowBytes() const noexcept;

  // Writes the row as width * 3 bytes of blue, green, red, whatever the pixel format:
  // palette formats look up the palette (an index beyond it gives black), 16- and
  // 32-bit ones use the masks, each channel scaled to 8 bits as value * 255 / max,
  // rounded to nearest (a channel whose mask is 0 gives 0).
  void RowToBgr24(int row, std::uint8_t* out) const;

  bool Transparent = false;
  PaletteEntry TransparentColor{};

  // Frees the pixels and returns to the empty 0 x 0, 24-bit state without a palette,
  // masks or transparency mark.
  void Clear();
  // Gives the memory of rows 0 .. row-1 back to the system (whole pages only); those rows
  // read as 0 from then on. For a writer that is done with them and clears the picture
  // after, so that its output and the whole picture are never held at once.
  void ReleaseRowsAbove(int row) noexcept;

 private:
  // The new size in the current format, keeping the pixels of the part both sizes share.
  void Reallocate(int width, int height);

  int width_ = 0;
  int height_ = 0;
  int bits_per_pixel_ = 24;
  std::size_t stride_ = 0;
  std::vector<std::uint8_t> pixels_;
  std::vector<PaletteEntry> palette_;
  ChannelMasks masks_{};
};

// The masks a 16- or 32-bit picture gets by default (see Bitmap::Masks); all 0 otherwise.
ChannelMasks DefaultMasks(int bits_per_pixel);

// Stride in bytes of a row of `width` pixels at `bits_per_pixel`, padded to 4 bytes;
// throws PictureError when height rows would pass kMaxPictureBytes, a size is negative
// or the format is not one of 1, 4, 8, 16, 24, 32.
std::size_t CheckedStride(int width, int height, int bits_per_pixel);

}  // namespace kestrello
