// JPEG files through libjpeg-turbo: colour files read as 24-bit pictures, grayscale ones
// as 8-bit pictures of at most 236 quantized gray levels; written from a 24-bit copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "picture/Bitmap.h"
#include "picture/PictureClaim.h"
#include "platform/ByteSink.h"

namespace kestrello {

// One object serves every file of a conversion pass, reading and writing; the library's
// decoder and encoder live as long as it does. Not for use by two threads at once.
//
// Reading: full size, floating-point inverse DCT, block smoothing. CMYK and YCCK files are
// converted to RGB (inverted CMYK when the file carries an Adobe marker, as Photoshop
// writes it). Corrupt or truncated scan data is not an error: the picture holds what
// could be decoded (the rest gray), as most viewers show it, and DataWarning() says so.
// The data is read to its end, so scans that hold more than the header's picture warn too.
// Errors in the headers, and an empty file, are PictureErrors. The library's own buffers
// (a progressive file keeps every coefficient) count against kMaxPictureBytes together
// with the picture, so no file makes a read take much more than that.
class JpegCodec {
 public:
  JpegCodec();
  ~JpegCodec();
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;

  // Replaces size, format, palette and pixels of `out`; clears its transparency mark.
  // Throws PictureError (libjpeg's message) when the bytes are no JPEG picture we can
  // decode.
  void Decode(const std::uint8_t* data, std::size_t size, Bitmap& out);
  // libjpeg's first warning about the pixel data of the last Decode, also of one that
  // failed (such as "Premature end of JPEG file" or "Corrupt JPEG data: ..."), or "" when
  // there was none.
  // Warnings about metadata (an unknown JFIF revision, a bad ICC profile) do not count.
  const std::string& DataWarning() const noexcept { return data_warning_; }

  // 1..100, clamped; 85 until set.
  void SetQuality(int quality);
  int Quality() const noexcept { return quality_; }

  // Baseline JPEG of a 24-bit copy of the picture (any pixel format), float forward DCT,
  // baseline quantization tables. Throws PictureError, or what the sink throws.
  void Write(const Bitmap& picture, ByteSink& sink);

  struct State;

 private:
  void DecodeWithoutWarning(const std::uint8_t* data, std::size_t size, Bitmap& out);

  std::unique_ptr<State> state_;
  int quality_ = 85;
  std::string data_warning_;
};

// What JpegCodec::Decode will hold for the file whose first `size` bytes (of
// `file_size`) are `head`, from the frame header and the first scan's header: the picture
// and libjpeg's own memory (every coefficient when the file has several scans, or when
// its first scan is not in the head). Nothing for a file libjpeg refuses before it
// allocates; nullopt when the head ends before the frame header.
std::optional<PictureClaim> ClaimJpeg(const std::uint8_t* head, std::size_t size,
                                      std::uint64_t file_size);

}  // namespace kestrello
