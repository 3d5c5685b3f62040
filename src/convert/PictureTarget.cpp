#include "convert/PictureTarget.h"

#include <cstdlib>
#include <stdexcept>

namespace kestrello {
namespace {

constexpr int kMaxNumber = 9999;

bool SameTime(const timespec& picture, const timespec& shot) {
  if (picture.tv_sec == shot.tv_sec && picture.tv_nsec == shot.tv_nsec) return true;
  if (picture.tv_nsec != 0) return false;  // a file system with fine times: exact only
  const long long difference = static_cast<long long>(picture.tv_sec) - shot.tv_sec;
  return std::llabs(difference) <= 2;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string NumberedName(const std::string& path, int number) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  const bool has_extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  const std::string stem = has_extension ? path.substr(0, dot) : path;
  const std::string extension = has_extension ? path.substr(dot) : std::string();
  return stem + " (" + std::to_string(number) + ")" + extension;
}

PictureTarget ChoosePictureTarget(const std::string& path, const std::string& source,
                                  const FileIdentity& shot, const std::set<std::string>& written) {
  struct stat source_st {};
  const bool source_exists = ::stat(source.c_str(), &source_st) == 0;
  for (int number = 1; number <= kMaxNumber; ++number) {
    const std::string candidate = number == 1 ? path : NumberedName(path, number);
    struct stat st {};
    // Free; any other failure to look is left for the write to report.
    if (::lstat(candidate.c_str(), &st) != 0) return {candidate, false};
    const bool resolves = ::stat(candidate.c_str(), &st) == 0;
    if (resolves && source_exists && SameFile(st, source_st)) return {candidate, true};
    if (written.count(candidate) != 0) continue;
    if (resolves && S_ISREG(st.st_mode) && SameTime(st.st_mtim, shot.modified)) {
      return {candidate, true};
    }
  }
  throw std::runtime_error("no free name for the picture up to (" + std::to_string(kMaxNumber) +
                           ")");
}

}  // namespace kestrello
