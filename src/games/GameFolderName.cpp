#include "games/GameFolderName.h"

namespace kestrello {
namespace {

bool IsControl(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7F;
}

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

void Trim(std::string& name) {
  std::size_t end = name.size();
  while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '.')) --end;
  std::size_t start = 0;
  while (start < end && name[start] == ' ') ++start;
  name = name.substr(start, end - start);
}

}  // namespace

std::string GameFolderName(std::string_view title) {
  std::string name;
  name.reserve(title.size());
  for (std::size_t i = 0; i < title.size(); ++i) {
    const char c = title[i];
    if (IsControl(c)) {
      if (i == 0 || !IsControl(title[i - 1])) name += ' ';
    } else {
      name += c == '/' || c == '\\' ? '_' : c;
    }
  }
  Trim(name);
  if (name.size() > kFolderNameMaxBytes) {
    std::size_t cut = kFolderNameMaxBytes;
    // Back to the first byte of the character the cut falls in; no character is longer
    // than four bytes, so a run of stray continuation bytes is cut anywhere.
    for (int i = 0; i < 3 && cut > 0 && IsUtf8Continuation(name[cut]); ++i) --cut;
    name.resize(cut);
    Trim(name);
  }
  if (!name.empty() && name.front() == '.') name.front() = '_';
  return name;
}

}  // namespace kestrello
