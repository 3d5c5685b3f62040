// Where the program keeps kestrello.ini and profiles.dat: next to the executable for a
// portable install, otherwise in the user's configuration folder.
#pragma once

#include <string>

namespace kestrello {

// The folder of the running executable (from /proc/self/exe), ending with '/'.
// Throws FileError when it cannot be read.
std::string ExecutableFolder();

// $XDG_CONFIG_HOME/kestrello/ (an absolute $XDG_CONFIG_HOME only), else
// $HOME/.config/kestrello/ (the password database's home when $HOME is unset). Not created.
std::string ConfigDataFolder();

// `exe_folder` (with a trailing '/') when kestrello.ini or profiles.dat already lies there;
// otherwise ConfigDataFolder(), created with its parents on first use. Throws FileError
// when it cannot be created.
std::string DataFolder(const std::string& exe_folder);

// Creates `path` and its missing parents (new folders 0700). Throws FileError.
void CreateFolders(const std::string& path);

}  // namespace kestrello
