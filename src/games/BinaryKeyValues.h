// A reader for Steam's binary KeyValues files (userdata/<user>/config/shortcuts.vdf): the
// same tree the text reader gives, so the two kinds of file are looked into alike.
#pragma once

#include <string_view>

#include "games/KeyValues.h"

namespace kestrello {

// The entries of the data's top-level node as the children of an unnamed block.
//
// Each entry is a type byte, a NUL-terminated key and a value:
//   0x00  a nested node, up to its end byte 0x08
//   0x01  a NUL-terminated text, its bytes as they are
//   0x02  a 32-bit little-endian int, as its signed decimal text ("-5")
//   0x03  a 32-bit little-endian float, as its shortest decimal text ("0.25")
//   0x06  a colour, four bytes r g b a, as "r g b a" ("255 128 0 255")
//   0x07  a 64-bit little-endian unsigned int, as its decimal text
//   0x08  the end of the node
// Refused: 0x04 (a pointer, which means nothing outside the program that held it, and
// whose size was that program's) and 0x05 (a wide string: Steam writes none and no layout
// is agreed), as every other type byte.
//
// The top level ends with its own 0x08 as Steam writes it; bytes after it are not read,
// and empty data is an empty tree. Throws KeyValuesError whose message starts with the
// offset of the fault ("byte 57: ...") for data cut short anywhere (inside a key, a text,
// a number or before a node's end byte), a refused or unknown type, and nodes nested
// deeper than kKeyValuesMaxDepth.
KeyValues ReadBinaryKeyValues(std::string_view bytes);

}  // namespace kestrello
