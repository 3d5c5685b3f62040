// Small helpers for the shell's tests: profile and settings files in a temporary folder.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <vector>

#include "picture/Bitmap.h"
#include "profiles/GamesList.h"
#include "support/PictureFiles.h"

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

// A profile that converts the BMP screenshots of `in` to PNG pictures in `out`.
inline GameProfile TestGame(const std::string& name, const std::string& exe, const std::string& in,
                            const std::string& out, bool autoConvert = false) {
  GameProfile p;
  p.GameName = name;
  p.ExeFile = exe;
  p.InputFormat = PictureFormat::kBmp;
  p.OutputFormat = PictureFormat::kPng;
  p.AutoConvert = autoConvert;
  p.ResizeWidth = 640;
  p.ResizeHeight = 480;
  p.JpegQuality = 85;
  p.InputFolder = in;
  p.OutputFolder = out;
  return p;
}

inline void WriteProfiles(const std::string& folder, const std::vector<std::string>& names) {
  GamesList games;
  for (const std::string& name : names) {
    GameProfile p = TestGame(name, "/nowhere/" + name + ".exe", "/nowhere/in", "/nowhere/out");
    p.KeepOriginal = true;
    p.JpegQuality = 90;
    games.Add(p);
  }
  games.SaveToFile(folder + "profiles.dat");
}

// `count` screenshots shot0000.bmp, ... of noise, which compresses badly, so each one
// keeps a pass busy for a while.
inline void WriteNoisyShots(const std::string& folder, int count, int width = 640,
                            int height = 480) {
  std::filesystem::create_directories(folder);
  std::mt19937 random(42);
  Bitmap shot;
  shot.Reset(width, height, 24);
  for (int i = 0; i < count; ++i) {
    for (int y = 0; y < height; ++y) {
      std::uint8_t* row = shot.ScanLine(y);
      for (std::size_t x = 0; x < shot.RowBytes(); ++x)
        row[x] = static_cast<std::uint8_t>(random());
    }
    char name[32];
    std::snprintf(name, sizeof name, "/shot%04d.bmp", i);
    WriteBmpFile(folder + name, shot);
  }
}

// Files of `folder` whose extension is `extension` (".png").
inline int CountFiles(const std::string& folder, const std::string& extension) {
  if (!std::filesystem::is_directory(folder)) return 0;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == extension) ++count;
  return count;
}

}  // namespace kestrello::testing
