// The converters of the pass as data: for each pair of a format read (JPG, BMP, TGA, PNG,
// WebP, AVIF) and a format written (all but AVIF), its reader (with what reading will
// hold, and how it takes the file), writer, output extension and whether the screenshot
// is deleted after conversion.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "convert/ScreenshotReader.h"
#include "picture/AvifFile.h"
#include "picture/Bitmap.h"
#include "picture/JpegFile.h"
#include "picture/PictureClaim.h"
#include "picture/PngFile.h"
#include "picture/WebpFile.h"
#include "platform/ByteSink.h"
#include "profiles/GameProfile.h"

namespace kestrello {

// The objects of one pass (or of one worker of a pass), reused for every entry. A codec object
// exists only when the pass reads or writes its format; one object serves both roles for a
// same-format pair.
struct PassObjects {
  Bitmap picture;
  std::optional<JpegCodec> jpeg;
  std::optional<PngCodec> png;
  std::optional<WebpCodec> webp;
  std::optional<AvifReader> avif;
  int quality = 85;
  // Set by the pass: frees the bytes being decoded once a decoder no longer reads them.
  std::function<void()> source_done;
};

// Reads the screenshot opened in `file` (its head may be read already) into
// objects.picture: the whole file into memory first, or straight from the file. Returns
// why the screenshot is not converted (it changed while it was read, a header refused
// without an error, pixel data that ended early or is damaged), or "" when the picture
// is whole. Throws PictureError for a file it cannot read, FileError for a read error.
using DecodeStep = std::string (*)(PassObjects& objects, ScreenshotReader& file);
using WriteStep = void (*)(PassObjects& objects, ByteSink& sink);

// How a reader takes the screenshot's bytes.
enum class ScreenshotReading : bool {
  kWhole,     // read whole into memory, then decoded
  kStreamed,  // decoded as it is read: only the picture is held
};

struct Converter {
  PictureFormat input;
  PictureFormat output;
  std::string_view input_extension;  // the search pattern "*<input_extension>"
  ClaimStep claim;                   // what reading a screenshot will hold
  ScreenshotReading reading;
  DecodeStep decode;
  WriteStep write;
  std::string_view output_extension;
  bool delete_step;
};

// The reason a screenshot whose file ends before its picture does is skipped.
std::string CutShortReason();

// The converter of the pair, or nullptr when a code is of no format or the output format
// is only read.
const Converter* FindConverter(PictureFormat input, PictureFormat output);

// Whether a pass writes pictures of this name: it ends in the extension of a format
// written.
bool IsWrittenPictureName(std::string_view name);

// Creates the codec objects the converter needs.
void PreparePassObjects(const Converter& converter, PassObjects& objects);

}  // namespace kestrello
