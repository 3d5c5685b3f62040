// A KeyValues tree as text a test compares at a glance: one line per entry, path/key=value,
// and path/key{ where a block opens.
#pragma once

#include <string>

#include "games/KeyValues.h"

namespace kestrello {

inline void FlattenKeyValues(const KeyValues& node, const std::string& path, std::string& out) {
  for (const KeyValues& child : node.children) {
    if (child.is_block) {
      out += path + child.key + "{\n";
      FlattenKeyValues(child, path + child.key + "/", out);
    } else {
      out += path + child.key + "=" + child.value + "\n";
    }
  }
}

inline std::string FlatKeyValues(const KeyValues& root) {
  std::string out;
  FlattenKeyValues(root, "", out);
  return out;
}

}  // namespace kestrello
