#include "Screenshots.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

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

// A hash of a lattice point to [0, 1).
double Hash(int x, int y, std::uint32_t seed) {
  std::uint32_t v =
      std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + seed * 2246822519u;
  v = (v ^ (v >> 13)) * 1274126177u;
  v ^= v >> 16;
  return double(v & 0xFFFFFF) / 16777216.0;
}

// Smoothly interpolated value noise in [0, 1), summed over octaves.
double Noise(double x, double y, std::uint32_t seed, int octaves) {
  double sum = 0, weight = 0, amplitude = 1;
  for (int o = 0; o < octaves; ++o) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int ix = int(fx), iy = int(fy);
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double top = Hash(ix, iy, seed) + (Hash(ix + 1, iy, seed) - Hash(ix, iy, seed)) * tx;
    const double bottom =
        Hash(ix, iy + 1, seed) + (Hash(ix + 1, iy + 1, seed) - Hash(ix, iy + 1, seed)) * tx;
    sum += amplitude * (top + (bottom - top) * ty);
    weight += amplitude;
    amplitude *= 0.5;
    x *= 2.03;
    y *= 2.03;
    seed += 101;
  }
  return sum / weight;
}

struct Rgb {
  double r, g, b;
};

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Stone tiles (tile 1 x 1) with grout, or bricks (2 x 1, every other row shifted), at
// world position (u, v); `detail` fades the texture toward its mean as a mipmap would.
Rgb SurfaceTexture(double u, double v, bool bricks, std::uint32_t seed, double detail) {
  double tu = bricks ? u / 2 : u;
  const int row = int(std::floor(v));
  if (bricks && (row & 1)) tu += 0.5;
  const int col = int(std::floor(tu));
  const double fu = tu - col, fv = v - row;
  const double tile = Hash(col, row, seed);
  const Rgb base = bricks ? Rgb{120 + 40 * tile, 62 + 18 * tile, 48 + 10 * tile}
                          : Rgb{92 + 30 * tile, 90 + 26 * tile, 84 + 22 * tile};
  const double grain = Noise(u * 6, v * 6, seed + 7, 3);
  const double edge = bricks ? 0.05 : 0.035;
  const bool grout = fu < edge / (bricks ? 2 : 1) || fv < edge;
  const double shade = grout ? 0.45 : 0.75 + 0.5 * grain;
  const double mean = 0.8;
  const double s = mean + (shade - mean) * detail;
  return {base.r * s, base.g * s, base.b * s};
}

// An index into the pixel art palette.
using Ink = std::uint8_t;

// A 32-colour palette of the kind pixel-art games keep.
constexpr std::array<std::uint32_t, 32> kPixelPalette = {
    0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFFF1E8,
    0xFF004D, 0xFFA300, 0xFFEC27, 0x00E436, 0x29ADFF, 0x83769C, 0xFF77A8, 0xFFCCAA,
    0x291814, 0x111D35, 0x422136, 0x125359, 0x742F29, 0x49333B, 0xA28879, 0xF3EF7D,
    0xBE1250, 0xFF6C24, 0xA8E72E, 0x00B543, 0x065AB5, 0x754665, 0xFF6E59, 0xFF9D81};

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
      const double hill =
          sy * (600 + 80 * std::sin(hx * 0.004 + phase) + 30 * std::sin(hx * 0.021));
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
  struct Sphere {
    double x, y, r, red, green, blue;
  };
  Sphere spheres[6];
  for (Sphere& s : spheres) {
    s = {double(Next(seed) % 1920) * sx,       (450 + double(Next(seed) % 500)) * sy,
         (60 + double(Next(seed) % 140)) * sx, 80 + double(Next(seed) % 170),
         80 + double(Next(seed) % 170),        80 + double(Next(seed) % 170)};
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
      const double grain =
          (double(Next(seed) % 11) + double(Next(seed) % 11) + double(Next(seed) % 11) - 15.0) *
          0.8;
      const std::uint32_t c = Next(seed);
      row[3 * x] = Clamp8(bl + grain + double(c % 3) - 1);
      row[3 * x + 1] = Clamp8(g + grain + double((c >> 2) % 3) - 1);
      row[3 * x + 2] = Clamp8(r + grain + double((c >> 4) % 3) - 1);
    }
  }
  DrawHud(b, int(50 * sy));
  return b;
}

