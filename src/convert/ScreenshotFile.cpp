#include "convert/ScreenshotFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "picture/Bitmap.h"
#include "platform/FileDescriptor.h"
#include "platform/FileError.h"
#include "platform/LargeBlocks.h"

namespace kestrello {
namespace {

// Why a file of this type is no screenshot; "" for a regular file.
std::string NotARegularFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

bool Vanished(int err) { return err == ENOENT; }

ScreenshotReadOutcome Refuse(ScreenshotBytes& out, std::string reason) {
  out.reason = std::move(reason);
  out.bytes.clear();
  return ScreenshotReadOutcome::kRefused;
}

ScreenshotReadOutcome RefuseErrno(ScreenshotBytes& out, int err) {
  if (Vanished(err)) return ScreenshotReadOutcome::kVanished;
  return Refuse(out, FileError::FromErrno(err).what());
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

bool CurrentIdentity(const std::string& path, FileIdentity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out = IdentityOf(st);
  return true;
}

ScreenshotReadOutcome ReadScreenshotFile(const std::string& path, ScreenshotBytes& out) {
  out.reason.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return RefuseErrno(out, errno);
  if (std::string why = NotARegularFile(st.st_mode); !why.empty()) return Refuse(out, why);

  // O_NONBLOCK: should a pipe take the name between the check and the open, the open
  // returns at once instead of waiting for a writer.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) return RefuseErrno(out, errno);
  if (::fstat(file.get(), &st) != 0) return RefuseErrno(out, errno);
  if (std::string why = NotARegularFile(st.st_mode); !why.empty()) return Refuse(out, why);
  if (st.st_size < 0 || std::uint64_t(st.st_size) > kMaxPictureBytes) {
    return Refuse(out, "File too large");
  }
  const FileIdentity before = IdentityOf(st);

  // Emptied only to grow, so that nothing is copied; a buffer that is big enough keeps its
  // bytes, and resize() zeroes no more than the part beyond them.
  if (std::size_t(st.st_size) > out.bytes.capacity()) out.bytes.clear();
  ReserveLarge(out.bytes, std::size_t(st.st_size));
  out.bytes.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  for (;;) {
    if (done == out.bytes.size()) {
      // Look for bytes beyond the size fstat gave: a file still growing.
      std::uint8_t probe;
      const ssize_t n = ::read(file.get(), &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return RefuseErrno(out, errno);
      if (n > 0)
        return Refuse(out, std::string("it grew while it was read") + kStillBeingWrittenHint);
      break;
    }
    const ssize_t n = ::read(file.get(), out.bytes.data() + done, out.bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return RefuseErrno(out, errno);
    }
    if (n == 0)
      return Refuse(out, std::string("it shrank while it was read") + kStillBeingWrittenHint);
    done += static_cast<std::size_t>(n);
  }
  if (::fstat(file.get(), &st) != 0) return RefuseErrno(out, errno);
  out.identity = IdentityOf(st);
  if (!SameIdentity(before, out.identity)) {
    return Refuse(out, std::string("it changed while it was read") + kStillBeingWrittenHint);
  }
  return ScreenshotReadOutcome::kRead;
}

}  // namespace kestrello
