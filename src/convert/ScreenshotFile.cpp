/*
 * Records which file a path names as device, inode, size and nanosecond modification time, and
 * compares two such records field by field, so any difference means another or an altered file.
 */
#include "convert/ScreenshotFile.h"

namespace kestrello {

FileIdentity IdentityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size &&
         a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
}

bool CurrentIdentity(const std::string& path, FileIdentity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  out = IdentityOf(st);
  return true;
}

}  // namespace kestrello
