// Nearest-neighbour stretching of a picture in place, as the conversion pass resizes.
#pragma once

#include "picture/Bitmap.h"

namespace kestrello {

// Stretches the picture to exactly width x height pixels; the aspect ratio is not kept.
// Every target pixel (x, y) takes the source pixel (x * W / width, y * H / height), W x H
// being the old size, in integer arithmetic (rounded down): shrinking drops rows and
// columns, enlarging repeats them. Pixel format, palette, masks and transparency mark are
// kept, 1- and 4-bit pictures included. Throws PictureError for a width or height below
// 1, an empty picture, or a size beyond kMaxPictureBytes; the picture is then unchanged.
void ResizeBitmap(Bitmap& picture, int width, int height);

}  // namespace kestrello
