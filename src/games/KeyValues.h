// A reader for Steam's text KeyValues files (libraryfolders.vdf, appmanifest_<id>.acf):
// quoted or bare keys and values, nested blocks, // comments and platform conditions.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kestrello {

struct KeyValues {
  std::string key;
  std::string value;                // a key with a value
  std::vector<KeyValues> children;  // a key with a block
  bool is_block = false;

  // The first child of that key that is a block, ignoring ASCII letter case; nullptr if none.
  const KeyValues* FindBlock(std::string_view child_key) const;
  // The value of the first child of that key that holds one; nullptr if none.
  const std::string* FindValue(std::string_view child_key) const;
};

// Text that is not KeyValues; the message starts with the line ("line 12: ...").
class KeyValuesError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// How deep blocks may nest; Steam's files use three or four levels.
inline constexpr int kKeyValuesMaxDepth = 64;

// The file's top-level keys as the children of an unnamed block. Escapes \\ \" \n \t are
// read in quoted text; an entry whose condition holds only on another system ([$WIN32],
// [$OSX], [!$LINUX]) is left out. Throws KeyValuesError for a quoted text or a block left
// open (a file cut short), a '}' that closes nothing, a key without a value, and blocks
// nested deeper than kKeyValuesMaxDepth.
KeyValues ReadKeyValues(std::string_view text);

// Whether a condition such as "$WIN32", "!$X360" or "$LINUX||$OSX" (without its brackets)
// holds on this system: $LINUX and $POSIX do, every other name does not.
bool KeyValuesConditionHolds(std::string_view condition);

}  // namespace kestrello
