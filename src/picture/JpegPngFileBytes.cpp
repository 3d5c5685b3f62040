/*
 * Reads a whole picture file into memory after checking that it is no directory and no larger than
 * the largest picture accepted. Writes picture files through an atomic replacement of the path.
 * Errors are prefixed with the path's last component.
 */
#include "picture/JpegPngFileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/AtomicFile.h"
#include "picture/Bitmap.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/ReadFully.h"

namespace kestrello {
void LoadPictureFileBytes(const std::string& path, std::vector<std::uint8_t>& out) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) ThrowLastFileError();
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) ThrowLastFileError();
  // A directory can be opened read-only without error, so it is refused here with EISDIR.
  if (S_ISDIR(info.st_mode)) throw FileError::FromErrno(EISDIR);
  // Compressed data never needs to be larger than the decoded picture it describes.
  if (info.st_size < 0 || std::uint64_t(info.st_size) > kMaxPictureBytes) {
    throw PictureError(PictureFileMessage(path, "File too large"));
  }
  out.resize(static_cast<std::size_t>(info.st_size));
  const ssize_t n = ReadFully(file.get(), out.data(), out.size());
  if (n < 0) ThrowLastFileError();
  out.resize(std::size_t(n));  // shrank while we read: decode what is there
}

std::string PictureFileMessage(const std::string& path, const char* message) {
  const auto slash = path.rfind('/');
  // "/a/b.png" gives "b.png"; a path with no slash is used whole.
  std::string text = slash == std::string::npos ? path : path.substr(slash + 1);
  text += ": ";
  text += message;
  return text;
}

void SavePictureFile(const std::string& path, const std::function<void(ByteSink&)>& write) {
  try {
    AtomicFile file(path);
    write(file);
    // Commit is reached only when write returned without throwing.
    file.Commit();
  } catch (const PictureError& e) {
    // Only picture errors get the name; FileError and others pass through unchanged.
    throw PictureError(PictureFileMessage(path, e.what()));
  }
}

}  // namespace kestrello
