// Letter case folded for the letters A-Z alone, the same in every locale: names of
// processes, profiles, formats and files, INI keys and launchers' keys compare this way,
// and no byte of a multi-byte character ever changes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrello {

constexpr char FoldAsciiCase(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Lower-cases A-Z and leaves every other byte as it is.
inline std::string FoldAsciiCase(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldAsciiCase(c);
  return folded;
}

// True when the two are equal once A-Z are folded.
constexpr bool EqualsFoldingAsciiCase(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i])) return false;
  }
  return true;
}

}  // namespace kestrello
