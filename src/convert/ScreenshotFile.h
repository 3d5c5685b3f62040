// Which file a screenshot's path named when it was read, so the pass deletes exactly the
// file it converted and nothing that took its place (the reading: ScreenshotReader).
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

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

// What reading a screenshot came to (see ScreenshotReader).
enum class ScreenshotReadOutcome {
  kRead,      // read as it was opened
  kVanished,  // gone before it was read (another pass took it): pass over it quietly
  kRefused,   // not readable as a screenshot; `reason` says why
};

// The reason a short or changing file gets, for files that may still be being written.
inline constexpr const char* kStillBeingWrittenHint = " (it may still be being written)";

}  // namespace kestrello
