#include "platform/FileError.h"

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

namespace kestrello {
namespace {

TEST(FileError, TextsOfTheRunTimeCodes) {
  const struct {
    int code;
    const char* text;
  } rows[] = {
      {2, "File not found"},     {3, "Invalid filename"},          {4, "Too many open files"},
      {5, "File access denied"}, {100, "Read beyond end of file"}, {101, "Disk full"},
      {32, "I/O error 32"},
  };
  for (const auto& row : rows) EXPECT_EQ(FileErrorText(row.code), row.text) << row.code;
}

TEST(FileError, ErrnoMapsToTheRunTimeCode) {
  const struct {
    int err;
    int code;
  } rows[] = {
      {ENOENT, 2}, {ENAMETOOLONG, 3}, {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},  {EROFS, 5},        {ENOSPC, 101}, {EDQUOT, 101},
  };
  for (const auto& row : rows) EXPECT_EQ(FileErrorCodeFromErrno(row.err), row.code) << row.err;
  EXPECT_STREQ(FileError::FromErrno(ENOSPC).what(), "Disk full");
  EXPECT_EQ(FileError::FromErrno(EACCES).Code(), 5);
}

}  // namespace
}  // namespace kestrello

namespace kestrello {
namespace {

// Values the table does not map read as the system's text, never as a run-time code.
TEST(FileError, UnmappedErrnoGivesTheSystemText) {
  // EIO is what a failing disk gives an fsync or a rename: "Input/output error".
  for (int err : {EINTR, ENETDOWN, EBUSY, ELOOP, EIO, EXDEV}) {
    const FileError e = FileError::FromErrno(err);
    EXPECT_EQ(std::string(e.what()), std::strerror(err)) << err;
    EXPECT_NE(e.Code(), kTooManyOpenFiles);
    EXPECT_NE(e.Code(), kReadBeyondEnd);
    EXPECT_EQ(FileErrorText(e.Code()), std::strerror(err));
  }
}

}  // namespace
}  // namespace kestrello
