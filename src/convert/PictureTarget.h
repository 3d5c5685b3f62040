// Where a converted picture goes without replacing another one of the same name: games
// number their screenshots afresh each session, and "shot.BMP" and "shot.bmp" are two files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace kestrello {

struct PictureTarget {
  std::string path;
  bool replaces = false;  // an existing file is replaced (the same picture converted again)
};

// The path the picture whose file holds `picture` is written to. `path` is its own name;
// it is taken when nothing has that name, when that name is the screenshot itself (a
// same-format pass in place), or when it is a regular file that this pass has not written
// (`written`) holding exactly `picture`'s bytes: the earlier conversion of this same
// screenshot, which a rerun with the screenshot kept meets again. Otherwise the first
// "<name> (2).<ext>", "(3)", ... that passes the same test. File times are no test: file
// systems keep them to 1 ns, 100 ns, 1 s or 2 s, and two screenshots can share a second.
PictureTarget ChoosePictureTarget(const std::string& path, const std::string& source,
                                  const std::vector<std::uint8_t>& picture,
                                  const std::set<std::string>& written);

// "shot (2).png" for ("shot.png", 2).
std::string NumberedName(const std::string& path, int number);

}  // namespace kestrello
