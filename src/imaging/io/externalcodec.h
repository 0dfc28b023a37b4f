#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QString>

namespace kv::imaging {

// Microsoft HD Photo (JPEG XR) through the reference codec's command-line tools (JxrEncApp,
// JxrDecApp, Debian package libjxr-tools), lossless. Without them both fail with a message
// that names the format and the missing tool.
Bitmap readHdPhotoFile(const QString& path);
void writeHdPhotoFile(const Bitmap& bitmap, const QString& path);

} // namespace kv::imaging
