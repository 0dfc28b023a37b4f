#pragma once
#include <QString>
#include <cstdint>

namespace kv::imaging {

// Decoders refuse images above this many pixels before allocating anything (decompression
// bombs: a few kilobytes that claim gigapixels). 2^28 is 16384 x 16384.
constexpr uint64_t kDefaultDecodePixelLimit = 1ull << 28;
uint64_t decodePixelLimit();
void setDecodePixelLimit(uint64_t pixels); // clamped to the engine's kMaxPixels

// Memory one decode may take at its peak: the decoded bitmap and the decoder's own buffers
// (a QImage before conversion, progressive JPEG coefficients, libtiff's RGBA raster). A
// 100-megapixel 16-bit photo takes 0.6 to 1.6 GB depending on the format (docs/limits.md).
constexpr uint64_t kDefaultDecodeBudget = 1536ull << 20;
uint64_t decodeBudget();
void setDecodeBudget(uint64_t bytes);

// Throws ImagingError naming the format when a w x h image may not be decoded: beyond the pixel
// or size limits, or when its plane of `bitsPerPixel` plus `workingBytes` of decoder buffers
// exceed the decode budget.
void checkDecodeSize(int width, int height, int bitsPerPixel, const QString& formatName,
                     uint64_t workingBytes = 0);

} // namespace kv::imaging
