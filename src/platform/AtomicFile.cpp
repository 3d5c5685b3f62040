#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/FileError.h"

namespace kestrello {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowLastFileError();
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

}  // namespace

AtomicFile::AtomicFile(std::string target_path) : target_(std::move(target_path)) {
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) &&
      !S_ISDIR(existing.st_mode)) {
    // A device or a pipe is written in place; renaming over it would replace it.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd_ < 0) ThrowLastFileError();
    buffer_.reserve(kBufferSize);
    return;
  }
  std::string pattern = target_ + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkstemp(name.data());
  if (fd_ < 0) ThrowLastFileError();
  temp_.assign(name.data());
  // mkstemp makes the file 0600: keep the permissions of the file being replaced, or give
  // what a newly created file would get.
  struct stat st {};
  if (::stat(target_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    ::fchmod(fd_, st.st_mode & 07777);
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd_, 0666 & ~mask);
  }
  buffer_.reserve(kBufferSize);
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_ && !temp_.empty()) ::unlink(temp_.c_str());
}

void AtomicFile::Write(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  if (buffer_.size() + size <= kBufferSize) {
    buffer_.append(p, size);
    return;
  }
  Flush();
  if (size >= kBufferSize) {
    WriteAll(fd_, p, size);
  } else {
    buffer_.append(p, size);
  }
}

void AtomicFile::Flush() {
  if (buffer_.empty()) return;
  WriteAll(fd_, buffer_.data(), buffer_.size());
  buffer_.clear();
}

void AtomicFile::Commit(bool durable) {
  Flush();
  if (temp_.empty()) {  // written in place
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) ThrowLastFileError();
    committed_ = true;
    return;
  }
  if (durable && ::fsync(fd_) != 0) ThrowLastFileError();
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) ThrowLastFileError();
  if (::rename(temp_.c_str(), target_.c_str()) != 0) ThrowLastFileError();
  committed_ = true;
  if (!durable) return;
  // Make the rename itself durable; a folder that cannot be opened is no reason to fail.
  int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace kestrello
