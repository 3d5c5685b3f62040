// JPEG files through libjpeg-turbo: colour files read as 24-bit pictures, grayscale ones
// as 8-bit pictures of at most 236 quantized gray levels; written from a 24-bit copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/ByteSink.h"

namespace kestrello {

// One object serves every file of a conversion pass, reading and writing; the library's
// decoder and encoder live as long as it does. Not for use by two threads at once.
//
// Reading: full size, floating-point inverse DCT, block smoothing. CMYK and YCCK files are
// converted to RGB (inverted CMYK when the file carries an Adobe marker, as Photoshop
// writes it). Corrupt or truncated scan data is not an error: libjpeg's warnings are
// ignored and the picture holds what could be decoded (the rest gray), as most viewers
// show it. Errors in the headers, and an empty file, are PictureErrors.
class JpegCodec {
 public:
  JpegCodec();
  ~JpegCodec();
  JpegCodec(const JpegCodec&) = delete;
  JpegCodec& operator=(const JpegCodec&) = delete;

  // Replaces size, format, palette and pixels of `out`; clears its transparency mark.
  // Throws FileError when the file cannot be read, PictureError ("name.jpg: <libjpeg's
  // message>") when it is no JPEG picture we can decode.
  void Read(const std::string& path, Bitmap& out);
  // The same from memory; PictureError carries libjpeg's message alone.
  void Decode(const std::uint8_t* data, std::size_t size, Bitmap& out);

  // 1..100, clamped; 85 until set.
  void SetQuality(int quality);
  int Quality() const noexcept { return quality_; }

  // Baseline JPEG of a 24-bit copy of the picture (any pixel format), float forward DCT,
  // baseline quantization tables. Throws PictureError, or what the sink throws.
  void Write(const Bitmap& picture, ByteSink& sink);
  // Creates or replaces the file; the old file stays whole until the new one is
  // complete. Throws FileError or PictureError ("name.jpg: <message>").
  void Save(const Bitmap& picture, const std::string& path);

  struct State;

 private:
  std::unique_ptr<State> state_;
  int quality_ = 85;
};

}  // namespace kestrello
