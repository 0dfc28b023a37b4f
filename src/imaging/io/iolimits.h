#pragma once
#include <QString>
#include <cstdint>

namespace kv::imaging {

// Decoders refuse images above this many pixels before allocating anything (decompression
// bombs: a few kilobytes that claim gigapixels). 2^28 is 16384 x 16384.
constexpr uint64_t kDefaultDecodePixelLimit = 1ull << 28;
uint64_t decodePixelLimit();
void setDecodePixelLimit(uint64_t pixels); // clamped to the engine's kMaxPixels

// Throws ImagingError naming the format when a w x h image may not be decoded.
void checkDecodeSize(int width, int height, int bitsPerPixel, const QString& formatName);

} // namespace kv::imaging
