// WebP files through libwebp: still pictures read as 24-bit pictures; any picture written
// lossless at quality 100, lossy below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "picture/Bitmap.h"
#include "picture/PictureClaim.h"
#include "platform/ByteSink.h"

namespace kestrello {

// The RIFF header and the first chunk's size fields, checked: a file that is no WebP
// file, or that claims more bytes than it has, is refused before any decoding. Returns
// nullopt when the bytes are no WebP file or its headers are damaged or cut short.
// decode_bytes counts the picture and libwebp's own buffers (a lossless stream keeps 4
// bytes a pixel, a lossy one's alpha up to 5). Only the picture counts against the
// 1 GiB limit, as for every format.
std::optional<PictureHeader> PeekWebp(const std::uint8_t* data, std::size_t size);

// What reading the file will hold (see ClaimStep): the picture and libwebp's buffers
// beside it; whole_file is the RIFF chunk's end, so a file cut short before it is known
// as such from its head.
std::optional<PictureClaim> ClaimWebp(const std::uint8_t* head, std::size_t size,
                                      std::uint64_t file_size);

// How lossless pictures are made: libwebp's method (0..6) and effort (its "quality",
// 0..100, for lossless the time spent looking for a smaller file). The defaults come from
// bench/formats on game-like screenshots (see bench/README.md).
struct WebpWriteOptions {
  int lossless_method = 1;
  float lossless_effort = 40;
  // libwebp's own second thread, where it has work for one (lossless analysis, lossy
  // filtering).
  bool threads = false;
};

// One object serves every file of a conversion pass; it keeps nothing between files but
// its quality. Not for use by two threads at once.
//
// Reading: the colour of a picture with alpha is kept as stored and its alpha dropped, as
// the other formats' writers drop it. An animated WebP is refused (its first frame alone
// would lose the others when the screenshot is deleted). A file cut short throws
// PictureCutShort, other damage PictureError; neither leaves a picture to write. WebP
// carries no checksum: damage inside the coded pixels that still decodes goes unnoticed.
class WebpCodec {
 public:
  explicit WebpCodec(WebpWriteOptions options = {}) : options_(options) {}

  // Replaces size, format, palette and pixels of `out`; clears its transparency mark.
  // Throws PictureError (the reason) when the bytes are no WebP picture we can decode.
  void Decode(const std::uint8_t* data, std::size_t size, Bitmap& out);

  // 1..100, clamped; 100 (lossless) until set.
  void SetQuality(int quality);
  int Quality() const noexcept { return quality_; }

  // Quality 100: lossless, the same pixels as the picture's 24-bit form. 1..99: lossy
  // at that quality. Any pixel format is written from its 24-bit form (RowToBgr24): a
  // palette is looked up, the alpha of a 32-bit picture dropped. Throws PictureError for
  // an empty picture or one larger than WebP holds (16383 x 16383), or what the sink
  // throws.
  void Write(const Bitmap& picture, ByteSink& sink);

 private:
  WebpWriteOptions options_;
  int quality_ = 100;
};

}  // namespace kestrello
