// Where a converted picture goes without replacing another one of the same name: games
// number their screenshots afresh each session, and "shot.BMP" and "shot.bmp" are two files.
#pragma once

#include <set>
#include <string>

#include "convert/ScreenshotFile.h"

namespace kestrello {

struct PictureTarget {
  std::string path;
  bool replaces = false;  // an existing file is replaced (the same picture converted again)
};

// The path the picture is written to. `path` is its own name; it is taken when nothing
// has that name, when that name is the screenshot itself (a same-format pass in place),
// or when it is a regular file that this pass has not written (`written`) whose
// modification time is the screenshot's (`shot`): every picture gets its screenshot's
// time, so that is an earlier conversion of this same screenshot. Otherwise the first
// "<name> (2).<ext>", "(3)", ... that passes the same test. Where the file system keeps
// only whole seconds (the file's time has no fraction), times within 2 seconds match.
PictureTarget ChoosePictureTarget(const std::string& path, const std::string& source,
                                  const FileIdentity& shot, const std::set<std::string>& written);

// "shot (2).png" for ("shot.png", 2).
std::string NumberedName(const std::string& path, int number);

}  // namespace kestrello
