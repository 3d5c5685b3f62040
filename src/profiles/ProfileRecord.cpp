/*
 * Converts a ProfileRecord to and from the 916 bytes of its place in profiles.dat, at the offsets
 * the record's static_asserts fix. Each string is a length byte followed by its whole character
 * array, each flag is a single byte, and the three numbers are little-endian 32-bit values.
 * Decoding copies the length bytes unchecked; ShortString::str clamps them when they are read.
 * Utf8CutLength gives ShortString::assign the number of bytes to keep.
 */
#include "profiles/ProfileRecord.h"

#include <cstring>

namespace kestrello {
namespace {

// The least significant byte goes first, and the value passes through the unsigned type so
// negatives keep their bits: 0x12345678 is stored as 78 56 34 12, and -1 as FF FF FF FF.
void PutInt32(std::uint8_t* out, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::int32_t GetInt32(const std::uint8_t* in) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{in[i]} << (8 * i);
  return static_cast<std::int32_t>(v);
}

// Writes 1 + N bytes, the whole array including the bytes past the length, so a decoded record
// that is encoded again gives back the same bytes.
template <std::size_t N>
void PutString(std::uint8_t* out, const ShortString<N>& s) {
  out[0] = s.Length;
  std::memcpy(out + 1, s.Chars, N);
}

template <std::size_t N>
void GetString(const std::uint8_t* in, ShortString<N>& s) {
  s.Length = in[0];
  std::memcpy(s.Chars, in + 1, N);
}

}  // namespace

// text[capacity] is the first byte left out. When it continues a multi-byte character, the cut
// steps back to that character's lead byte. With capacity 5 and "abcdé" (é as C3 A9 at bytes 4 and
// 5), text[5] is A9, so n becomes 4 and "abcd" is kept; a cut that lands on a lead byte stays at
// the capacity.
std::size_t Utf8CutLength(std::string_view text, std::size_t capacity) {
  if (text.size() <= capacity) return text.size();
  std::size_t n = capacity;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void EncodeRecord(const ProfileRecord& p, std::uint8_t out[kProfileRecordSize]) {
  std::memset(out, 0, kProfileRecordSize);
  PutString(out + 0, p.GameName);
  PutString(out + 51, p.ExeFile);
  out[307] = p.InputFormat;
  out[308] = p.OutputFormat;
  out[309] = p.GameRunning;
  out[310] = p.AutoConvert;
  out[311] = p.Converting;
  out[312] = p.ResizeImages;
  out[313] = p.KeepOriginal;
  out[314] = p.UseDirMask;
  out[315] = p.Filler;
  PutInt32(out + 316, p.ResizeWidth);
  PutInt32(out + 320, p.ResizeHeight);
  PutInt32(out + 324, p.JpegQuality);
  PutString(out + 328, p.InputFolder);
  PutString(out + 584, p.OutputFolder);
  PutString(out + 840, p.DirMask);
}

ProfileRecord DecodeRecord(const std::uint8_t in[kProfileRecordSize]) {
  ProfileRecord p;
  GetString(in + 0, p.GameName);
  GetString(in + 51, p.ExeFile);
  p.InputFormat = in[307];
  p.OutputFormat = in[308];
  p.GameRunning = in[309];
  p.AutoConvert = in[310];
  p.Converting = in[311];
  p.ResizeImages = in[312];
  p.KeepOriginal = in[313];
  p.UseDirMask = in[314];
  p.Filler = in[315];
  p.ResizeWidth = GetInt32(in + 316);
  p.ResizeHeight = GetInt32(in + 320);
  p.JpegQuality = GetInt32(in + 324);
  GetString(in + 328, p.InputFolder);
  GetString(in + 584, p.OutputFolder);
  GetString(in + 840, p.DirMask);
  return p;
}

}  // namespace kestrello
