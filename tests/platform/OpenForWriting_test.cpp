/*
 * Tests FilesOpenForWriting, which takes a /proc-like root and a list of device and inode keys and
 * returns the keys of files that some process holds open with write access. The first test forks
 * children that hold real files open and reads the real /proc. The second builds a fake tree of fd
 * links and fdinfo texts, so each flag case and each odd entry can be set up.
 */
#include "platform/OpenForWriting.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace kestrello {
namespace {

namespace fs = std::filesystem;

// EXPECT is used rather than ASSERT because an ASSERT cannot sit in a function that returns a
// value.
FileKey KeyOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

class OpenForWritingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    for (const char* name : {"a.bmp", "b.bmp", "c.bmp"}) std::ofstream(dir_ / name) << "x";
  }
  // Children still held when a check fails are killed and reaped here.
  void TearDown() override {
    for (pid_t child : children_) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // A process that opens `path` with `flags` and holds it until it is killed; returns
  // once the file is open.
  void Hold(const std::string& path, int flags) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
      const char ok = fd >= 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    // The child sends 'y' or 'n'. Because the parent's copy of the write end is closed, a child
    // that dies first makes the read return 0 and the assert fail instead of hanging.
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(ok, 'y');
    children_.push_back(child);
  }

  TempDir temp_;
  fs::path dir_;
  std::vector<pid_t> children_;
};

TEST_F(OpenForWritingTest, FindsTheFilesAProcessHoldsForWriting) {
  const std::vector<FileKey> all{KeyOf(Path("a.bmp")), KeyOf(Path("b.bmp")), KeyOf(Path("c.bmp"))};
  EXPECT_TRUE(FilesOpenForWriting("/proc", all).empty());

  Hold(Path("a.bmp"), O_RDONLY);  // a reader is no writer
  Hold(Path("b.bmp"), O_WRONLY);
  Hold(Path("c.bmp"), O_RDWR | O_APPEND);
  EXPECT_EQ(FilesOpenForWriting("/proc", all), (std::vector<FileKey>{all[1], all[2]}));

  // Under another name, too: the file is known by device and inode.
  fs::create_hard_link(Path("b.bmp"), Path("other name.bmp"));
  EXPECT_EQ(FilesOpenForWriting("/proc", {KeyOf(Path("other name.bmp"))}),
            std::vector<FileKey>{all[1]});

  // Ending the holders closes their descriptors, and clearing the list keeps TearDown from killing
  // them a second time.
  for (pid_t child : children_) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  children_.clear();
  EXPECT_TRUE(FilesOpenForWriting("/proc", all).empty());
}

// A /proc look-alike: descriptor links to the files and their fdinfo texts.
TEST_F(OpenForWritingTest, ReadsTheFlagsOfEachDescriptor) {
  const fs::path proc = dir_ / "proc";
  auto descriptor = [&](int pid, int fd, const std::string& target, const std::string& info) {
    fs::create_directories(proc / std::to_string(pid) / "fd");
    fs::create_directories(proc / std::to_string(pid) / "fdinfo");
    fs::create_symlink(target, proc / std::to_string(pid) / "fd" / std::to_string(fd));
    if (!info.empty()) {
      std::ofstream(proc / std::to_string(pid) / "fdinfo" / std::to_string(fd)) << info;
    }
  };
  // Flags are octal and their low two bits give the access mode. 0100000 ends in 0, read only,
  // while 02100001 ends in 1, write only, so only b.bmp counts. /dev/null is open read-write but
  // matches no key.
  descriptor(10, 3, Path("a.bmp"), "pos:\t0\nflags:\t0100000\nmnt_id:\t21\n");  // read only
  descriptor(11, 4, Path("a.bmp"), "");                                         // gone since
  descriptor(12, 0, "/dev/null", "pos:\t0\nflags:\t02\nmnt_id:\t21\n");
  descriptor(12, 7, Path("b.bmp"), "pos:\t512\nflags:\t02100001\nmnt_id:\t21\n");
  descriptor(13, 5, Path("c.bmp"), "pos:\t0\nflags:\t\n");  // unreadable flags
  fs::create_directories(proc / "self");                    // not a process folder
  const std::vector<FileKey> all{KeyOf(Path("a.bmp")), KeyOf(Path("b.bmp")), KeyOf(Path("c.bmp"))};
  EXPECT_EQ(FilesOpenForWriting(proc.string(), all), std::vector<FileKey>{all[1]});
  // A missing root or an empty key list gives an empty result, not an error.
  EXPECT_TRUE(FilesOpenForWriting((dir_ / "missing").string(), all).empty());
  EXPECT_TRUE(FilesOpenForWriting(proc.string(), {}).empty());
}

}  // namespace
}  // namespace kestrello
