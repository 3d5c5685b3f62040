/*
 * Opens and reads files that must be regular files, rejecting folders, FIFOs, devices and sockets
 * with a FileError whose text FileKindText names. OpenRegularFile opens without blocking and
 * checks the type, and ReadRegularFile builds on it to read a whole file under a byte cap.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/ReadFully.h"

namespace kestrello {
namespace {

std::string FileKindText(unsigned mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  // Other kinds get no name, and the message then reads "<path> is not a regular file".
  return "";
}

}  // namespace

void ThrowNotRegularFile(const std::string& path, unsigned mode) {
  const std::string kind = FileKindText(mode);
  throw FileError(kFileAccessDenied,
                  path + " is " + (kind.empty() ? "" : kind + ", ") + "not a regular file");
}

int OpenRegularFile(const std::string& path, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // errno is saved first because close may overwrite it.
    const int err = errno;
    ::close(fd);
    throw FileError::FromErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    ThrowNotRegularFile(path, st.st_mode);
  }
  // Regular files ignore O_NONBLOCK; cleared all the same so later reads behave as usual.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

FileTooLarge::FileTooLarge(std::size_t max_bytes)
    : FileError(-EFBIG, "larger than " + std::to_string(max_bytes) + " bytes"),
      max_bytes_(max_bytes) {}

std::optional<std::string> ReadRegularFile(const std::string& path, std::size_t max_bytes) {
  const int raw = OpenRegularFile(path, O_RDONLY);
  if (raw < 0) {
    if (errno == ENOENT) return std::nullopt;
    ThrowLastFileError();
  }
  FileDescriptor fd(raw);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowLastFileError();
  // Checked before any read, so a file that is already too large costs no memory. The loop below
  // checks again because the file may grow after fstat.
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) throw FileTooLarge(max_bytes);
  std::string content;
  content.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ReadFully(fd.get(), buffer, sizeof buffer);
    if (n < 0) ThrowLastFileError();
    if (n == 0) break;
    // Checked before appending, so content never exceeds max_bytes. With a cap of 100, a first
    // read of 150 bytes throws while content is still empty.
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) throw FileTooLarge(max_bytes);
    content.append(buffer, static_cast<std::size_t>(n));
  }
  return content;
}

}  // namespace kestrello
