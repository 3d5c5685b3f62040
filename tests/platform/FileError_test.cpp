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
      {ENOENT, 2}, {EINVAL, 3}, {EMFILE, 4},   {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},  {EROFS, 5},  {ENOSPC, 101}, {EDQUOT, 101},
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
  for (int err : {EINTR, ENETDOWN, EBUSY, ELOOP, EIO, EXDEV, ENAMETOOLONG}) {
    const FileError e = FileError::FromErrno(err);
    EXPECT_EQ(std::string(e.what()), std::strerror(err)) << err;
    EXPECT_NE(e.Code(), kTooManyOpenFiles);
    EXPECT_NE(e.Code(), kReadBeyondEnd);
    EXPECT_EQ(FileErrorText(e.Code()), std::strerror(err));
  }
}

// A name too long reads as the system says it, and still counts with the names a file
// system refuses, which cost only their own picture.
TEST(FileError, NamesTheFileSystemRefusesAreToldApart) {
  EXPECT_STREQ(FileError::FromErrno(ENAMETOOLONG).what(), "File name too long");
  const struct {
    int err;
    bool refused;
  } rows[] = {
      {ENAMETOOLONG, true}, {EINVAL, true},  {EILSEQ, true}, {ENOENT, false},
      {EACCES, false},      {ENOSPC, false}, {EIO, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(IsRefusedNameCode(FileErrorCodeFromErrno(row.err)), row.refused) << row.err;
  }
}

}  // namespace
}  // namespace kestrello
