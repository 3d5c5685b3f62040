// Pictures as files for the tests: the codecs decode bytes and encode into sinks, and only
// the pass opens screenshots, so a test that lays out screenshots or reads back what a
// pass wrote goes through these.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "picture/BmpFile.h"
#include "platform/AtomicFile.h"
#include "platform/ByteSink.h"
#include "support/FileBytes.h"

namespace kestrello {

// Writes what `encode` gives as the file `path`, replacing it in one step as a pass does.
inline void WritePictureFile(const std::string& path,
                             const std::function<void(ByteSink&)>& encode) {
  AtomicFile file(path);
  encode(file);
  file.Commit();
}

inline void WriteBmpFile(const std::string& path, const Bitmap& picture) {
  WritePictureFile(path, [&](ByteSink& sink) { EncodeBmp(picture, sink); });
}

// The picture of the BMP file `path`.
inline Bitmap ReadBmpFile(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  Bitmap picture;
  DecodeBmp(bytes.data(), bytes.size(), picture);
  return picture;
}

}  // namespace kestrello
