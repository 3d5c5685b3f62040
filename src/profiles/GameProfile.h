// The 916-byte game profile record, the same layout in memory and in profiles.dat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrello {

// The picture formats a profile reads and writes; the value is the code profiles.dat holds.
// A file may hold a code of no format: it is kept, and nothing converts it.
enum class PictureFormat : std::uint8_t { kJpg = 0, kBmp = 1, kTga = 2, kPng = 3 };

// Length byte, then up to Capacity single-byte characters; bytes past the length carry
// no meaning.
template <std::size_t Capacity>
struct ShortString {
  std::uint8_t Length = 0;
  char Chars[Capacity] = {};

  static constexpr std::size_t kCapacity = Capacity;

  // A length byte above the capacity reads as the capacity.
  std::string str() const {
    std::size_t n = Length < Capacity ? Length : Capacity;
    return std::string(Chars, n);
  }
  // Cuts at the capacity in bytes, never inside a multi-byte UTF-8 character.
  void assign(std::string_view text);
};

// Longest prefix of `text` that fits `capacity` bytes without splitting a UTF-8 sequence.
std::size_t Utf8CutLength(std::string_view text, std::size_t capacity);

template <std::size_t Capacity>
void ShortString<Capacity>::assign(std::string_view text) {
  std::size_t n = Utf8CutLength(text, Capacity);
  Length = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < Capacity; ++i) Chars[i] = i < n ? text[i] : '\0';
}

struct TGameProfile {
  ShortString<50> GameName;
  ShortString<255> ExeFile;
  PictureFormat InputFormat = PictureFormat::kBmp;
  PictureFormat OutputFormat = PictureFormat::kJpg;
  std::uint8_t GameRunning = 0;  // flags: 0 false, any other value true
  std::uint8_t AutoConvert = 0;
  std::uint8_t Converting = 0;
  std::uint8_t ResizeImages = 0;
  std::uint8_t KeepOriginal = 0;
  std::uint8_t UseDirMask = 0;
  std::uint8_t Filler = 0;
  std::int32_t ResizeWidth = 0;
  std::int32_t ResizeHeight = 0;
  std::int32_t JpegQuality = 0;
  ShortString<255> InputFolder;
  ShortString<255> OutputFolder;
  ShortString<75> DirMask;
};

inline constexpr std::size_t kProfileRecordSize = 916;

static_assert(sizeof(TGameProfile) == kProfileRecordSize);
static_assert(offsetof(TGameProfile, GameName) == 0);
static_assert(offsetof(TGameProfile, ExeFile) == 51);
static_assert(offsetof(TGameProfile, InputFormat) == 307);
static_assert(offsetof(TGameProfile, OutputFormat) == 308);
static_assert(offsetof(TGameProfile, GameRunning) == 309);
static_assert(offsetof(TGameProfile, AutoConvert) == 310);
static_assert(offsetof(TGameProfile, Converting) == 311);
static_assert(offsetof(TGameProfile, ResizeImages) == 312);
static_assert(offsetof(TGameProfile, KeepOriginal) == 313);
static_assert(offsetof(TGameProfile, UseDirMask) == 314);
static_assert(offsetof(TGameProfile, Filler) == 315);
static_assert(offsetof(TGameProfile, ResizeWidth) == 316);
static_assert(offsetof(TGameProfile, ResizeHeight) == 320);
static_assert(offsetof(TGameProfile, JpegQuality) == 324);
static_assert(offsetof(TGameProfile, InputFolder) == 328);
static_assert(offsetof(TGameProfile, OutputFolder) == 584);
static_assert(offsetof(TGameProfile, DirMask) == 840);

// The record's bytes as stored in profiles.dat (little-endian numbers), and back.
// Decoding reads field by field and never trusts the length bytes beyond capacity.
void EncodeProfile(const TGameProfile& profile, std::uint8_t out[kProfileRecordSize]);
TGameProfile DecodeProfile(const std::uint8_t in[kProfileRecordSize]);

// "JPG", "BMP", "TGA", "PNG"; empty for a code of no format.
std::string_view FormatName(PictureFormat format);
// ".jpg", ".bmp", ".tga", ".png"; empty for a code of no format.
std::string_view FormatExtension(PictureFormat format);

}  // namespace kestrello
