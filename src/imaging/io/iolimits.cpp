/*
 * Keeps the process-wide pixel limit and memory budget for decoding in atomics, and checks a
 * proposed decode against them. A decoder calls checkDecodeSize with the image size, bits per
 * pixel and its own working bytes before it allocates anything. The check throws ImagingError
 * prefixed with the format name.
 */
#include "imaging/io/iolimits.h"
#include "imaging/limits.h"

#include <algorithm>
#include <atomic>

namespace kv::imaging {

namespace {
std::atomic<uint64_t> g_limit{kDefaultDecodePixelLimit};
std::atomic<uint64_t> g_budget{kDefaultDecodeBudget};
}

uint64_t decodePixelLimit() { return g_limit.load(); }
// The value is clamped, so 0 becomes 1 and anything above kMaxPixels becomes kMaxPixels.
void setDecodePixelLimit(uint64_t pixels) { g_limit = std::clamp<uint64_t>(pixels, 1, kMaxPixels); }
uint64_t decodeBudget() { return g_budget.load(); }
void setDecodeBudget(uint64_t bytes) { g_budget = std::max<uint64_t>(bytes, 1); }

void checkDecodeSize(int width, int height, int bitsPerPixel, const QString& formatName, uint64_t workingBytes) {
    // Sizes of zero or less skip this test and are left to checkImageSize.
    if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) > decodePixelLimit())
        throw ImagingError(QStringLiteral("%1 image of %2x%3 pixels exceeds the limit of %4 pixels")
                               .arg(formatName).arg(width).arg(height).arg(decodePixelLimit())
                               .toStdString());
    try {
        checkImageSize(width, height, bitsPerPixel);
    } catch (const ImagingError& e) {
        throw ImagingError(formatName.toStdString() + ": " + e.what());
    }
    // Rows are padded to 32 bits: width 10 at 24 bits is 240 bits, rounded up to 256 bits, which
    // is 32 bytes per row.
    const uint64_t plane = (uint64_t(width) * uint64_t(std::max(bitsPerPixel, 1)) + 31) / 32 * 4 * uint64_t(height);
    const uint64_t bytes = plane + workingBytes;
    if (bytes > decodeBudget()) {
        // Both figures are rounded up to whole megabytes for the message.
        auto mb = [](uint64_t b) { return (b + (1u << 20) - 1) >> 20; };
        throw ImagingError(QStringLiteral("%1 image of %2x%3 pixels needs %4 MB to decode, more than the limit of %5 MB")
                               .arg(formatName).arg(width).arg(height).arg(mb(bytes)).arg(mb(decodeBudget()))
                               .toStdString());
    }
}

} // namespace kv::imaging
