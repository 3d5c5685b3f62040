// A game profile as the program works with it: what the editor returns, the list stores and
// a pass converts. profiles.dat holds it in a fixed record (see GamesList).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrello {

// The picture formats a profile reads and writes; the value is the code profiles.dat holds.
// A file may hold a code of no format: it is kept, and nothing converts it.
enum class PictureFormat : std::uint8_t {
  kJpg = 0,
  kBmp = 1,
  kTga = 2,
  kPng = 3,
  kWebp = 4,
  kAvif = 5
};

// "JPG", "BMP", "TGA", "PNG", "WEBP", "AVIF"; empty for a code of no format.
std::string_view FormatName(PictureFormat format);
// ".jpg", ".bmp", ".tga", ".png", ".webp", ".avif"; empty for a code of no format.
std::string_view FormatExtension(PictureFormat format);
// False for a format that is only read (AVIF) and for a code of no format.
bool FormatWritable(PictureFormat format);

// What profiles.dat holds of each text, in bytes: the list cuts a longer text when it stores
// it, and the profile rules refuse one before it gets there.
inline constexpr std::size_t kGameNameCapacity = 50;
inline constexpr std::size_t kPathCapacity = 255;  // the executable and both folders
inline constexpr std::size_t kDirMaskCapacity = 75;

struct GameProfile {
  std::string GameName;
  std::string ExeFile;  // a Windows path (C:\Games\Game.exe) or a POSIX one
  PictureFormat InputFormat = PictureFormat::kBmp;
  PictureFormat OutputFormat = PictureFormat::kJpg;
  bool AutoConvert = false;  // convert when the game ends
  bool ResizeImages = false;
  bool KeepOriginal = false;
  bool UseDirMask = false;
  std::int32_t ResizeWidth = 0;
  std::int32_t ResizeHeight = 0;
  std::int32_t JpegQuality = 0;
  std::string InputFolder;   // where the game leaves its screenshots
  std::string OutputFolder;  // where the converted pictures go
  std::string DirMask;

  bool operator==(const GameProfile&) const = default;
};

}  // namespace kestrello