// A scene in fog: a sky gradient with a soft glow, a paved ground and brick walls seen in
// perspective, their textures fading with distance and into the fog; a light vignette
// and dither of about 1.5 levels, a thin HUD. Mostly smooth gradients, with texture near
// the camera.
Bitmap FoggyScreenshot(int index, int w, int h) {
  Bitmap b;
  b.Reset(w, h, 24);
  const double sy = h / 1080.0;
  std::uint32_t seed = 4242u + static_cast<std::uint32_t>(index) * 6151u;
  const double horizon = h * (0.40 + 0.04 * std::sin(index * 1.3));
  const double focal = h * 0.9;
  const double eye = 1.7;  // camera height over the ground
  const double density = 0.035 + 0.01 * (index % 3);
  const Rgb fog = index % 2 ? Rgb{196, 184, 160} : Rgb{158, 172, 186};
  const Rgb zenith = index % 2 ? Rgb{120, 110, 120} : Rgb{70, 92, 128};
  const double glow_x = w * (0.3 + 0.4 * Hash(index, 1, seed));
  const double drift = index * 3.1;
  struct Wall {
    double left, right, depth, height;
  };
  std::vector<Wall> walls;
  for (int k = 0; k < 7; ++k) {
    const double depth = 6 + 50 * Hash(k, 2, seed);
    const double centre = (Hash(k, 3, seed) - 0.5) * depth * 1.6;
    const double width = 2 + 6 * Hash(k, 4, seed);
    walls.push_back({centre - width / 2, centre + width / 2, depth, 2.5 + 4 * Hash(k, 5, seed)});
  }
  std::sort(walls.begin(), walls.end(),
            [](const Wall& a, const Wall& c) { return a.depth < c.depth; });
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const double sx = (x - w / 2.0) / focal;  // view ray's slope across
      Rgb c{};
      double depth = 1e9;
      // The nearest wall the ray meets in this column, if it covers this row.
      for (const Wall& wall : walls) {
        const double u = sx * wall.depth;
        if (u < wall.left || u > wall.right) continue;
        const double up = (horizon - y) / focal * wall.depth + eye;  // height on the wall
        if (up < 0 || up > wall.height) continue;
        depth = wall.depth;
        c = SurfaceTexture((u + drift) * 4, up * 4, true, seed, std::exp(-depth / 25));
        break;
      }
      if (depth > 1e8 && y > horizon) {
        depth = eye * focal / (y - horizon);
        const double u = sx * depth + drift;
        c = SurfaceTexture(u, depth, false, seed + 3, std::exp(-depth / 12));
      }
      if (depth > 1e8) {
        const double t = std::clamp(y / horizon, 0.0, 1.0);
        c = Mix(zenith, fog, std::pow(t, 0.7));
        const double cloud = Noise(x / (300 * sy) + drift, y / (90 * sy), seed + 11, 4);
        c = Mix(c, Rgb{225, 225, 228}, 0.25 * cloud * t);
      } else {
        c = Mix(c, fog, 1 - std::exp(-density * depth));
      }
      const double gx = (x - glow_x) / w, gy = (y - horizon) / h;
      const double glow = 38 * std::exp(-(gx * gx + gy * gy) * 9);
      const double nx = x / double(w) - 0.5, ny = y / double(h) - 0.5;
      const double vignette = 1 - 0.35 * (nx * nx + ny * ny);
      const double dither = (double(Next(seed) % 7) + double(Next(seed) % 7) - 6.0) * 0.5;
      row[3 * x] = Clamp8((c.b + glow * 0.8) * vignette + dither + 0.5);
      row[3 * x + 1] = Clamp8((c.g + glow * 0.9) * vignette + dither + 0.5);
      row[3 * x + 2] = Clamp8((c.r + glow) * vignette + dither + 0.5);
    }
  }
  DrawHud(b, int(36 * sy));
  return b;
}

