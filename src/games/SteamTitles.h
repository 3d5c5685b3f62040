// The names behind Steam's screenshot folders: Steam files a user's screenshots under
// userdata/<user>/760/remote/<appid>/screenshots by number, and these turn the number into
// the game's title, for Steam's own games and for the non-Steam games a user added.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "games/FoundGame.h"
#include "games/KeyValues.h"

namespace kestrello {

// A non-Steam game of shortcuts.vdf: the number its screenshot folder has, as an unsigned
// 32-bit decimal, and the name the user gave it.
struct SteamShortcut {
  std::string app_id;
  std::string name;
};

// The shortcuts of a shortcuts.vdf tree that carry both an "appid" and an "AppName" (any
// letter case). The appid is a 32-bit value written as a signed or an unsigned int (or as
// text); any other value, and an entry without one (files from before Steam stored it),
// is left out. Throws KeyValuesError when the tree has no "shortcuts" node.
std::vector<SteamShortcut> ReadSteamShortcuts(const KeyValues& shortcuts_vdf);

// "Unknown game <appid>": the title of an app nothing names.
std::string UnknownSteamGameTitle(std::string_view app_id);

struct SteamTitles {
  std::map<std::string, std::string, std::less<>> by_app_id;
  // The files that could not be read; each costs the names it holds and no more.
  std::vector<GameSourceError> errors;

  // The title of that app id, or UnknownSteamGameTitle.
  std::string Title(std::string_view app_id) const;
  // Title as one folder name (GameFolderName), UnknownSteamGameTitle when nothing of the
  // title is left.
  std::string FolderName(std::string_view app_id) const;
};

// The titles one user of the Steam install at `root` sees: the "name" of every
// appmanifest_<appid>.acf in the install's libraries (a library listed twice or the same
// app in two libraries: the first), then the shortcuts of
// userdata/<user_id>/config/shortcuts.vdf, which never rename a Steam app. Files that are
// missing are no error.
SteamTitles ReadSteamTitles(const std::string& root, std::string_view user_id);

// A user of a Steam install with screenshots.
struct SteamUser {
  std::string id;    // the folder below userdata/: the 32-bit account id
  std::string name;  // the persona name loginusers.vdf gives, else the id
};

struct SteamUsers {
  std::vector<SteamUser> users;
  std::vector<GameSourceError> errors;
};

// The users of the install at `root` with at least one .jpg in a
// userdata/<id>/760/remote/<appid>/screenshots folder, by id ascending. Each is named
// from config/loginusers.vdf (its "PersonaName" under the SteamID64 76561197960265728 +
// id); a list that cannot be read names nobody and is the one error.
SteamUsers SteamScreenshotUsers(const std::string& root);

// The user whose screenshots Steam files next: the one config/loginusers.vdf marks
// "MostRecent" "1" where a userdata/<id> folder of theirs exists, else the user folder of
// the lowest id; empty when userdata/ holds none. A login list that cannot be read marks
// nobody (SteamScreenshotUsers names it).
std::string SteamCurrentUser(const std::string& root);

}  // namespace kestrello
