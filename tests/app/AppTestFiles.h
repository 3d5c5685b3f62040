// Small helpers for the shell's tests: profile and settings files in a temporary folder.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "profiles/GamesList.h"

namespace kestrello::testing {

inline std::vector<std::uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Settings that pass the version check, so an existing profile file is kept.
inline void WriteCurrentSettings(const std::string& folder, bool minimized = false) {
  WriteText(folder + "kestrello.ini", std::string("[Settings]\nMinimized=") +
                                          (minimized ? "1" : "0") +
                                          "\nfirstrun=1\nProfile Version=1.0\n");
}

inline void WriteProfiles(const std::string& folder, const std::vector<std::string>& names) {
  TGamesList games;
  for (const std::string& name : names)
    games.AddProfile(name, "/nowhere/" + name + ".exe", sfBmp, sfPng, "/nowhere/in",
                     "/nowhere/out", "", false, false, true, false, 640, 480, 90);
  games.SaveToFile(folder + "profiles.dat");
}

}  // namespace kestrello::testing
