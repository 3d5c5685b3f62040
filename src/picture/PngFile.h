// PNG files: every colour type and bit depth read through libpng into the picture's
// palette or 24-bit formats; palette or 8-bit RGB images written through PngWriter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "picture/PngInflate.h"
#include "picture/PngWriter.h"
#include "picture/Bitmap.h"
#include "picture/PictureClaim.h"
#include "platform/ByteSink.h"

namespace kestrello {

// One object serves every file of a conversion pass, reading and writing; it keeps its
// buffers between files. Not for use by two threads at once.
//
// Reading (pixel format by image): bit depth 1 -> 1 bpp; 2 or 4 -> 4 bpp (2-bit indices
// widened); palette of depth 8 -> 8 bpp; gray or colour of depth 8 or 16 -> 24 bpp
// (16-bit samples keep their high byte); gray images get a palette of their levels.
// Partial transparency (an alpha channel, or a palette alpha other than 0 and 255) gives
// a 24-bit picture blended over black. A gAMA chunk of gamma g maps every colour sample s
// to round(255 * (s / 255) ^ (1 / (2.2 * g))); palettes and the transparent colour too.
//
// Transparency: every read starts unmarked. A tRNS colour of a gray or RGB image, or a
// palette whose tRNS makes exactly one entry fully transparent and the rest opaque, sets
// Transparent and TransparentColor. For palette pictures TransparentColor.flags holds the
// entry's index, so the writer marks that same entry even when colours repeat. A palette
// with several fully transparent entries and no partial ones is read without a mark.
// Chunks after the image data are not read.
class PngCodec {
 public:
  PngCodec() = default;

  // Replaces size, format, palette, pixels and the transparency mark of `out`. Throws
  // PictureError (libpng's message) when the bytes are no PNG picture we can decode.
  // `data_done`, when given, is called once the bytes are read no more (the image data is
  // inflated and nothing after it is read), so that the caller may free them before the
  // picture is made; libpng reading the file itself reads to the end and never calls it.
  void Decode(const std::uint8_t* data, std::size_t size, Bitmap& out,
              const std::function<void()>& data_done = nullptr);

  // As PngWriter::Write: palette images for 1-, 4- and 8-bit pictures, 8-bit RGB for the
  // others, a tRNS chunk for a Transparent picture. Throws PictureError, or what the sink
  // throws.
  void Write(const Bitmap& picture, ByteSink& sink);
  // As PngWriter::WriteAndClear.
  void WriteAndClear(Bitmap& picture, ByteSink& sink);

 private:
  // False when `inflated` is given and cannot inflate the rows: then nothing is decoded.
  bool DecodeWith(const std::uint8_t* data, std::size_t size, Bitmap& out,
                  PngInflatedStream* inflated, const std::function<void()>& data_done);

  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t*> rows_;
  PngInflatedStream inflated_;
  PngWriter writer_;
};

// What PngCodec::Decode will hold for the file whose first `size` bytes (of `file_size`)
// are `head`, from its header (and a palette's tRNS chunk): the picture, the inflated rows
// and, for an interlaced image it converts, the whole image as libpng gives it. Nothing
// for a file libpng refuses before the picture is made; nullopt for a head shorter than
// the header of a longer file.
std::optional<PictureClaim> ClaimPng(const std::uint8_t* head, std::size_t size,
                                     std::uint64_t file_size);

}  // namespace kestrello