// Pixel art: a 320 x 180 scene of palette colours (sky bands with dithered edges, clouds,
// hills, a tiled ground, brick platforms, sprites, a score line), scaled up by whole
// pixels to the size asked, as such games save their screenshots.
Bitmap PixelArtScreenshot(int index, int w, int h) {
  const int scale = std::max(1, h / 180);
  const int lw = (w + scale - 1) / scale, lh = (h + scale - 1) / scale;
  std::vector<Ink> art(std::size_t(lw) * std::size_t(lh), 12);
  auto at = [&](int x, int y) -> Ink* {
    return x >= 0 && y >= 0 && x < lw && y < lh
               ? &art[std::size_t(y) * std::size_t(lw) + std::size_t(x)]
               : nullptr;
  };
  auto put = [&](int x, int y, Ink ink) {
    if (Ink* p = at(x, y)) *p = ink;
  };
  std::uint32_t seed = 9001u + static_cast<std::uint32_t>(index) * 4099u;
  const int scroll = index * 37;
  // Sky: bands from dark blue to light, two rows of checkerboard between bands.
  const Ink bands[] = {17, 1, 28, 12, 6};
  const int band_height = std::max(1, lh / 2 / 5);
  for (int y = 0; y < lh; ++y) {
    const int band = std::min(4, y / band_height);
    for (int x = 0; x < lw; ++x) {
      Ink ink = bands[band];
      if (band < 4 && y % band_height >= band_height - 2 && (x + y) % 2) ink = bands[band + 1];
      put(x, y, ink);
    }
  }
  // Clouds: clusters of discs, white over a grey underside.
  for (int k = 0; k < 6; ++k) {
    const int cx = int(Next(seed) % std::uint32_t(lw)),
              cy = 10 + int(Next(seed) % std::uint32_t(lh / 3));
    for (int d = 0; d < 4; ++d) {
      const int dx = cx + d * 7 - 10, r = 4 + int(Next(seed) % 5);
      for (int y = -r; y <= r; ++y)
        for (int x = -r; x <= r; ++x)
          if (x * x + y * y <= r * r) put(dx + x, cy + y, y > r / 2 ? 6 : 7);
    }
  }
  // Far hills and near hills, the near ones with a dithered lit edge.
  const int ground = lh - lh / 5;
  for (int x = 0; x < lw; ++x) {
    const double fx = x + scroll * 0.5;
    const int far = int(lh * 0.45 + 14 * std::sin(fx * 0.05) + 6 * std::sin(fx * 0.13));
    const int near =
        int(lh * 0.60 + 10 * std::sin((x + scroll) * 0.08 + 1) + 4 * std::sin(x * 0.31));
    for (int y = far; y < ground; ++y) put(x, y, 13);
    for (int y = near; y < ground; ++y) put(x, y, y < near + 2 && (x + y) % 2 ? 11 : 3);
  }
  // Ground: 16 x 16 tiles, a grass top and dirt with pebbles placed by the tile's hash.
  for (int y = ground; y < lh; ++y) {
    for (int x = 0; x < lw; ++x) {
      const int tx = (x + scroll) / 16, ty = (y - ground) / 16;
      const int px = (x + scroll) % 16, py = (y - ground) % 16;
      Ink ink = 4;
      if (ty == 0 && py < 3)
        ink = py == 2 && px % 3 == 0 ? 3 : 11;
      else if (Hash(tx * 16 + px / 3, ty * 16 + py / 3, seed) < 0.08)
        ink = 20;
      else if (px == 15 || py == 15)
        ink = 16;
      put(x, y, ink);
    }
  }
  // Brick platforms.
  for (int k = 0; k < 4; ++k) {
    const int px = int(Next(seed) % std::uint32_t(lw)),
              py = lh / 3 + int(Next(seed) % std::uint32_t(lh / 3));
    const int length = 3 + int(Next(seed) % 5);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < length * 16; ++x) {
        const bool mortar = y % 8 == 7 || (x + (y / 8) * 8) % 16 == 15;
        put(px + x, py + y, mortar ? 21 : (y % 8 == 0 ? 9 : 4));
      }
  }
  // Sprites: 16 x 16, mirrored left to right, three inks and a dark outline.
  for (int k = 0; k < 8; ++k) {
    std::array<Ink, 256> sprite{};
    const Ink inks[] = {Ink(8 + Next(seed) % 8), Ink(24 + Next(seed) % 8), 7};
    for (int y = 1; y < 15; ++y)
      for (int x = 1; x < 8; ++x) {
        const std::uint32_t r = Next(seed) % 10;
        const Ink ink = r < 4 ? 0 : inks[r % 3];
        sprite[std::size_t(y * 16 + x)] = sprite[std::size_t(y * 16 + 15 - x)] = ink;
      }
    const int sx = int(Next(seed) % std::uint32_t(lw - 16));
    const int sy = k < 4 ? ground - 16 : lh / 4 + int(Next(seed) % std::uint32_t(lh / 3));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const Ink ink = sprite[std::size_t(y * 16 + x)];
        const bool edge = ink == 0 && ((x > 0 && sprite[std::size_t(y * 16 + x - 1)]) ||
                                       (x < 15 && sprite[std::size_t(y * 16 + x + 1)]) ||
                                       (y > 0 && sprite[std::size_t((y - 1) * 16 + x)]) ||
                                       (y < 15 && sprite[std::size_t((y + 1) * 16 + x)]));
        if (ink)
          put(sx + x, sy + y, ink);
        else if (edge)
          put(sx + x, sy + y, 0);
      }
  }
  // Score line: 3 x 5 digit-like glyphs and hearts on a dark strip.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < lw; ++x) put(x, y, 0);
  for (int g = 0; g < 12; ++g) {
    const std::uint32_t bits = Next(seed) | 0x2A;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x)
        if (bits >> (y * 3 + x) & 1) put(4 + g * 5 + x, 2 + y, 7);
  }
  for (int k = 0; k < 3; ++k)
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 5; ++x)
        if ((y == 0 && x % 4 != 0) || (y > 0 && std::abs(x - 2) <= 4 - y))
          put(lw - 30 + k * 7 + x, 2 + y, 8);

  Bitmap b;
  b.Reset(w, h, 24);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* row = b.ScanLine(y);
    const Ink* line = &art[std::size_t(y / scale) * std::size_t(lw)];
    for (int x = 0; x < w; ++x) {
      const std::uint32_t c = kPixelPalette[line[x / scale]];
      row[3 * x] = std::uint8_t(c);
      row[3 * x + 1] = std::uint8_t(c >> 8);
      row[3 * x + 2] = std::uint8_t(c >> 16);
    }
  }
  return b;
}

