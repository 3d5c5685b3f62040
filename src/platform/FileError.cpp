#include "platform/FileError.h"

#include <cerrno>

namespace kestrello {

std::string FileErrorText(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kInvalidFilename: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kFileAccessDenied: return "File access denied";
    case kReadBeyondEnd: return "Read beyond end of file";
    case kDiskFull: return "Disk full";
    default: return "I/O error " + std::to_string(code);
  }
}

int FileErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR: return kFileNotFound;
    case ENAMETOOLONG:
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
    case EIO: return 31;  // the system's "general failure"; 5 would read as access denied
    default: return err;  // other codes keep their number: "I/O error <errno>"
  }
}

FileError::FileError(int code) : FileError(code, FileErrorText(code)) {}

FileError::FileError(int code, const std::string& message)
    : std::runtime_error(message), code_(code) {}

FileError FileError::FromErrno(int err) { return FileError(FileErrorCodeFromErrno(err)); }

void ThrowLastFileError() { throw FileError::FromErrno(errno); }

}  // namespace kestrello
