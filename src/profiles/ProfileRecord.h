// The 916-byte record of profiles.dat, field by field as the file lays it out. Only the
// profile file's code (GamesList) uses it; the rest of the program works with GameProfile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "profiles/GameProfile.h"
#include "profiles/GamesList.h"

namespace kestrello {

// Length byte, then up to Capacity single-byte characters; bytes past the length carry
// no meaning.
template <std::size_t Capacity>
struct ShortString {
  std::uint8_t Length = 0;
  char Chars[Capacity] = {};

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

struct ProfileRecord {
  ShortString<kGameNameCapacity> GameName;
  ShortString<kPathCapacity> ExeFile;
  std::uint8_t InputFormat = 1;
  std::uint8_t OutputFormat = 0;
  // Flags: 0 false, any other value true.
  std::uint8_t GameRunning = 0;  // run-time state: the game was seen running
  std::uint8_t AutoConvert = 0;
  std::uint8_t Converting = 0;  // run-time state: a pass is queued or runs
  std::uint8_t ResizeImages = 0;
  std::uint8_t KeepOriginal = 0;
  std::uint8_t UseDirMask = 0;
  std::uint8_t Filler = 0;
  std::int32_t ResizeWidth = 0;
  std::int32_t ResizeHeight = 0;
  std::int32_t JpegQuality = 0;
  ShortString<kPathCapacity> InputFolder;
  ShortString<kPathCapacity> OutputFolder;
  ShortString<kDirMaskCapacity> DirMask;
};

static_assert(sizeof(ProfileRecord) == kProfileRecordSize);
static_assert(offsetof(ProfileRecord, GameName) == 0);
static_assert(offsetof(ProfileRecord, ExeFile) == 51);
static_assert(offsetof(ProfileRecord, InputFormat) == 307);
static_assert(offsetof(ProfileRecord, OutputFormat) == 308);
static_assert(offsetof(ProfileRecord, GameRunning) == 309);
static_assert(offsetof(ProfileRecord, AutoConvert) == 310);
static_assert(offsetof(ProfileRecord, Converting) == 311);
static_assert(offsetof(ProfileRecord, ResizeImages) == 312);
static_assert(offsetof(ProfileRecord, KeepOriginal) == 313);
static_assert(offsetof(ProfileRecord, UseDirMask) == 314);
static_assert(offsetof(ProfileRecord, Filler) == 315);
static_assert(offsetof(ProfileRecord, ResizeWidth) == 316);
static_assert(offsetof(ProfileRecord, ResizeHeight) == 320);
static_assert(offsetof(ProfileRecord, JpegQuality) == 324);
static_assert(offsetof(ProfileRecord, InputFolder) == 328);
static_assert(offsetof(ProfileRecord, OutputFolder) == 584);
static_assert(offsetof(ProfileRecord, DirMask) == 840);

// The record's bytes as stored in profiles.dat (little-endian numbers), and back.
// Decoding reads field by field and never trusts the length bytes beyond capacity.
void EncodeRecord(const ProfileRecord& record, std::uint8_t out[kProfileRecordSize]);
ProfileRecord DecodeRecord(const std::uint8_t in[kProfileRecordSize]);

}  // namespace kestrello
