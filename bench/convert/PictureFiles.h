// Pictures as files for the benchmarks: the codecs decode bytes and encode into sinks, and
// the benchmarks lay out screenshots and read back what was written.
#pragma once

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/ByteSink.h"

namespace bench {

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes what `encode` gives as the file `path`, replacing it in one step as a pass does.
inline void WritePictureFile(const std::string& path,
                             const std::function<void(kestrello::ByteSink&)>& encode) {
  kestrello::AtomicFile file(path);
  encode(file);
  file.Commit();
}

}  // namespace bench
