#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

namespace kestrello {

std::string FileErrorText(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kInvalidFilename: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kFileAccessDenied: return "File access denied";
    case kReadBeyondEnd: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    default: break;
  }
  if (code < 0) {
    // An errno value the table does not map: the system's own text.
    char buffer[256];
    return ::strerror_r(-code, buffer, sizeof buffer);
  }
  return "I/O error " + std::to_string(code);
}

int FileErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    // ENAMETOOLONG stays the system's "File name too long": "Invalid filename" would send
    // the user looking for a character that is not there.
    case EINVAL:
    case EILSEQ: return kInvalidFilename;
    case EMFILE:
    case ENFILE: return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY: return kFileAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    // Kept apart from the run-time codes, which would misread them (EINTR is 4,
    // "Too many open files"; ENETDOWN is 100, "Read beyond end of file"), and named as the
    // system names them: a failing disk's EIO reads "Input/output error".
    default: return -err;
  }
}

bool IsRefusedNameCode(int code) { return code == kInvalidFilename || code == -ENAMETOOLONG; }

FileError::FileError(int code) : FileError(code, FileErrorText(code)) {}

FileError::FileError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

FileError FileError::FromErrno(int err) { return FileError(FileErrorCodeFromErrno(err)); }

void ThrowLastFileError() { throw FileError::FromErrno(errno); }

}  // namespace kestrello
