#pragma once
#include <cstddef>
#include <cstdint>

namespace kv::imaging {

// Ordinals are stored in project files: never reorder.
enum class PixelFormat : uint8_t {
    ieNull = 0,
    ie1g,     // 1 bit per pixel, most significant bit first, 1 = white
    ie8p,     // 8-bit index into the palette
    ie8g,     // 8-bit grey
    ie16g,    // 16-bit grey, native endian
    ie24RGB,  // blue, green, red
    ie32f,    // 32-bit float grey, black/white values give the range
    ieCMYK,   // cyan, magenta, yellow, black; 255 = full ink
    ie48RGB,  // red, green, blue, 16 bits each
    ieCIELab, // L (0..255 = 0..100), a and b as signed bytes
    ie32RGB,  // blue, green, red, unused byte (alpha lives in the alpha plane)
};
constexpr int kPixelFormatCount = 11;

constexpr int bitsPerPixel(PixelFormat f) {
    switch (f) {
    case PixelFormat::ie1g: return 1;
    case PixelFormat::ie8p:
    case PixelFormat::ie8g: return 8;
    case PixelFormat::ie16g: return 16;
    case PixelFormat::ie24RGB:
    case PixelFormat::ieCIELab: return 24;
    case PixelFormat::ie32f:
    case PixelFormat::ieCMYK:
    case PixelFormat::ie32RGB: return 32;
    case PixelFormat::ie48RGB: return 48;
    case PixelFormat::ieNull: return 0;
    }
    return 0;
}

// Rows are padded to a multiple of `alignBits` (32 normally), the layout the project file stores.
constexpr size_t rowBytes(int width, PixelFormat f, int alignBits = 32) {
    const uint64_t bits = uint64_t(width) * uint64_t(bitsPerPixel(f));
    const uint64_t a = uint64_t(alignBits > 0 ? alignBits : 8);
    return size_t(((bits + a - 1) / a) * a / 8);
}

const char* pixelFormatName(PixelFormat f);
bool isValidPixelFormat(int ordinal);

} // namespace kv::imaging
