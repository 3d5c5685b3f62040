// Any text as Steam's libraryfolders.vdf or appmanifest_<id>.acf: read or refused, and
// what is taken from it never points outside the folders it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "games/KeyValues.h"
#include "games/LauncherFile.h"
#include "games/SteamGames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kestrello::KeyValues root;
  try {
    root = kestrello::ReadKeyValues(text);
  } catch (const kestrello::KeyValuesError&) {
    return 0;
  }
  try {
    for (const std::string& path : kestrello::SteamLibraryPaths(root)) {
      if (path.empty() || path.front() != '/') std::abort();
    }
  } catch (const kestrello::KeyValuesError&) {}
  try {
    const kestrello::SteamAppManifest app = kestrello::ReadSteamAppManifest(root);
    if (!kestrello::IsPlainName(app.install_dir)) std::abort();
  } catch (const kestrello::KeyValuesError&) {}
  return 0;
}
