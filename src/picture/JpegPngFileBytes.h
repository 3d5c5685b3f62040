// Whole-file reading for the JPEG and PNG codecs, which decode from memory, and the
// file-name prefix their errors carry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kestrello {

class ByteSink;

// Replaces `out` with the file's bytes. Throws FileError when the file cannot be opened or
// read, PictureError when it is larger than any picture we accept.
void LoadPictureFileBytes(const std::string& path, std::vector<std::uint8_t>& out);

// Writes a picture file through `write` into an atomic replacement of `path`; a picture
// error gets the file's name in front.
void SavePictureFile(const std::string& path, const std::function<void(ByteSink&)>& write);

// "name.ext: message", with the file-name part of `path`.
std::string PictureFileMessage(const std::string& path, const char* message);

}  // namespace kestrello
