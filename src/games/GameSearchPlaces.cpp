/*
 * Builds the finder's home and XDG base folders from values passed in. The home loses its trailing
 * slashes, and each base folder takes the variable's value only when it is absolute, else a folder
 * below home.
 */
#include "games/GameSearchPlaces.h"

namespace kestrello {
namespace {

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string BaseFolder(const char* value, const std::string& fallback) {
  if (value != nullptr && value[0] == '/') return WithoutTrailingSlashes(value);
  return fallback;
}

}  // namespace

GameSearchPlaces GameSearchPlacesFor(const std::string& home, const char* xdg_data_home,
                                     const char* xdg_config_home) {
  GameSearchPlaces places;
  places.home = WithoutTrailingSlashes(home);
  places.data_home = BaseFolder(xdg_data_home, places.home + "/.local/share");
  places.config_home = BaseFolder(xdg_config_home, places.home + "/.config");
  return places;
}

}  // namespace kestrello
