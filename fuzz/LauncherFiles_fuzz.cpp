// Any text as each of Heroic's JSON files and as a Lutris game's YAML: read or refused
// with the file's error, never a crash or another exception.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "games/HeroicGames.h"
#include "games/LauncherFile.h"
#include "games/LutrisGames.h"

namespace {

template <typename Read>
void Try(Read read, std::string_view text) {
  try {
    read(text, "fuzz");
  } catch (const kestrello::LauncherFileError&) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Try(kestrello::ReadLegendaryInstalled, text);
  Try(kestrello::ReadGogInstalled, text);
  Try(kestrello::ReadGogTitles, text);
  Try(kestrello::ReadGogPlayTasks, text);
  Try(kestrello::ReadSideloadLibrary, text);
  Try(kestrello::ReadLutrisGameConfig, text);
  return 0;
}
