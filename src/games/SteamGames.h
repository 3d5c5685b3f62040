// Steam's installed games: every library of each Steam install in the home folder (native,
// ~/.steam, Flatpak, Snap), the app manifests, the users' screenshot folders and the
// Proton prefixes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "games/FoundGame.h"
#include "games/GameSearchPlaces.h"
#include "games/KeyValues.h"

namespace kestrello {

// Adds the games of every Steam install found below `places` to `out`, and the files that
// could not be read to out.errors.
void FindSteamGames(const GameSearchPlaces& places, InstalledGames& out);

// The Steam installs (folders holding steamapps/), canonical, each once, in the order they
// are looked at.
std::vector<std::string> SteamRoots(const GameSearchPlaces& places);

// The library folders that libraryfolders.vdf lists, as written. Throws KeyValuesError for
// a file of another kind.
std::vector<std::string> SteamLibraryPaths(const KeyValues& library_folders);

// The libraries of one Steam install: `root` itself first, then those its
// libraryfolders.vdf lists, as written. A list that cannot be read is added to `errors`.
std::vector<std::string> SteamLibraries(const std::string& root,
                                        std::vector<GameSourceError>& errors);

// A library's steamapps/appmanifest_<appid>.acf: the app id as the file name gives it,
// without leading zeros (Steam goes by the name; the manifest's own "appid" may be a
// copy's), and the file's path.
struct SteamManifestFile {
  std::string app_id;
  std::string path;
};

// The app manifests of `library`, app id ascending; none when steamapps/ cannot be read.
std::vector<SteamManifestFile> SteamManifestFiles(const std::string& library);

// What an appmanifest_<appid>.acf says about its app.
struct SteamAppManifest {
  std::string app_id;
  std::string name;
  std::string install_dir;  // a folder name below steamapps/common
};

// Throws KeyValuesError when the manifest has no AppState, no installdir, or an installdir
// that is not a plain folder name.
SteamAppManifest ReadSteamAppManifest(const KeyValues& manifest);

// The manifest file at `path`, or nullopt when it is gone. Throws LauncherFileError naming
// it when it cannot be read, is not KeyValues, or ReadSteamAppManifest refuses it.
std::optional<SteamAppManifest> ReadSteamAppManifestFile(const std::string& path);

// Whether `path` is Steam's own screenshot folder of a game,
// .../userdata/<user>/760/remote/<appid>/screenshots (a trailing '/' allowed). Steam keeps an
// index of the pictures there: deleting them breaks its screenshot manager.
bool IsSteamScreenshotFolder(std::string_view path);

// Whether `path` is a Steam user's folder of every game's screenshots,
// .../userdata/<user>/760/remote (a trailing '/' allowed): <appid>/screenshots below it.
bool IsSteamRemoteFolder(std::string_view path);

// Proton, the Steam Linux Runtimes and the shared redistributables: installed like games,
// never played.
bool IsSteamTool(std::string_view app_id, std::string_view name);

}  // namespace kestrello
