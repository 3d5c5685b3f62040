// I/O failures of files, carrying the run time's code and its standard text.
#pragma once

#include <stdexcept>
#include <string>

namespace kestrello {

// Run-time I/O error codes that have a text of their own.
enum FileErrorCode : int {
  kFileNotFound = 2,
  kInvalidFilename = 3,
  kTooManyOpenFiles = 4,
  kFileAccessDenied = 5,
  kReadBeyondEnd = 100,
  kDiskFull = 101,
};

// "File not found", "Disk full", ... or "I/O error %d" for any other code; a negative code
// is an errno value the table does not map and gives the system's own text for it.
std::string FileErrorText(int code);

// Maps an errno value to the run time's I/O error code; one the table does not map gives
// its negated value.
int FileErrorCodeFromErrno(int err);

// Whether the error of `code` is the file system refusing a name: one too long for it
// ("File name too long") or one it cannot hold ("Invalid filename"). Another name may do.
bool IsRefusedNameCode(int code);

class FileError : public std::runtime_error {
 public:
  explicit FileError(int code);
  FileError(int code, const std::string& message);
  int Code() const noexcept { return code_; }

  // Builds the error for errno `err`, with the standard text of its code.
  static FileError FromErrno(int err);

 private:
  int code_;
};

// Throws FileError::FromErrno(errno).
[[noreturn]] void ThrowLastFileError();

}  // namespace kestrello
