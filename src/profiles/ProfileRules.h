// The texts of a profile checked against what its record holds: a text longer than its
// field would be stored cut (a folder cut to its parent, an executable that is never seen
// running), so the editor's Save and kestrello-convert refuse it instead.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrello {

// A profile text that does not fit its field; what() names the field and both lengths.
class ProfileTextTooLong : public std::runtime_error {
 public:
  ProfileTextTooLong(std::string field, std::size_t length, std::size_t capacity);
  const std::string& Field() const noexcept { return field_; }
  std::size_t Length() const noexcept { return length_; }
  std::size_t Capacity() const noexcept { return capacity_; }

 private:
  std::string field_;
  std::size_t length_;
  std::size_t capacity_;
};

// The texts as the editor and the command line have them; nullopt for one they do not set.
struct ProfileTexts {
  std::optional<std::string_view> GameName;
  std::optional<std::string_view> ExeFile;
  std::optional<std::string_view> InputFolder;
  std::optional<std::string_view> OutputFolder;
  std::optional<std::string_view> DirMask;
};

// Throws ProfileTextTooLong for the first text longer in bytes than its field holds
// (name 50, executable and folders 255, mask 75), in that order.
void CheckProfileTexts(const ProfileTexts& texts);

}  // namespace kestrello
