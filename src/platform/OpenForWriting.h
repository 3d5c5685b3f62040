// Which files some process still holds open for writing, found in a /proc tree: a file a
// program is filling is left alone until it lets go of it.
#pragma once

#include <sys/types.h>

#include <compare>
#include <string>
#include <vector>

namespace kestrello {

// A file by its device and inode, whatever names lead to it.
struct FileKey {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileKey&) const = default;
};

// Of `files`, those that a process under `proc_root` holds open for writing (a descriptor
// opened write-only or read-write, as /proc/PID/fdinfo/N's flags say), in `files`' order.
// One look over every descriptor of every process whose descriptors can be read: all of
// the user's own (every process's for root); another user's stay unseen. A root that
// cannot be read finds nothing. Never throws but std::bad_alloc.
std::vector<FileKey> FilesOpenForWriting(const std::string& proc_root,
                                         const std::vector<FileKey>& files);

}  // namespace kestrello
