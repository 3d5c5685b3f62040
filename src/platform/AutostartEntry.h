// The desktop session's autostart entry for Kestrello ($XDG_CONFIG_HOME/autostart/
// kestrello.desktop): present means "start with my desktop session", so removing the file
// by hand turns it off.
#pragma once

#include <string>

namespace kestrello {

// $XDG_CONFIG_HOME/autostart/kestrello.desktop (an absolute $XDG_CONFIG_HOME only), else
// $HOME/.config/autostart/kestrello.desktop.
std::string DefaultAutostartPath();

// `argument` as one argument of a desktop entry's Exec key, with the quoting and escapes
// that the desktop entry rules ask for, so a path with spaces, quotes or '%' starts
// exactly that file.
std::string QuoteExecArgument(const std::string& argument);

// The option that starts Kestrello hidden in the tray, as "Start program minimized." does.
inline constexpr const char* kStartMinimizedOption = "--minimized";

// The entry's text: Exec starts `program` (an absolute path) with kStartMinimizedOption,
// since nobody asked for a window at login; TryExec names `program`.
std::string AutostartEntryText(const std::string& program);

class AutostartEntry {
 public:
  // `program` is what the entry starts: the running executable.
  AutostartEntry(std::string entry_path, std::string program);

  // True when the entry file exists.
  bool Enabled() const;
  // Writes the entry (creating the autostart folder) or removes it; a missing entry is
  // already off. Throws FileError naming the entry file.
  void SetEnabled(bool enabled);

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string program_;
};

}  // namespace kestrello
