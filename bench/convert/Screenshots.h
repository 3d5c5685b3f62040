// Deterministic game-like screenshots for the benchmarks: a flat kind (hard-edged shapes,
// a HUD, a noisy ground texture) and a grainy kind (smooth shading under film grain, as
// modern games save them).
#pragma once

#include "picture/Bitmap.h"

namespace bench {

kestrello::Bitmap FlatScreenshot(int index, int width, int height);
kestrello::Bitmap GrainyScreenshot(int index, int width, int height);

}  // namespace bench
