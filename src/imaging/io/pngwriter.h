#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QString>

namespace kv::imaging {

// libpng writer: zlib level 0..9, Adam7 interlacing, resolution (pHYs). Grey, 16-bit grey,
// 48-bit, palette and 1-bit bitmaps keep their depth; alpha is written when not all opaque.
void writePngFile(const Bitmap& bitmap, const QString& path, int compressionLevel, bool interlaced,
                  double dpiX, double dpiY);

} // namespace kv::imaging
