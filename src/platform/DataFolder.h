// Where the program keeps kestrello.ini and profiles.dat: next to the executable for a
// portable install, otherwise in the user's configuration folder.
#pragma once

#include <string>

namespace kestrello {

// The folder of the running executable (from /proc/self/exe), ending with '/'.
// Throws FileError when it cannot be read.
std::string ExecutableFolder();

// $HOME when it is an absolute path, else the password database's home folder of the user.
// Throws FileError when neither is known.
std::string HomeFolder();

// $XDG_CONFIG_HOME/kestrello/ (an absolute $XDG_CONFIG_HOME only), else
// $HOME/.config/kestrello/ (the password database's home when $HOME is unset). Not created.
std::string ConfigDataFolder();

// $XDG_STATE_HOME/kestrello/ (an absolute $XDG_STATE_HOME only), else
// $HOME/.local/state/kestrello/: the history of what the program did. Not created.
std::string StateFolder();

// `exe_folder` (with a trailing '/') when kestrello.ini or profiles.dat already lies there;
// otherwise ConfigDataFolder(), created with its parents on first use. Throws FileError
// "Unable to create the folder <folder>: <reason>" when it cannot be created.
std::string DataFolder(const std::string& exe_folder);

// The folder part of `path` with its trailing '/'; empty when `path` names no folder.
std::string FolderPart(const std::string& path);

// Creates `path` and its missing parents (new folders 0700). Throws FileError naming the
// folder that could not be made and why.
void CreateFolders(const std::string& path);

// Removes the temporary files that saves of profiles.dat and kestrello.ini killed half-way
// left in `data_folder` (".profiles.dat.kestrello-XXXXXX", the form AtomicFile makes), and
// beside the final target of either file when it is a link: this user's regular files
// only. Files the user keeps there ("profiles.dat.backup", "kestrello.ini.before") are
// never touched. Only for a copy that holds the data folder's lock: no save of another copy
// can be under way. Best effort; returns how many were removed.
int RemoveLeftoverSaves(const std::string& data_folder);

}  // namespace kestrello
