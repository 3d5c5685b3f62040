// Any text as a settings file: the keys read, an update keeps what it should.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/IniFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const char* key : {"Minimized", "firstrun", "Profile Version"}) {
    if (auto value = kestrello::IniLookup(text, "Settings", key)) {
      if (value->size() > kestrello::kIniMaxValueLength) std::abort();
      (void)kestrello::IniParseInteger(*value);
    }
  }
  std::string updated = kestrello::IniUpdate(
      text, "Settings", {{"Minimized", "1"}, {"firstrun", "0"}, {"Profile Version", "1.0"}});
  // The keys just written are what reads back.
  auto version = kestrello::IniLookup(updated, "settings", "PROFILE VERSION");
  if (!version || *version != "1.0") std::abort();
  auto minimized = kestrello::IniLookup(updated, "Settings", "Minimized");
  if (!minimized || *minimized != "1") std::abort();
  return 0;
}
