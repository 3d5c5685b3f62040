// Writes a deterministic corpus of game-like 1920x1080 screenshots, the same pictures in
// each of the four formats: <folder>/{bmp,jpg,tga,png}/shotNNNN.<ext>.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/JpegFile.h"
#include "convert/PngFile.h"
#include "platform/BmpFile.h"
#include "targa/Targa.h"

namespace {

using kestrello::Bitmap;

std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// Sky gradient, a horizon of hills, textured ground with noise, a few flat-shaded boxes
// and a HUD bar: smooth areas, edges and fine detail, as a game frame has.
Bitmap Screenshot(int index) {
  const int w = 1920, h = 1080;
  Bitmap b;
  b.Reset(w, h, 24);
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(index) * 7919u;
  const double phase = index * 0.37;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const double hill = 600 + 80 * std::sin(x * 0.004 + phase) + 30 * std::sin(x * 0.021);
      int r, g, bl;
      if (y < hill) {
        r = 90 + y * 100 / h;
        g = 140 + y * 80 / h;
        bl = 230 - y * 60 / h;
      } else {
        const int noise = static_cast<int>(Next(seed) % 40);
        const int stripe = ((x / 24 + y / 12) % 2) * 18;
        r = 60 + noise + stripe;
        g = 110 + noise / 2 + stripe;
        bl = 40 + noise / 3;
      }
      row[3 * x] = static_cast<std::uint8_t>(bl);
      row[3 * x + 1] = static_cast<std::uint8_t>(g);
      row[3 * x + 2] = static_cast<std::uint8_t>(r);
    }
  }
  for (int k = 0; k < 12; ++k) {
    const int bx = static_cast<int>(Next(seed) % (w - 200));
    const int by = 500 + static_cast<int>(Next(seed) % (h - 700));
    const int bw = 40 + static_cast<int>(Next(seed) % 160);
    const int bh = 40 + static_cast<int>(Next(seed) % 160);
    const std::uint8_t shade = static_cast<std::uint8_t>(Next(seed) % 256);
    for (int y = by; y < by + bh && y < h; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = bx; x < bx + bw; ++x) {
        row[3 * x] = shade;
        row[3 * x + 1] = static_cast<std::uint8_t>(shade / 2 + (x - bx));
        row[3 * x + 2] = static_cast<std::uint8_t>(255 - shade);
      }
    }
  }
  for (int y = h - 60; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const bool glyph = ((x / 6) % 5 != 0) && ((y / 6) % 3 != 0) && (x % 240 < 160);
      const std::uint8_t v = glyph ? 230 : 20;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_corpus FOLDER COUNT\n");
    return 2;
  }
  const std::string folder = argv[1];
  const int count = std::atoi(argv[2]);
  for (const char* ext : {"bmp", "jpg", "tga", "png"}) {
    std::filesystem::create_directories(folder + "/" + ext);
  }
  kestrello::JpegCodec jpeg;
  jpeg.SetQuality(92);
  kestrello::PngCodec png;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "shot%04d", i);
    const Bitmap shot = Screenshot(i);
    const std::string stem = std::string("/") + name;
    kestrello::SaveBmp(shot, folder + "/bmp" + stem + ".bmp");
    kestrello::SaveTga(folder + "/tga" + stem + ".tga", shot, 2);
    png.Save(shot, folder + "/png" + stem + ".png");
    jpeg.Save(shot, folder + "/jpg" + stem + ".jpg");
  }
  return 0;
}
