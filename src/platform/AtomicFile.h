// Replaces a file safely: bytes go to a hidden temporary file in the same folder
// (".<name>.kestrello-XXXXXX", so a crash's leftover shows whose it is; <name> is cut short
// before its extension where the whole would pass the folder's limit on names), which is
// flushed to disk and renamed over the target only on Commit(). Until then, and on any
// failure, the previous file stays whole and the temporary file is removed. A target that
// is a symbolic link is written through: the link stays and its final target is replaced.
// A target that exists and is neither a regular file nor a folder (a device, a pipe) is
// written in place, without ever blocking on a pipe that has no reader.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ByteSink.h"

namespace kestrello {

class AtomicFile : public ByteSink {
 public:
  // Creates the temporary file; throws FileError (e.g. "File access denied").
  explicit AtomicFile(const std::string& target_path);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t size) override;
  // The modification time the file gets at Commit(), before it takes the target's name,
  // so it never shows under that name with another time.
  void SetModificationTime(const timespec& modified);
  // Flushes and renames over the target; `durable` first forces the bytes to the disk
  // (fsync), for a file whose loss a crash must not cause. Throws FileError; the target is
  // then untouched.
  void Commit(bool durable = true);

  // False when the target is a device or a pipe written in place.
  bool ReplacesRegularFile() const { return !temp_.empty(); }

 private:
  void Flush();

  std::string final_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  bool set_time_ = false;
  timespec modified_{};
  std::string buffer_;
};

// The target's name (perhaps cut short) that `name` is an AtomicFile temporary file of:
// "a.png" for ".a.png.kestrello-x8Kq2Z", six letters or digits after the mark as mkstemp
// makes them. nullopt for every other name, which is not ours whatever it resembles.
std::optional<std::string_view> AtomicTemporaryTarget(std::string_view name);

bool IsAtomicTemporaryName(std::string_view name);

// Removes the AtomicFile temporary files of `folder` (regular files of this user only)
// whose target's name `ours` accepts and whose last change (the inode's change time,
// which the time a writer stamps on its file does not set back) is older than
// `older_than`: leftovers of a writer of ours that was killed. Newer ones may belong to a
// save in progress, and another user's are theirs: both stay. Best effort: a folder or
// file that cannot be read or removed is left as it is. Returns how many were removed.
// `now` is the wall clock's time.
int RemoveStaleTemporaries(const std::string& folder,
                           const std::function<bool(std::string_view target)>& ours,
                           std::chrono::seconds older_than, std::time_t now = std::time(nullptr));

}  // namespace kestrello