Bitmap ToPalette(const Bitmap& rgb, int bits) {
  const int w = rgb.Width(), h = rgb.Height();
  Bitmap out;
  out.Reset(w, h, bits);
  const int colours = 1 << bits;
  // The picture's own colours, if they fit.
  std::vector<std::uint32_t> own;
  for (int y = 0; y < h && int(own.size()) <= colours; ++y) {
    const std::uint8_t* row = rgb.ScanLine(y);
    for (int x = 0; x < w && int(own.size()) <= colours; ++x) {
      const std::uint32_t c = std::uint32_t(row[3 * x]) | std::uint32_t(row[3 * x + 1]) << 8 |
                              std::uint32_t(row[3 * x + 2]) << 16;
      if (std::find(own.begin(), own.end(), c) == own.end()) own.push_back(c);
    }
  }
  std::vector<kestrello::PaletteEntry> palette;
  const bool exact = int(own.size()) <= colours;
  if (exact) {
    for (std::uint32_t c : own)
      palette.push_back({std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), 0});
  } else if (bits == 8) {
    for (int i = 0; i < 216; ++i)
      palette.push_back(
          {std::uint8_t(i / 36 * 51), std::uint8_t(i / 6 % 6 * 51), std::uint8_t(i % 6 * 51), 0});
  } else if (bits == 4) {
    for (int i = 0; i < 16; ++i)
      palette.push_back({std::uint8_t(i >> 3 & 1 ? 255 : 0), std::uint8_t((i >> 1 & 3) * 85),
                         std::uint8_t(i & 1 ? 255 : 0), 0});
  } else {
    palette = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  }
  out.SetPalette(palette);
  static constexpr int kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  // A channel dithered onto `levels` evenly spaced levels: the level's number.
  auto level = [](int v, int levels, int threshold) {
    const double step = 255.0 / (levels - 1);
    return std::clamp(int(v / step + (threshold + 0.5) / 16.0), 0, levels - 1);
  };
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = rgb.ScanLine(y);
    std::uint8_t* line = out.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const int b = row[3 * x], g = row[3 * x + 1], r = row[3 * x + 2];
      const int t = kBayer[y % 4][x % 4];
      int index;
      if (exact) {
        const std::uint32_t c = std::uint32_t(b) | std::uint32_t(g) << 8 | std::uint32_t(r) << 16;
        index = int(std::find(own.begin(), own.end(), c) - own.begin());
      } else if (bits == 8) {
        index = level(r, 6, t) * 36 + level(g, 6, t) * 6 + level(b, 6, t);
      } else if (bits == 4) {
        index = level(r, 2, t) << 3 | level(g, 4, t) << 1 | level(b, 2, t);
      } else {
        index = level((r * 3 + g * 6 + b) / 10, 2, t);
      }
      if (bits == 8) {
        line[x] = std::uint8_t(index);
      } else {
        const int per_byte = 8 / bits;
        const int shift = 8 - bits - (x % per_byte) * bits;
        line[x / per_byte] = std::uint8_t(line[x / per_byte] | index << shift);
      }
    }
  }
  return out;
}

Bitmap Screenshot(const char* kind, int index, int width, int height) {
  if (std::strcmp(kind, "flat") == 0) return FlatScreenshot(index, width, height);
  if (std::strcmp(kind, "grainy") == 0) return GrainyScreenshot(index, width, height);
  if (std::strcmp(kind, "foggy") == 0) return FoggyScreenshot(index, width, height);
  if (std::strcmp(kind, "pixel") == 0) return PixelArtScreenshot(index, width, height);
  return Bitmap();
}

}  // namespace bench
