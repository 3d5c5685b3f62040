// Reading a screenshot in parts, without ever blocking or trusting the name: its first
// bytes to learn what decoding it will take, then the rest, whole into memory or straight
// into a decoder as a ByteSource. Only a regular file is opened, a file that changes while
// it is read is refused, and what was read is remembered by its identity, so the pass
// deletes exactly the file it converted and nothing that took its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "convert/ScreenshotFile.h"
#include "picture/ByteSource.h"
#include "platform/FileDescriptor.h"

namespace kestrello {

// One per worker, reused from file to file. Read, ReadPieces and Skip give the open file
// from its first byte on: what Bytes() holds of it, then the rest straight from the file,
// never past the size it had when it was opened. They throw FileError on a read error.
class ScreenshotReader final : public ByteSource {
 public:
  ScreenshotReader() = default;
  ScreenshotReader(const ScreenshotReader&) = delete;
  ScreenshotReader& operator=(const ScreenshotReader&) = delete;

  // Opens the screenshot, forgetting the one before. Refuses, without opening it,
  // anything that is not a regular file (a folder, a pipe, a device, a socket); opens
  // without blocking and checks again on the open file; refuses files above
  // kMaxPictureBytes.
  ScreenshotReadOutcome Open(const std::string& path);
  // The file's size when it was opened.
  std::uint64_t Size() const noexcept { return size_; }
  // Reads the file's first min(Size(), count) bytes into Bytes(), before anything is
  // handed out; kRefused with Reason() when they cannot be read. Throws only what is no
  // fault of the file (std::bad_alloc), as do ReadWhole and Finish.
  ScreenshotReadOutcome ReadHead(std::size_t count);
  // Reads the whole file into Bytes(), then Finish()es.
  ScreenshotReadOutcome ReadWhole();
  // Ends the reading and closes the file. kRead when the file stayed the one that was
  // opened while it was read (no byte beyond its size, the same identity); kRefused with
  // the reason ("it changed while it was read (it may still be being written)") otherwise.
  ScreenshotReadOutcome Finish();

  std::size_t Read(std::uint8_t* out, std::size_t size) override;
  std::size_t ReadPieces(std::span<const std::span<std::uint8_t>> pieces) override;
  std::size_t Skip(std::size_t size) override;

  // The file's bytes read into memory: its head, or all of it after ReadWhole.
  std::span<const std::uint8_t> Bytes() const noexcept { return {buffer_.get(), length_}; }
  // Gives the memory of Bytes() back when it is larger than `kept` bytes (Bytes() is then
  // empty); a smaller buffer stays for the next file, so that usual screenshots cost no
  // fresh pages.
  void ReleaseBytesAbove(std::size_t kept) noexcept;
  // The file as it was opened; after Finish, as it was read.
  const FileIdentity& Identity() const noexcept { return identity_; }
  const std::string& Reason() const noexcept { return reason_; }

 private:
  ScreenshotReadOutcome Refuse(std::string reason);
  ScreenshotReadOutcome RefuseErrno(int err);
  // Room for `size` bytes in the buffer, keeping what it holds.
  void Grow(std::size_t size);
  // Reads up to `size` bytes at `offset` of the file, fewer only at its end (then the
  // file shrank). Throws FileError.
  std::size_t ReadAt(std::uint64_t offset, std::uint8_t* out, std::size_t size);
  // Hands out what the buffer holds and has not handed out yet.
  std::size_t FromBuffer(std::uint8_t* out, std::size_t size);
  std::uint64_t Position() const noexcept { return window_ + given_; }

  std::optional<FileDescriptor> file_;
  FileIdentity identity_;
  std::string reason_;
  std::uint64_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::uint64_t window_ = 0;  // the file offset of the buffer's first byte
  std::size_t length_ = 0;    // bytes of the file the buffer holds
  std::size_t given_ = 0;     // of those, handed out by Read
  bool shrank_ = false;       // a read found the end before Size()
};

}  // namespace kestrello
