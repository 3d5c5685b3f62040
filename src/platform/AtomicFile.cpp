#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/FileError.h"
#include "platform/WriteFully.h"

namespace kestrello {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr std::string_view kTemporaryMark = ".kestrello-";
constexpr std::size_t kRandomLength = 6;  // mkstemp's XXXXXX
constexpr int kMaxLinkHops = 40;          // as the kernel allows before ELOOP
// A cut name keeps an extension up to this long, so its leftover still shows its kind.
constexpr std::size_t kKeptExtension = 16;

// What mkstemp puts in place of XXXXXX: ASCII letters and digits.
bool IsRandomPart(std::string_view text) {
  if (text.size() != kRandomLength) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary name's part taken from the target's name: the whole name when it fits
// the folder's limit on names, else as much of its start as does and its extension, never
// cut inside a UTF-8 character. So the temporary name fits whenever the target's does.
std::string TemporaryNamePart(const std::string& folder, const std::string& name) {
  long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (name_max <= 0) name_max = NAME_MAX;
  const std::size_t added = 1 + kTemporaryMark.size() + kRandomLength;  // ".", mark, XXXXXX
  const std::size_t room =
      std::size_t(name_max) > added ? std::size_t(name_max) - added : std::size_t{1};
  if (name.size() <= room) return name;
  std::string extension;
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kKeptExtension &&
      name.size() - dot < room) {
    extension = name.substr(dot);
  }
  std::size_t cut = room - extension.size();
  while (cut > 1 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return name.substr(0, cut) + extension;
}

// Follows symbolic links to the file they finally name, which need not exist yet.
std::string FinalTarget(const std::string& path) {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> link(st.st_size > 0 ? std::size_t(st.st_size) + 1 : 4096);
    for (;;) {
      const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
      if (n < 0) ThrowLastFileError();
      if (std::size_t(n) < link.size()) {
        link.resize(std::size_t(n));
        break;
      }
      link.resize(link.size() * 2);  // the link changed since lstat
    }
    std::string next(link.begin(), link.end());
    if (next.empty()) throw FileError::FromErrno(ENOENT);
    current = next.front() == '/' ? next : FolderOf(current) + "/" + next;
  }
  throw FileError::FromErrno(ELOOP);
}

}  // namespace

AtomicFile::AtomicFile(const std::string& target_path) : final_(FinalTarget(target_path)) {
  struct stat existing {};
  const bool exists = ::stat(final_.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode) && !S_ISDIR(existing.st_mode)) {
    // A device or a pipe is written in place; renaming over it would replace it. A pipe
    // without a reader refuses at once (ENXIO) instead of blocking the open.
    fd_ = ::open(final_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd_ < 0) ThrowLastFileError();
    const int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    buffer_.reserve(kBufferSize);
    return;
  }
  const std::string folder = FolderOf(final_);
  std::string pattern = folder + "/." + TemporaryNamePart(folder, NameOf(final_)) +
                        std::string(kTemporaryMark) + std::string(kRandomLength, 'X');
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) ThrowLastFileError();
  temp_.assign(name.data());
  // mkstemp makes the file 0600: keep the permissions of the file being replaced, or give
  // what a newly created file would get.
  if (exists && S_ISREG(existing.st_mode)) {
    ::fchmod(fd_, existing.st_mode & 07777);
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
    if (!WriteFully(fd_, p, size)) ThrowLastFileError();
  } else {
    buffer_.append(p, size);
  }
}

void AtomicFile::Flush() {
  if (buffer_.empty()) return;
  if (!WriteFully(fd_, buffer_.data(), buffer_.size())) ThrowLastFileError();
  buffer_.clear();
}

void AtomicFile::SetModificationTime(const timespec& modified) {
  modified_ = modified;
  set_time_ = true;
}

void AtomicFile::Commit(bool durable) {
  Flush();
  if (set_time_ && !temp_.empty()) {
    const timespec times[2] = {{0, UTIME_OMIT}, modified_};
    // A file system that refuses the time still gets the file.
    ::futimens(fd_, times);
  }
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
  if (::rename(temp_.c_str(), final_.c_str()) != 0) ThrowLastFileError();
  committed_ = true;
  if (!durable) return;
  // Make the rename itself durable; a folder that cannot be opened is no reason to fail.
  int dir = ::open(FolderOf(final_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::optional<std::string_view> AtomicTemporaryTarget(std::string_view name) {
  const std::size_t tail = kTemporaryMark.size() + kRandomLength;
  // At least one character of the replaced file's name between the dot and the mark.
  if (name.size() < 2 + tail || name.front() != '.') return std::nullopt;
  const std::size_t mark = name.size() - tail;
  if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark ||
      !IsRandomPart(name.substr(mark + kTemporaryMark.size()))) {
    return std::nullopt;
  }
  return name.substr(1, mark - 1);
}

bool IsAtomicTemporaryName(std::string_view name) {
  return AtomicTemporaryTarget(name).has_value();
}

int RemoveStaleTemporaries(const std::string& folder,
                           const std::function<bool(std::string_view target)>& ours,
                           std::chrono::seconds older_than, std::time_t now) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  const uid_t me = ::geteuid();
  int removed = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::optional<std::string_view> target = AtomicTemporaryTarget(e->d_name);
    if (!target || !ours(*target)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode) || st.st_uid != me) {
      continue;
    }
    // The change time, not the modification time: a writer stamps the screenshot's old
    // time on its file before the rename, and the change time moves with every write and
    // every stamp. It is never earlier than the file's birth.
    if (now - st.st_ctim.tv_sec < older_than.count()) continue;
    if (::unlinkat(::dirfd(dir.get()), e->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace kestrello
