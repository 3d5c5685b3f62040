#include "profiles/ProfileRules.h"

#include "profiles/GameProfile.h"

namespace kestrello {
namespace {

std::string Message(const std::string& field, std::size_t length, std::size_t capacity) {
  return "The " + field + " is " + std::to_string(length) + " bytes long; a profile holds at most " +
         std::to_string(capacity) + " bytes.";
}

void Check(const std::optional<std::string_view>& text, std::size_t capacity, const char* field) {
  if (text && text->size() > capacity) throw ProfileTextTooLong(field, text->size(), capacity);
}

}  // namespace

ProfileTextTooLong::ProfileTextTooLong(std::string field, std::size_t length,
                                       std::size_t capacity)
    : std::runtime_error(Message(field, length, capacity)),
      field_(std::move(field)),
      length_(length),
      capacity_(capacity) {}

void CheckProfileTexts(const ProfileTexts& texts) {
  Check(texts.GameName, kGameNameCapacity, "game name");
  Check(texts.ExeFile, kPathCapacity, "game's executable");
  Check(texts.InputFolder, kPathCapacity, "game screenshots folder");
  Check(texts.OutputFolder, kPathCapacity, "converted screenshots folder");
  Check(texts.DirMask, kDirMaskCapacity, "dir/file mask");
}

}  // namespace kestrello
