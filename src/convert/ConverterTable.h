// The sixteen converters of the pass as data: for each pair of formats, its reader,
// writer, output extension and whether the screenshot is deleted after conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "picture/JpegFile.h"
#include "picture/PngFile.h"
#include "picture/Bitmap.h"
#include "platform/ByteSink.h"

namespace kestrello {

// The objects of one pass (or of one worker of a pass), reused for every entry. A codec object
// exists only when the pass reads or writes its format; one object serves both roles for a
// same-format pair.
struct PassObjects {
  Bitmap picture;
  std::optional<JpegCodec> jpeg;
  std::optional<PngCodec> png;
  int quality = 85;
  // Set by the pass: frees the bytes being decoded once a decoder no longer reads them.
  std::function<void()> source_done;
};

// Decodes a whole file's bytes into objects.picture; returns why the screenshot is not
// converted (a header refused without an error, pixel data that ended early or is
// damaged), or "" when the picture is whole. Throws PictureError for a file it cannot read.
using DecodeStep = std::string (*)(PassObjects& objects, const std::uint8_t* data,
                                   std::size_t size);
using WriteStep = void (*)(PassObjects& objects, ByteSink& sink);

struct Converter {
  std::uint8_t input;
  std::uint8_t output;
  std::string_view input_extension;  // the search pattern "*<input_extension>"
  DecodeStep decode;
  WriteStep write;
  std::string_view output_extension;
  bool delete_step;
};

// The converter of the pair, or nullptr when a code is outside 0..3.
const Converter* FindConverter(std::uint8_t input, std::uint8_t output);

// Creates the codec objects the converter needs.
void PreparePassObjects(const Converter& converter, PassObjects& objects);

}  // namespace kestrello
