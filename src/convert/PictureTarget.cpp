/*
 * Picks an output name for a converted picture. It tries the plain name, then "(2)" up to
 * "(9999)", and takes the first name that is free, is the source itself, is the recorded earlier
 * output, or already holds exactly the new bytes. Names written earlier in this pass and names
 * that are not regular files are passed over. Identity is tested by device and inode, so a link to
 * the source counts as the source.
 */
#include "convert/PictureTarget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/FileDescriptor.h"
#include "platform/ReadFully.h"

namespace kestrello {
namespace {

constexpr int kMaxNumber = 9999;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when the regular file `path` holds exactly `bytes`: the size first, then the bytes
// until the first that differs. A file that cannot be read counts as different.
bool HoldsExactly(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // O_NONBLOCK keeps opening a FIFO from blocking; S_ISREG then rejects it.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      std::uint64_t(st.st_size) != bytes.size()) {
    return false;
  }
  // The block is at most 64 KiB and smaller for a smaller picture; for an empty picture the loop
  // does not run.
  std::vector<std::uint8_t> block(std::min<std::size_t>(bytes.size(), std::size_t{1} << 16));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(block.size(), bytes.size() - done);
    if (ReadFully(file.get(), block.data(), want) != ssize_t(want)) return false;
    if (std::memcmp(block.data(), bytes.data() + done, want) != 0) return false;
    done += want;
  }
  std::uint8_t probe;  // and no more than that
  // One more read must hit end of file, which catches a file that grew after fstat.
  return ReadFully(file.get(), &probe, 1) == 0;
}

}  // namespace

std::string NumberedName(const std::string& path, int number) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot right after the last slash starts a hidden name rather than an extension, so "d/.png"
  // gives "d/.png (2)". A dot before the slash gives no extension either, so "a.b/shot" gives
  // "a.b/shot (2)".
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_extension ? path.substr(0, dot) : path;
  const std::string extension = has_extension ? path.substr(dot) : std::string();
  return stem + " (" + std::to_string(number) + ")" + extension;
}

PictureTarget ChoosePictureTarget(const std::string& path, const std::string& source,
                                  const std::vector<std::uint8_t>& picture,
                                  const std::set<std::string>& written,
                                  const EarlierPicture* earlier) {
  using Kind = PictureTarget::Kind;
  struct stat source_st {};
  const bool source_exists = ::stat(source.c_str(), &source_st) == 0;
  for (int number = 1; number <= kMaxNumber; ++number) {
    const std::string candidate = number == 1 ? path : NumberedName(path, number);
    struct stat st {};
    // Free; any other failure to look is left for the write to report.
    if (::lstat(candidate.c_str(), &st) != 0) return {candidate, Kind::kNew};
    const bool resolves = ::stat(candidate.c_str(), &st) == 0;
    if (resolves && source_exists && SameFile(st, source_st)) return {candidate, Kind::kSelf};
    // A name written earlier in this pass is never taken again, even when it holds the same bytes,
    // so two identical screenshots each keep their own file.
    if (written.count(candidate) != 0) continue;
    if (!resolves || !S_ISREG(st.st_mode)) continue;
    if (earlier != nullptr && earlier->path == candidate &&
        SameIdentity(IdentityOf(st), earlier->file)) {
      return {candidate, Kind::kEarlier};
    }
    if (HoldsExactly(candidate, picture)) return {candidate, Kind::kSameBytes};
  }
  throw std::runtime_error("no free name for the picture up to (" + std::to_string(kMaxNumber) +
                           ")");
}

}  // namespace kestrello
