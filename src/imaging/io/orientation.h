#pragma once
#include "imaging/bitmap/bitmap.h"

namespace kv::imaging {

// Turns pixels stored with EXIF orientation 1..8 upright (alpha plane included).
Bitmap applyExifOrientation(const Bitmap& stored, int orientation);
// The inverse: pixels that, stored with `orientation`, display as `upright`.
Bitmap storeWithExifOrientation(const Bitmap& upright, int orientation);

} // namespace kv::imaging
