#include "Screenshots.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace bench {
namespace {

using kestrello::Bitmap;

std::uint32_t Next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

std::uint8_t Clamp8(double v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)); }

// The HUD bar along the bottom: hard-edged glyph blocks on a dark band.
void DrawHud(Bitmap& b, int band) {
  for (int y = b.Height() - band; y < b.Height(); ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < b.Width(); ++x) {
      const bool glyph = ((x / 6) % 5 != 0) && ((y / 6) % 3 != 0) && (x % 240 < 160);
      const std::uint8_t v = glyph ? 230 : 20;
      row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
    }
  }
}

}  // namespace

// Sky gradient, a horizon of hills, textured ground with noise, a few flat-shaded boxes
// and a HUD bar: smooth areas, edges and fine detail. Sizes scale with the picture.
Bitmap FlatScreenshot(int index, int w, int h) {
  Bitmap b;
  b.Reset(w, h, 24);
  const double sx = w / 1920.0, sy = h / 1080.0;
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(index) * 7919u;
  const double phase = index * 0.37;
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const double hx = x / sx;
      const double hill = sy * (600 + 80 * std::sin(hx * 0.004 + phase) + 30 * std::sin(hx * 0.021));
      int r, g, bl;
      if (y < hill) {
        r = 90 + y * 100 / h;
        g = 140 + y * 80 / h;
        bl = 230 - y * 60 / h;
      } else {
        const int noise = static_cast<int>(Next(seed) % 40);
        const int stripe = ((int(x / sx) / 24 + int(y / sy) / 12) % 2) * 18;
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
    const int bx = static_cast<int>(Next(seed) % std::uint32_t(w - int(200 * sx)));
    const int by = int(500 * sy) + static_cast<int>(Next(seed) % std::uint32_t(h - int(700 * sy)));
    const int bw = int((40 + static_cast<int>(Next(seed) % 160)) * sx);
    const int bh = int((40 + static_cast<int>(Next(seed) % 160)) * sy);
    const std::uint8_t shade = static_cast<std::uint8_t>(Next(seed) % 256);
    for (int y = by; y < by + bh && y < h; ++y) {
      std::uint8_t* row = b.ScanLine(y);
      for (int x = bx; x < bx + bw && x < w; ++x) {
        row[3 * x] = shade;
        row[3 * x + 1] = static_cast<std::uint8_t>(shade / 2 + (x - bx));
        row[3 * x + 2] = static_cast<std::uint8_t>(255 - shade);
      }
    }
  }
  DrawHud(b, int(60 * sy));
  return b;
}

// A rendered scene of smooth light (sky, lit hills, shaded spheres) under film grain:
// luminance noise of about 5 levels on every pixel and a little colour noise, as the
// grain filters of modern games add. Nearly every byte differs from its neighbours.
Bitmap GrainyScreenshot(int index, int w, int h) {
  Bitmap b;
  b.Reset(w, h, 24);
  const double sx = w / 1920.0, sy = h / 1080.0;
  std::uint32_t seed = 777u + static_cast<std::uint32_t>(index) * 104729u;
  const double phase = index * 0.53;
  struct Sphere { double x, y, r, red, green, blue; };
  Sphere spheres[6];
  for (Sphere& s : spheres) {
    s = {double(Next(seed) % 1920) * sx, (450 + double(Next(seed) % 500)) * sy,
         (60 + double(Next(seed) % 140)) * sx, 80 + double(Next(seed) % 170),
         80 + double(Next(seed) % 170), 80 + double(Next(seed) % 170)};
  }
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    const double fy = y / sy;
    for (int x = 0; x < w; ++x) {
      const double fx = x / sx;
      const double hill = 520 + 90 * std::sin(fx * 0.003 + phase) + 25 * std::sin(fx * 0.017);
      double r, g, bl;
      if (fy < hill) {
        r = 120 + fy * 0.09;
        g = 150 + fy * 0.06;
        bl = 215 - fy * 0.05 + 12 * std::sin(fx * 0.002);
      } else {
        const double light = 0.65 + 0.35 * std::sin(fx * 0.01 + fy * 0.006 + phase) *
                                        std::cos(fy * 0.013 - fx * 0.002);
        r = 95 * light + 20;
        g = 120 * light + 25;
        bl = 60 * light + 15;
      }
      for (const Sphere& s : spheres) {
        const double dx = (x - s.x) / s.r, dy = (y - s.y) / s.r;
        const double d2 = dx * dx + dy * dy;
        if (d2 < 1) {
          const double shade = 0.35 + 0.65 * std::sqrt(1 - d2) * (0.6 - 0.4 * dx - 0.3 * dy);
          r = s.red * shade;
          g = s.green * shade;
          bl = s.blue * shade;
        }
      }
      // Roughly Gaussian grain (sum of three uniforms), mostly in luminance.
      const double grain = (double(Next(seed) % 11) + double(Next(seed) % 11) +
                            double(Next(seed) % 11) - 15.0) * 0.8;
      const std::uint32_t c = Next(seed);
      row[3 * x] = Clamp8(bl + grain + double(c % 3) - 1);
      row[3 * x + 1] = Clamp8(g + grain + double((c >> 2) % 3) - 1);
      row[3 * x + 2] = Clamp8(r + grain + double((c >> 4) % 3) - 1);
    }
  }
  DrawHud(b, int(50 * sy));
  return b;
}

}  // namespace bench
