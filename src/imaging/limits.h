#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kv::imaging {

// Limits every size and count reaching the engine is checked against (docs/limits.md).
constexpr int kMaxDimension = 1'000'000;           // pixels per side
constexpr uint64_t kMaxPlaneBytes = 4ull << 30;    // one pixel plane, padded rows included
constexpr uint64_t kMaxPixels = 1ull << 30;        // width * height

// Bad input or a request the engine refuses; the text is meant for the user.
class ImagingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws ImagingError unless a plane of this size is allowed.
void checkImageSize(int width, int height, int bitsPerPixel);

} // namespace kv::imaging
