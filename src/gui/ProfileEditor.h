// What the main window needs of the profile editor: opened modally to add or to edit a
// profile, it returns what the user saved and changes no list itself.
#pragma once

#include <optional>

#include <QIcon>

#include "profiles/GamesList.h"

namespace kestrello {

// A profile as the editor saved it, with the icon it showed: the executable's own, or the
// application's where the executable has none.
struct EditedProfile {
  GameProfile profile;
  QIcon icon;
};

class ProfileEditor {
 public:
  virtual ~ProfileEditor() = default;
  // Add mode, shown modally: the new profile, or nothing when the editor was closed
  // without saving.
  virtual std::optional<EditedProfile> Add() = 0;
  // The same, with the list of installed games open over the editor to pick from.
  virtual std::optional<EditedProfile> AddFromInstalledGames() = 0;
  // Edit mode for profile `id`: its fields and `icon` shown, then the same.
  virtual std::optional<EditedProfile> Edit(ProfileId id, const QIcon& icon) = 0;
};

}  // namespace kestrello
