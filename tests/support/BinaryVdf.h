// Steam's binary KeyValues written byte by byte for tests: a small writer, and
// shortcuts.vdf laid out as Steam writes it.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrello {

class BinaryVdf {
 public:
  BinaryVdf& Node(std::string_view key) { return Entry(0x00, key); }
  BinaryVdf& Text(std::string_view key, std::string_view value) {
    Entry(0x01, key);
    bytes_.append(value);
    bytes_ += '\0';
    return *this;
  }
  BinaryVdf& Int32(std::string_view key, std::int32_t value) {
    Entry(0x02, key);
    Le(static_cast<std::uint32_t>(value), 4);
    return *this;
  }
  BinaryVdf& Float32(std::string_view key, float value) {
    Entry(0x03, key);
    Le(std::bit_cast<std::uint32_t>(value), 4);
    return *this;
  }
  BinaryVdf& Colour(std::string_view key, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                    std::uint8_t a) {
    Entry(0x06, key);
    for (std::uint8_t c : {r, g, b, a}) bytes_ += static_cast<char>(c);
    return *this;
  }
  BinaryVdf& Uint64(std::string_view key, std::uint64_t value) {
    Entry(0x07, key);
    Le(value, 8);
    return *this;
  }
  BinaryVdf& End() {
    bytes_ += '\x08';
    return *this;
  }
  // Bytes as they are, for what no well-formed file holds.
  BinaryVdf& Raw(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
  }
  const std::string& Bytes() const { return bytes_; }

 private:
  BinaryVdf& Entry(char type, std::string_view key) {
    bytes_ += type;
    bytes_.append(key);
    bytes_ += '\0';
    return *this;
  }
  void Le(std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes_ += static_cast<char>((value >> (8 * i)) & 0xFF);
  }

  std::string bytes_;
};

struct SteamShortcutEntry {
  std::int32_t app_id;  // the 32 bits Steam stores, as its writer holds them: signed
  std::string name;
  std::string exe;
};

// shortcuts.vdf with the keys and their order as Steam writes them.
inline std::string SteamShortcutsVdf(const std::vector<SteamShortcutEntry>& entries) {
  BinaryVdf vdf;
  vdf.Node("shortcuts");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SteamShortcutEntry& e = entries[i];
    vdf.Node(std::to_string(i))
        .Int32("appid", e.app_id)
        .Text("AppName", e.name)
        .Text("Exe", "\"" + e.exe + "\"")
        .Text("StartDir", "\"/\"")
        .Text("icon", "")
        .Text("ShortcutPath", "")
        .Text("LaunchOptions", "")
        .Int32("IsHidden", 0)
        .Int32("AllowDesktopConfig", 1)
        .Int32("AllowOverlay", 1)
        .Int32("OpenVR", 0)
        .Int32("Devkit", 0)
        .Text("DevkitGameID", "")
        .Int32("DevkitOverrideAppID", 0)
        .Int32("LastPlayTime", 1700000000)
        .Text("FlatpakAppID", "")
        .Node("tags")
        .Text("0", "Emulators")
        .End()
        .End();
  }
  return vdf.End().End().Bytes();
}

}  // namespace kestrello
