// Any bytes as Steam's shortcuts.vdf: read or refused, and every shortcut taken from it has
// a screenshot folder's number and a name that makes one safe folder name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "games/BinaryKeyValues.h"
#include "games/GameFolderName.h"
#include "games/SteamTitles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kestrello::KeyValues root;
  try {
    root = kestrello::ReadBinaryKeyValues(bytes);
  } catch (const kestrello::KeyValuesError&) {
    return 0;
  }
  try {
    for (const kestrello::SteamShortcut& shortcut : kestrello::ReadSteamShortcuts(root)) {
      const std::string& id = shortcut.app_id;
      if (id.empty() || id.size() > 10 || id.find_first_not_of("0123456789") != std::string::npos ||
          std::stoull(id) > 0xFFFFFFFFull || shortcut.name.empty()) {
        std::abort();
      }
      const std::string folder = kestrello::GameFolderName(shortcut.name);
      if (folder.size() > kestrello::kFolderNameMaxBytes || folder.find('/') != std::string::npos ||
          (!folder.empty() && folder.front() == '.')) {
        std::abort();
      }
    }
  } catch (const kestrello::KeyValuesError&) {}
  return 0;
}
