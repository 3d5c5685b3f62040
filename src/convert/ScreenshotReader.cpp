/*
 * Reads one screenshot through one open descriptor and refuses anything but a regular file, or a
 * file that shrinks, grows or changes while it is read. Open resets all state and takes size and
 * identity from the opened descriptor. ReadHead and ReadWhole fill one reused buffer from offset
 * 0. Read, ReadPieces and Skip hand out the buffer, then the file, at position window_ + given_.
 * Finish comes last.
 */
#include "convert/ScreenshotReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "picture/Bitmap.h"
#include "platform/FileError.h"
#include "platform/LargeBlocks.h"
#include "platform/ReadFully.h"

namespace kestrello {
namespace {

// Small reads (a decoder refilling its buffer) are served from a block read ahead; larger
// ones go straight from the file to where they are wanted.
constexpr std::size_t kAheadBytes = std::size_t{256} << 10;
// Requests of 64 KiB or more skip the 256 KiB read-ahead block, so they are not copied twice.
constexpr std::size_t kDirectFrom = std::size_t{64} << 10;

// Why a file of this type is no screenshot; "" for a regular file.
std::string NotARegularFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a pipe, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  return "it is not a regular file";
}

std::string WhileRead(const char* what) {
  return std::string("it ") + what + " while it was read" + kStillBeingWrittenHint;
}

}  // namespace

// Closes the file and empties Bytes(), so nothing of a refused file is handed out; the buffer's
// memory stays for the next file.
ScreenshotReadOutcome ScreenshotReader::Refuse(std::string reason) {
  reason_ = std::move(reason);
  file_.reset();
  length_ = 0;
  given_ = 0;
  return ScreenshotReadOutcome::kRefused;
}

ScreenshotReadOutcome ScreenshotReader::RefuseErrno(int err) {
  // A missing file sets no reason and is passed over as kVanished.
  if (err == ENOENT) {
    file_.reset();
    return ScreenshotReadOutcome::kVanished;
  }
  return Refuse(FileError::FromErrno(err).what());
}

ScreenshotReadOutcome ScreenshotReader::Open(const std::string& path) {
  file_.reset();
  reason_.clear();
  identity_ = {};
  size_ = 0;
  window_ = 0;
  length_ = 0;
  given_ = 0;
  shrank_ = false;
  struct stat st {};
  // stat does not open the file, so a path that is a pipe or device at this moment is refused
  // unopened.
  if (::stat(path.c_str(), &st) != 0) return RefuseErrno(errno);
  if (std::string why = NotARegularFile(st.st_mode); !why.empty()) return Refuse(why);

  // O_NONBLOCK: should a pipe take the name between the check and the open, the open
  // returns at once instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return RefuseErrno(errno);
  file_.emplace(fd);
  // Checked again on the descriptor, as the name may have been replaced since stat; size and
  // identity come from this fstat.
  if (::fstat(fd, &st) != 0) return RefuseErrno(errno);
  if (std::string why = NotARegularFile(st.st_mode); !why.empty()) return Refuse(why);
  if (st.st_size < 0 || std::uint64_t(st.st_size) > kMaxPictureBytes) {
    return Refuse("File too large");
  }
  identity_ = IdentityOf(st);
  size_ = std::uint64_t(st.st_size);
  return ScreenshotReadOutcome::kRead;
}

void ScreenshotReader::Grow(std::size_t size) {
  if (size <= capacity_) return;
  // With nothing to keep, the old block is freed first so old and new are never both held;
  // otherwise the held head is copied across.
  if (length_ == 0) {  // nothing to keep: the old block goes before the new one comes
    buffer_.reset();
    capacity_ = 0;
  }
  // Not filled with zeros first: the reads write every byte that is used.
  auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  AdviseHugePages(bigger.get(), size);
  if (length_ > 0) std::memcpy(bigger.get(), buffer_.get(), length_);
  buffer_ = std::move(bigger);
  capacity_ = size;
}

std::size_t ScreenshotReader::ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  const ssize_t n = ReadFullyAt(file_->get(), out, size, offset);
  if (n < 0) ThrowLastFileError();
  // A short count only marks shrank_, which Finish turns into a refusal.
  if (std::size_t(n) < size) shrank_ = true;
  return std::size_t(n);
}

ScreenshotReadOutcome ScreenshotReader::ReadHead(std::size_t count) {
  if (!file_) return ScreenshotReadOutcome::kRefused;
  // Appends at file offset length_, valid only while the buffer starts at offset 0, so before
  // anything is handed out. Example: Size() 100 and count 4096 give want 100.
  const auto want = std::size_t(std::min<std::uint64_t>(size_, count));
  if (length_ >= want) return ScreenshotReadOutcome::kRead;
  Grow(want);
  try {
    length_ += ReadAt(length_, buffer_.get() + length_, want - length_);
  } catch (const FileError& e) {
    return Refuse(e.what());
  }
  if (length_ < want) return Refuse(WhileRead("shrank"));
  return ScreenshotReadOutcome::kRead;
}

ScreenshotReadOutcome ScreenshotReader::ReadWhole() {
  if (const ScreenshotReadOutcome head = ReadHead(std::size_t(size_));
      head != ScreenshotReadOutcome::kRead) {
    return head;
  }
  return Finish();
}

