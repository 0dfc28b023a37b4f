#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/io/ioparams.h"

#include <QString>

namespace kv::imaging {

// Process-wide RAW decoder choice: 0 automatic, 1 native, 2 library (LibRaw), 3 system imaging
// codecs, 4 legacy. Only LibRaw exists here: every choice but 3 decodes with it, and 3 fails.
int rawDecoder();
void setRawDecoder(int decoder);

// Decodes a camera RAW file with the RAW_* options of `params` (thumbnail, embedded JPEG,
// half or full size) and fills its size, bit depth and the shot's metadata. Throws
// ImagingError when the file cannot be decoded.
Bitmap readRawFile(const QString& path, IOParams& params);

} // namespace kv::imaging
