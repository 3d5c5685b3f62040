// Settings files of the INI form ("[Section]" lines and "key=value" lines): sections and
// keys found without regard to case, values trimmed and taken out of matching quotes, a
// leading byte-order mark ignored, other lines kept as they were, and every write an
// atomic replacement of the whole file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrello {

// Longest value a read returns, in bytes; longer values are cut (never inside a UTF-8
// character).
inline constexpr std::size_t kIniMaxValueLength = 2047;

using IniEntries = std::vector<std::pair<std::string, std::string>>;

class IniFile {
 public:
  explicit IniFile(std::string path);

  const std::string& Path() const noexcept { return path_; }

  // The trimmed value of the first matching key of the first matching section, or
  // `default_value` when the file, the section or the key is missing. A file that exists
  // but cannot be read throws, as ReadIniText does.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;
  // The value as a whole number (decimal, or hexadecimal after "0x"/"0X"): non-zero is
  // true; a missing value or one that is not a number gives `default_value`.
  bool ReadBool(const std::string& section, const std::string& key, bool default_value) const;

  // Writes the keys of one section in order, with a single replacement of the file: each
  // key updated in place, or appended at the end of its section (a missing section at the
  // end of the file). Throws FileError "Unable to write to <path>: <reason>", with
  // " (a link to <target>)" after a path that is a symbolic link.
  void WriteStrings(const std::string& section, const IniEntries& entries);

 private:
  std::string path_;
};

// The whole text of the file; nullopt when it does not exist. A file that exists but cannot
// be read (no permission, a folder, a FIFO or a device, a link loop) throws FileError
// naming it ("Unable to read <path>: <reason>"); it is never taken for a missing one.
std::optional<std::string> ReadIniText(const std::string& path);

// The same rules over INI text in memory.
std::optional<std::string> IniLookup(std::string_view text, std::string_view section,
                                     std::string_view key);
std::string IniUpdate(std::string_view text, std::string_view section, const IniEntries& entries);
// A whole number: optional sign and decimal digits, or "0x"/"0X" and up to 8 hex digits
// (taken as the 32-bit pattern). Anything else, or a decimal outside 32 bits, is nullopt.
std::optional<std::int32_t> IniParseInteger(std::string_view value);

}  // namespace kestrello
