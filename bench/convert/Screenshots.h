// Deterministic game-like screenshots for the benchmarks: a flat kind (hard-edged shapes,
// a HUD, a noisy ground texture), a grainy kind (smooth shading under film grain, as
// modern games save them), a foggy kind (textured surfaces fading into fog, gradients under
// light dither) and pixel art (a small paletted scene scaled up by whole pixels).
#pragma once

#include "picture/Bitmap.h"

namespace bench {

kestrello::Bitmap FlatScreenshot(int index, int width, int height);
kestrello::Bitmap GrainyScreenshot(int index, int width, int height);
kestrello::Bitmap FoggyScreenshot(int index, int width, int height);
kestrello::Bitmap PixelArtScreenshot(int index, int width, int height);

// The kinds by name ("flat", "grainy", "foggy", "pixel"); an unknown name gives an empty
// picture.
kestrello::Bitmap Screenshot(const char* kind, int index, int width, int height);
inline constexpr const char* kScreenshotKinds[] = {"flat", "grainy", "foggy", "pixel"};

// The same picture as a palette picture of 8, 4 or 1 bits, as older games save theirs: its
// own colours where at most 2^bits of them are used (pixel art), else an ordered (4 x 4
// Bayer) dither onto a fixed palette (8 bits: a 6 x 6 x 6 cube; 4 bits: two levels of red
// and blue and four of green; 1 bit: black and white).
kestrello::Bitmap ToPalette(const kestrello::Bitmap& rgb, int bits);

}  // namespace bench
