// Reading a screenshot's bytes without ever blocking or trusting the name: only a regular
// file is opened, and what was read is remembered by its identity, so the pass deletes
// exactly the file it converted and nothing that took its place.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kestrello {

// Which file a path named at one moment: device, inode, size and modification time.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

FileIdentity IdentityOf(const struct stat& st);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);
// The identity of the file `path` names now (following links); false when there is none.
bool CurrentIdentity(const std::string& path, FileIdentity& out);

enum class ScreenshotReadOutcome {
  kRead,      // `bytes` and `identity` hold the file
  kVanished,  // gone before it was read (another pass took it): pass over it quietly
  kRefused,   // not readable as a screenshot; `reason` says why
};

struct ScreenshotBytes {
  std::vector<std::uint8_t> bytes;
  FileIdentity identity;
  std::string reason;
};

// The reason a short or changing file gets, for files that may still be being written.
inline constexpr const char* kStillBeingWrittenHint = " (it may still be being written)";

// Reads the whole file. Refuses, without opening it, anything that is not a regular file
// (a folder, a pipe, a device, a socket); opens without blocking and checks again on the
// open file; refuses files above kMaxPictureBytes and files that changed while they were
// read. Throws only what is no fault of the file (std::bad_alloc).
ScreenshotReadOutcome ReadScreenshotFile(const std::string& path, ScreenshotBytes& out);

}  // namespace kestrello
