// Where the game finder looks: the user's home and base folders, given as values so the
// environment is read only where the program starts, and tests point at trees of their own.
#pragma once

#include <string>

namespace kestrello {

struct GameSearchPlaces {
  std::string home;         // absolute, no trailing '/'
  std::string data_home;    // $XDG_DATA_HOME, else home/.local/share
  std::string config_home;  // $XDG_CONFIG_HOME, else home/.config
};

// The places for `home` and the values of XDG_DATA_HOME and XDG_CONFIG_HOME (nullptr when
// unset); a relative or empty value is invalid by the base-folder rules and is ignored.
GameSearchPlaces GameSearchPlacesFor(const std::string& home, const char* xdg_data_home,
                                     const char* xdg_config_home);

}  // namespace kestrello
