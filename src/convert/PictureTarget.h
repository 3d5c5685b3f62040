// Where a converted picture goes without replacing another one of the same name: games
// number their screenshots afresh each session, and "shot.BMP" and "shot.bmp" are two files.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "convert/ScreenshotFile.h"

namespace kestrello {

struct PictureTarget {
  enum class Kind {
    kNew,        // nothing had the name
    kSelf,       // the screenshot itself, converted in place
    kEarlier,    // the screenshot's own earlier picture, as the ledger recorded it
    kSameBytes,  // a file holding exactly this picture already
  };
  std::string path;
  Kind kind = Kind::kNew;
  bool Replaces() const { return kind != Kind::kNew; }
};

// A screenshot's earlier picture as the ledger recorded it: where it was written, and the
// file it was then.
struct EarlierPicture {
  std::string path;
  FileIdentity file;
};

// The path the picture whose file holds `picture` is written to. `path` is its own name;
// it is taken when nothing has that name, when that name is the screenshot itself (a
// same-format pass in place), or when it is a regular file that this pass has not written
// (`written`) holding exactly `picture`'s bytes: the earlier conversion of this same
// screenshot, which a rerun with the screenshot kept meets again. Otherwise the first
// "<name> (2).<ext>", "(3)", ... that passes the same test. File times alone are no test:
// file systems keep them to 1 ns, 100 ns, 1 s or 2 s, and two screenshots can share a
// second. `earlier`, where given, is the screenshot's own earlier picture: while that
// file is still exactly as recorded (the same file, size and time) it is replaced too,
// whatever it holds; a picture the user edited or put in its place never is.
PictureTarget ChoosePictureTarget(const std::string& path, const std::string& source,
                                  const std::vector<std::uint8_t>& picture,
                                  const std::set<std::string>& written,
                                  const EarlierPicture* earlier = nullptr);

// "shot (2).png" for ("shot.png", 2).
std::string NumberedName(const std::string& path, int number);

}  // namespace kestrello
