#include "platform/RegularFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

// Up to the cap a file is read whole; one byte more and it is refused as too large,
// whatever the rest would hold. A missing file is none; anything else that cannot be read
// is an error.
TEST(ReadRegularFile, WholeUpToItsCapAndRefusedPastIt) {
  TempDir temp;
  const std::string dir = temp.Path();
  std::ofstream(dir + "/at-cap", std::ios::binary) << std::string(100, 'a');
  std::ofstream(dir + "/past-cap", std::ios::binary) << std::string(101, 'b');
  std::ofstream(dir + "/empty", std::ios::binary) << "";
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);

  EXPECT_EQ(ReadRegularFile(dir + "/at-cap", 100), std::string(100, 'a'));
  EXPECT_EQ(ReadRegularFile(dir + "/empty", 100), "");
  EXPECT_EQ(ReadRegularFile(dir + "/missing", 100), std::nullopt);
  try {
    ReadRegularFile(dir + "/past-cap", 100);
    ADD_FAILURE() << "read";
  } catch (const FileTooLarge& e) {
    EXPECT_EQ(e.MaxBytes(), 100u);
    EXPECT_EQ(e.Code(), -EFBIG);
  }
  try {
    ReadRegularFile(dir + "/fifo", 100);  // never a hang
    ADD_FAILURE() << "read";
  } catch (const FileTooLarge&) {
    ADD_FAILURE() << "taken for too large";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), dir + "/fifo is a FIFO, not a regular file");
  }
  // A file where a folder of the path should be: not a file that is simply missing.
  EXPECT_THROW(ReadRegularFile(dir + "/at-cap/x", 100), FileError);
}

}  // namespace
}  // namespace kestrello
