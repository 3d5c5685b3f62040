// AVIF files through libavif (AV1 decoded by dav1d): the picture read as a 24-bit
// picture, an HDR one (PQ or HLG) tone-mapped to sRGB by HdrToSdr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/PictureClaim.h"

namespace kestrello {

// The container's headers read by libavif without decoding the picture. Returns nullopt
// when the bytes are no AVIF file, or damaged or cut short before the picture's size.
// decode_bytes counts the picture, the decoder's YUV planes (and alpha plane) and, for an
// HDR picture, the RGB buffer the tone mapping reads.
std::optional<PictureHeader> PeekAvif(const std::uint8_t* data, std::size_t size);

// What reading the file will hold (see ClaimStep): the picture, the decoder's planes and,
// for HDR, the tone mapping's buffer, from the boxes before the picture's data. A box
// that runs past the end of the file makes whole_file larger than the file.
std::optional<PictureClaim> ClaimAvif(const std::uint8_t* head, std::size_t size,
                                      std::uint64_t file_size);

// One object serves every file of a conversion pass; it keeps its buffers between files.
// Not for use by two threads at once.
//
// Reading: 8-, 10- and 12-bit pictures of every chroma layout; alpha is dropped (the
// colour is kept as stored). An SDR picture is converted exactly by libavif (an 8-bit
// lossless RGB one gives the same pixels); its primaries are taken as sRGB's and an ICC
// profile is not applied. An image sequence is refused (its first frame alone would lose
// the others when the screenshot is deleted). A picture whose AV1 data is of another size
// than its header claims is refused (libavif would scale it to the claimed size). A file
// cut short throws PictureCutShort, other damage PictureError; neither leaves a picture to
// write.
class AvifReader {
 public:
  // Threads for the AV1 decoder and the tone mapping; 1 until set.
  void SetThreads(int threads);

  // Replaces size, format, palette and pixels of `out`; clears its transparency mark.
  // Throws PictureError (the reason) when the bytes are no AVIF picture we can decode.
  void Decode(const std::uint8_t* data, std::size_t size, Bitmap& out);

 private:
  int threads_ = 1;
  std::vector<std::uint16_t> rgb16_;
};

}  // namespace kestrello
