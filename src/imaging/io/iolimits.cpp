#include "imaging/io/iolimits.h"
#include "imaging/limits.h"

#include <algorithm>
#include <atomic>

namespace kv::imaging {

namespace {
std::atomic<uint64_t> g_limit{kDefaultDecodePixelLimit};
}

uint64_t decodePixelLimit() { return g_limit.load(); }
void setDecodePixelLimit(uint64_t pixels) { g_limit = std::clamp<uint64_t>(pixels, 1, kMaxPixels); }

void checkDecodeSize(int width, int height, int bitsPerPixel, const QString& formatName) {
    if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) > decodePixelLimit())
        throw ImagingError(QStringLiteral("%1 image of %2x%3 pixels exceeds the limit of %4 pixels")
                               .arg(formatName).arg(width).arg(height).arg(decodePixelLimit())
                               .toStdString());
    try {
        checkImageSize(width, height, bitsPerPixel);
    } catch (const ImagingError& e) {
        throw ImagingError(formatName.toStdString() + ": " + e.what());
    }
}

} // namespace kv::imaging
