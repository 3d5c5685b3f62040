/*
 * Throws ProfileTextTooLong for the first text that is longer in bytes than its ShortString field
 * in a TGameProfile. It checks the name, the executable, both folders and the mask, in that order.
 * A text with no value in ProfileTexts is not checked.
 */
#include "profiles/ProfileTexts.h"

#include "profiles/GameProfile.h"

namespace kestrello {
namespace {

std::string Message(const std::string& field, std::size_t length, std::size_t capacity) {
  return "The " + field + " is " + std::to_string(length) + " bytes long; a profile holds at most " +
         std::to_string(capacity) + " bytes.";
}

// The record field is passed only for its type, which supplies Capacity; its contents are never
// read.
template <std::size_t Capacity>
void Check(const std::optional<std::string_view>& text, const ShortString<Capacity>&,
           const char* field) {
  if (text && text->size() > Capacity) throw ProfileTextTooLong(field, text->size(), Capacity);
}

}  // namespace

// Keeps the field, length and capacity beside the message built from those same three values.
ProfileTextTooLong::ProfileTextTooLong(std::string field, std::size_t length,
                                       std::size_t capacity)
    : std::runtime_error(Message(field, length, capacity)),
      field_(std::move(field)),
      length_(length),
      capacity_(capacity) {}

void CheckProfileTexts(const ProfileTexts& texts) {
  const TGameProfile record;
  Check(texts.GameName, record.GameName, "game name");
  Check(texts.ExeFile, record.ExeFile, "game's executable");
  Check(texts.InputFolder, record.InputFolder, "game screenshots folder");
  Check(texts.OutputFolder, record.OutputFolder, "converted screenshots folder");
  Check(texts.DirMask, record.DirMask, "dir/file mask");
}

}  // namespace kestrello
