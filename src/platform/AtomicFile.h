// Replaces a file safely: bytes go to a temporary file in the same folder, which is flushed
// to disk and renamed over the target only on Commit(). Until then, and on any failure,
// the previous file stays whole and the temporary file is removed. A target that exists
// and is neither a regular file nor a folder (a device, a pipe) is written in place.
#pragma once

#include <string>

#include "platform/ByteSink.h"

namespace kestrello {

class AtomicFile : public ByteSink {
 public:
  // Creates the temporary file; throws FileError (e.g. "File access denied").
  explicit AtomicFile(std::string target_path);
  ~AtomicFile() override;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  void Write(const void* data, std::size_t size) override;
  // Flushes and renames over the target; `durable` first forces the bytes to the disk
  // (fsync), for a file whose loss a crash must not cause. Throws FileError; the target is
  // then untouched.
  void Commit(bool durable = true);

  const std::string& TargetPath() const { return target_; }
  const std::string& TempPath() const { return temp_; }

 private:
  void Flush();

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  bool committed_ = false;
  std::string buffer_;
};

}  // namespace kestrello