ScreenshotReadOutcome ScreenshotReader::Finish() {
  if (!file_) return ScreenshotReadOutcome::kRefused;
  if (shrank_) return Refuse(WhileRead("shrank"));
  // A byte beyond the size fstat gave: a file still growing.
  std::uint8_t probe;
  // A byte at the old size means the file grew after it was opened.
  const ssize_t n = ReadFullyAt(file_->get(), &probe, 1, size_);
  if (n < 0) return RefuseErrno(errno);
  if (n > 0) return Refuse(WhileRead("grew"));
  struct stat st {};
  if (::fstat(file_->get(), &st) != 0) return RefuseErrno(errno);
  // fstat on the same descriptor always sees the same device and inode, so only a changed size or
  // modification time fails the comparison.
  file_.reset();
  const FileIdentity read = IdentityOf(st);
  if (!SameIdentity(identity_, read)) return Refuse(WhileRead("changed"));
  identity_ = read;
  return ScreenshotReadOutcome::kRead;
}

std::size_t ScreenshotReader::FromBuffer(std::uint8_t* out, std::size_t size) {
  const std::size_t n = std::min(size, length_ - given_);
  if (n > 0) std::memcpy(out, buffer_.get() + given_, n);
  given_ += n;
  return n;
}

std::size_t ScreenshotReader::Read(std::uint8_t* out, std::size_t size) {
  std::size_t done = FromBuffer(out, size);
  while (done < size && file_) {
    const std::uint64_t at = Position();
    if (at >= size_) break;
    // Never past Size(): at 990 of 1000 with 100 wanted, want is 10.
    const auto want = std::size_t(std::min<std::uint64_t>(size - done, size_ - at));
    window_ = at;
    length_ = 0;
    given_ = 0;
    // Example: 100 bytes wanted fill a 256 KiB block from the file and take 100 of it; 1 MiB
    // wanted goes straight into out.
    if (want >= kDirectFrom) {
      const std::size_t got = ReadAt(at, out + done, want);
      window_ = at + got;
      done += got;
      if (got < want) break;
      continue;
    }
    Grow(kAheadBytes);
    const auto ahead = std::size_t(std::min<std::uint64_t>(kAheadBytes, size_ - at));
    length_ = ReadAt(at, buffer_.get(), ahead);
    if (length_ == 0) break;
    done += FromBuffer(out + done, size - done);
  }
  return done;
}

std::size_t ScreenshotReader::ReadPieces(std::span<const std::span<std::uint8_t>> pieces) {
  std::size_t total = 0;
  std::size_t i = 0;       // the piece being filled
  std::size_t offset = 0;  // bytes of it filled
  // Moves (i, offset) on by bytes, passing pieces that fill exactly: pieces of 10, 0 and 5 bytes
  // with advance(12) end at the third, offset 2.
  auto advance = [&](std::size_t bytes) {
    total += bytes;
    while (i < pieces.size() && bytes >= pieces[i].size() - offset) {
      bytes -= pieces[i].size() - offset;
      ++i;
      offset = 0;
    }
    offset += bytes;
  };
  while (i < pieces.size() && given_ < length_) {
    advance(FromBuffer(pieces[i].data() + offset, pieces[i].size() - offset));
  }
  // Then straight from the file into the pieces, as many as one call takes.
  std::vector<iovec> io;
  while (i < pieces.size() && file_) {
    advance(0);  // past empty pieces
    if (i == pieces.size()) break;
    const std::uint64_t at = Position();
    if (at >= size_) break;
    std::uint64_t left = size_ - at;
    io.clear();
    // One preadv takes at most IOV_MAX pieces and never reaches past Size(); the first piece
    // starts after what it already holds.
    for (std::size_t k = i; k < pieces.size() && io.size() < IOV_MAX && left > 0; ++k) {
      const std::size_t skip = k == i ? offset : 0;
      const auto length = std::size_t(std::min<std::uint64_t>(pieces[k].size() - skip, left));
      io.push_back({pieces[k].data() + skip, length});
      left -= length;
    }
    const ssize_t n = ::preadv(file_->get(), io.data(), int(io.size()), off_t(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastFileError();
    }
    if (n == 0) {
      // No byte at a position below Size(): the file shrank, which Finish will refuse.
      shrank_ = true;
      break;
    }
    window_ = at + std::uint64_t(n);
    length_ = 0;
    given_ = 0;
    advance(std::size_t(n));
  }
  return total;
}

std::size_t ScreenshotReader::Skip(std::size_t size) {
  // Skip reads nothing: it takes what the buffer has, then moves the window forward, at most to
  // Size(). Example: at 900 of 1000 with an empty buffer, Skip(500) moves to 1000 and returns 100.
  std::size_t done = std::min(size, length_ - given_);
  given_ += done;
  if (done < size) {
    const std::uint64_t at = Position();
    const std::uint64_t left = size_ - std::min(at, size_);
    const auto more = std::size_t(std::min<std::uint64_t>(size - done, left));
    window_ = at + more;
    length_ = 0;
    given_ = 0;
    done += more;
  }
  return done;
}

void ScreenshotReader::ReleaseBytesAbove(std::size_t kept) noexcept {
  if (capacity_ <= kept) return;
  window_ = Position();  // what was not handed out is read again from the file
  length_ = 0;
  given_ = 0;
  buffer_.reset();
  capacity_ = 0;
}

}  // namespace kestrello
