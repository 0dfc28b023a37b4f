/*
 * Implements Bitmap, a pixel grid in one PixelFormat layout on top of a reference-counted
 * PixelBuffer, with an optional ie8g alpha plane held by value. Copies share the buffer, and
 * bits() goes through detach(), which copies the pixels only while another Bitmap still shares
 * them. Format conversions meet in one 16-bit-per-channel RGB row: decodeRow turns any format into
 * it and encodeRow writes it back, beside fast paths for common 8-bit pairs and a quantiser for
 * palettes. Bitmaps are also exposed as OpenCV matrices and QImages, and built from QImages.
 */
#include "imaging/bitmap/bitmap.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/bitmap/quantize.h"

#include <cmath>
#include <cstring>
#include <opencv2/core.hpp>

namespace kv::imaging {

const char* pixelFormatName(PixelFormat f) {
    // The names are indexed by the enum's ordinal, so their order must follow PixelFormat; any
    // ordinal outside the table gives "?".
    static const char* names[] = {"ieNull", "ie1g",  "ie8p",    "ie8g",     "ie16g", "ie24RGB",
                                  "ie32f",  "ieCMYK", "ie48RGB", "ieCIELab", "ie32RGB"};
    const int i = int(f);
    return i >= 0 && i < kPixelFormatCount ? names[i] : "?";
}

bool isValidPixelFormat(int ordinal) { return ordinal >= 0 && ordinal < kPixelFormatCount; }

// Throws for non-positive sizes, for a side or pixel count over the limits, and for a plane larger
// than kMaxPlaneBytes. Rows are sized as padded to 32 bits, so width 10 at 1 bpp needs (10 + 31) /
// 32 * 4 = 4 bytes. 64-bit arithmetic keeps width * height from overflowing, and bpp <= 0 counts
// as 8.
void checkImageSize(int width, int height, int bpp) {
    if (width <= 0 || height <= 0)
        throw ImagingError("Invalid image size " + std::to_string(width) + "x" +
                           std::to_string(height));
    if (width > kMaxDimension || height > kMaxDimension ||
        uint64_t(width) * uint64_t(height) > kMaxPixels)
        throw ImagingError("Image size " + std::to_string(width) + "x" + std::to_string(height) +
                           " exceeds the limit");
    const uint64_t bits = uint64_t(width) * uint64_t(bpp > 0 ? bpp : 8);
    if ((bits + 31) / 32 * 4 * uint64_t(height) > kMaxPlaneBytes)
        throw ImagingError("Image of " + std::to_string(width) + "x" + std::to_string(height) +
                           " needs more memory than the limit");
}

// ---------------------------------------------------------------------------------------------
PixelBuffer::PixelBuffer(size_t bytes, bool zero)
    : m_block(PixelAllocator::instance().allocate(bytes, zero)), m_allocated(bytes), m_data(m_block), m_size(bytes) {}

// A view into a larger block. The range is checked after allocation, so the block is released
// before throwing, because no destructor runs for a constructor that throws. Allocated 100, offset
// 90 and bytes 20 fail, since 20 > 100 - 90.
PixelBuffer::PixelBuffer(size_t allocated, size_t offset, size_t bytes)
    : m_block(PixelAllocator::instance().allocate(allocated)), m_allocated(allocated), m_data(m_block + offset),
      m_size(bytes) {
    if (offset > allocated || bytes > allocated - offset) {
        PixelAllocator::instance().release(m_block, m_allocated);
        throw ImagingError("Pixel buffer view out of its block");
    }
}

// For a block from PixelAllocator::mapBlock. One under kLargeThreshold is unmapped and refused,
// because release() would give a block of that size to std::free.
PixelBuffer::PixelBuffer(uint8_t* block, size_t bytes, Adopt)
    : m_block(block), m_allocated(bytes), m_data(block), m_size(bytes) {
    if (bytes < PixelAllocator::kLargeThreshold) {
        PixelAllocator::unmapBlock(block, bytes);
        throw ImagingError("Adopted pixel block too small");
    }
    PixelAllocator::instance().adopt(bytes);
}

// Releases the whole block with its allocated size, not the view's offset and size.
PixelBuffer::~PixelBuffer() { PixelAllocator::instance().release(m_block, m_allocated); }

// ---------------------------------------------------------------------------------------------
Bitmap::Bitmap(int width, int height, PixelFormat format, Init init)
    : m_width(width), m_height(height), m_format(format) {
    if (format == PixelFormat::ieNull || !isValidPixelFormat(int(format)))
        throw ImagingError("Invalid pixel format");
    checkImageSize(width, height, bitsPerPixel(format));
    m_stride = rowBytes(width, format);
    allocate(init);
    if (format == PixelFormat::ie8p) {
        m_palette.resize(256);
        for (int i = 0; i < 256; ++i) m_palette[i] = qRgb(i, i, i);
    }
}

// Wraps an existing buffer that must hold at least byteCount() bytes; the buffer stays shared with
// whoever else holds it.
Bitmap::Bitmap(int width, int height, PixelFormat format, std::shared_ptr<PixelBuffer> buffer)
    : m_width(width), m_height(height), m_format(format) {
    if (format == PixelFormat::ieNull || !isValidPixelFormat(int(format)))
        throw ImagingError("Invalid pixel format");
    checkImageSize(width, height, bitsPerPixel(format));
    m_stride = rowBytes(width, format);
    if (!buffer || buffer->size() < byteCount()) throw ImagingError("Pixel buffer too small for the bitmap");
    m_buf = std::move(buffer);
    if (format == PixelFormat::ie8p) {
        m_palette.resize(256);
        for (int i = 0; i < 256; ++i) m_palette[i] = qRgb(i, i, i);
    }
}

// The pixel buffer is shared, not copied. The alpha plane becomes a new Bitmap object, but its own
// copy constructor again shares its pixels until one side writes.
Bitmap::Bitmap(const Bitmap& o)
    : m_width(o.m_width), m_height(o.m_height), m_format(o.m_format), m_stride(o.m_stride),
      m_full(o.m_full), m_buf(o.m_buf), m_palette(o.m_palette),
      m_alpha(o.m_alpha ? std::make_unique<Bitmap>(*o.m_alpha) : nullptr) {}

Bitmap& Bitmap::operator=(const Bitmap& o) {
    if (this == &o) return *this;
    m_width = o.m_width;
    m_height = o.m_height;
    m_format = o.m_format;
    m_stride = o.m_stride;
    m_full = o.m_full;
    m_buf = o.m_buf;
    m_palette = o.m_palette;
    m_alpha = o.m_alpha ? std::make_unique<Bitmap>(*o.m_alpha) : nullptr;
    return *this;
}

void Bitmap::allocate(Init init) {
    m_buf = std::make_shared<PixelBuffer>(byteCount(), init == Init::Zero);
}

// Writable access detaches first, so calling this on a shared bitmap costs a full copy; a bitmap
// without a buffer gives nullptr.
uint8_t* Bitmap::bits() {
    if (!m_buf) return nullptr;
    detach();
    return m_buf->data();
}

void Bitmap::detach() {
    // A use count of 1 means this bitmap is the sole owner and may write in place. Otherwise it
    // takes a private copy, and the other owners keep the old buffer.
    if (!m_buf || m_buf.use_count() == 1) return;
    auto fresh = std::make_shared<PixelBuffer>(byteCount(), false);
    std::memcpy(fresh->data(), m_buf->data(), byteCount());
    m_buf = std::move(fresh);
}

// Longer palettes are cut to 256 entries; shorter ones stay short, and readers treat indexes past
// the end as black.
void Bitmap::setPalette(const QVector<QRgb>& p) {
    m_palette = p;
    if (m_palette.size() > 256) m_palette.resize(256);
}

// The first call creates a fully opaque plane filled with 255.
Bitmap& Bitmap::alpha() {
    if (!m_alpha) {
        m_alpha = std::make_unique<Bitmap>(m_width, m_height, PixelFormat::ie8g, Init::Uninitialized);
        std::memset(m_alpha->bits(), 255, m_alpha->byteCount());
    }
    // The caller may write through this reference, so the cached flag can no longer be trusted.
    m_alpha->m_full = false;
    return *m_alpha;
}

// The plane must match the image size exactly. It is converted to ie8g if needed and loses any
// alpha of its own.
void Bitmap::setAlpha(const Bitmap& plane) {
    if (plane.width() != m_width || plane.height() != m_height)
        throw ImagingError("Alpha plane size does not match the image");
    Bitmap a = plane.format() == PixelFormat::ie8g ? plane : plane.convertedTo(PixelFormat::ie8g);
    a.removeAlpha();
    m_alpha = std::make_unique<Bitmap>(std::move(a));
}

// m_full caches "every value is 255". Without it the plane is scanned, stopping at the first value
// below 255.
bool Bitmap::alphaIsFull() const {
    if (!m_alpha) return true;
    if (m_alpha->m_full) return true;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* a = m_alpha->constScanline(y);
        for (int x = 0; x < m_width; ++x)
            if (a[x] != 255) return false;
    }
    return true;
}

void Bitmap::updateAlphaFull() {
    if (m_alpha) {
        // Clearing the flag first forces alphaIsFull() to scan instead of returning the old cached
        // answer.
        m_alpha->m_full = false;
        m_alpha->m_full = alphaIsFull();
    }
}

// ---- pixel access -----------------------------------------------------------------------------
namespace {

// Clamps to 0..65535 and rounds to nearest: 1.6 gives 2.
inline uint16_t clamp16(double v) { return uint16_t(std::clamp(v, 0.0, 65535.0) + 0.5); }

// sRGB (0..255) <-> CIE L*a*b* (D65).
double srgbToLinear(double c) {
    c /= 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double linearToSrgb(double c) {
    c = c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    return std::clamp(c * 255.0, 0.0, 255.0);
}
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;
// The CIE L*a*b* companding function, with its linear segment for small t so that values near
// black stay finite and continuous.
double labF(double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; }
double labFInv(double t) { return t * t * t > 216.0 / 24389 ? t * t * t : (116 * t - 16) * 27 / 24389.0; }

// L (0..100) is stored scaled to 0..255, while a and b are stored as signed bytes clamped to
// -128..127. White (255, 255, 255) gives L 100, stored as 255, with a and b near 0.
void rgbToLab(int r, int g, int b, uint8_t* out) {
    const double R = srgbToLinear(r), G = srgbToLinear(g), B = srgbToLinear(b);
    const double X = 0.4124 * R + 0.3576 * G + 0.1805 * B;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
    const double fx = labF(X / kXn), fy = labF(Y / kYn), fz = labF(Z / kZn);
    const double L = 116 * fy - 16, A = 500 * (fx - fy), Bb = 200 * (fy - fz);
    out[0] = uint8_t(std::clamp(std::lround(L * 255.0 / 100.0), 0L, 255L));
    out[1] = uint8_t(int8_t(std::clamp(std::lround(A), -128L, 127L)));
    out[2] = uint8_t(int8_t(std::clamp(std::lround(Bb), -128L, 127L)));
}

void labToRgb(const uint8_t* in, double* rgb) {
    // Undoes the storage of rgbToLab: the byte L goes back to 0..100, and a and b are read as
    // signed bytes.
    const double L = in[0] * 100.0 / 255.0, A = int8_t(in[1]), Bb = int8_t(in[2]);
    const double fy = (L + 16) / 116, fx = fy + A / 500, fz = fy - Bb / 200;
    const double X = kXn * labFInv(fx), Y = kYn * labFInv(fy), Z = kZn * labFInv(fz);
    rgb[0] = linearToSrgb(3.2406 * X - 1.5372 * Y - 0.4986 * Z);
    rgb[1] = linearToSrgb(-0.9689 * X + 1.8758 * Y + 0.0415 * Z);
    rgb[2] = linearToSrgb(0.0557 * X - 0.2040 * Y + 1.0570 * Z);
}

// One row decoded to 16-bit RGB: the common ground of every conversion, so 16-bit formats
// keep their precision among themselves.
void decodeRow(const Bitmap& b, int y, uint16_t* rgb, int x0 = 0, int n = -1) {
    const uint8_t* s = b.constScanline(y);
    // With n < 0 the whole row is decoded; otherwise n pixels from x0, with pixel x0 written to
    // rgb[0].
    const int w = n < 0 ? b.width() : x0 + n; // pixels x0 .. w-1 go to rgb[0..]
    switch (b.format()) {
    case PixelFormat::ie1g:
        for (int x = x0; x < w; ++x) {
            // Bits are packed with the most significant bit first: pixel 10 is bit 5 of byte 1. A
            // set bit is white.
            const uint16_t v = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 65535 : 0;
            rgb[3 * (x - x0)] = rgb[3 * (x - x0) + 1] = rgb[3 * (x - x0) + 2] = v;
        }
        break;
    case PixelFormat::ie8p: {
        const auto& pal = b.palette();
        for (int x = x0; x < w; ++x) {
            // An index past the palette's end decodes as black.
            const QRgb c = s[x] < pal.size() ? pal[s[x]] : 0;
            // Multiplying by 257 maps 0..255 exactly onto 0..65535, so 255 becomes 65535.
            rgb[3 * (x - x0)] = uint16_t(qRed(c) * 257);
            rgb[3 * (x - x0) + 1] = uint16_t(qGreen(c) * 257);
            rgb[3 * (x - x0) + 2] = uint16_t(qBlue(c) * 257);
        }
        break;
    }
    case PixelFormat::ie8g:
        for (int x = x0; x < w; ++x) rgb[3 * (x - x0)] = rgb[3 * (x - x0) + 1] = rgb[3 * (x - x0) + 2] = uint16_t(s[x] * 257);
        break;
    case PixelFormat::ie16g: {
        const auto* p = reinterpret_cast<const uint16_t*>(s);
        for (int x = x0; x < w; ++x) rgb[3 * (x - x0)] = rgb[3 * (x - x0) + 1] = rgb[3 * (x - x0) + 2] = p[x];
        break;
    }
    case PixelFormat::ie24RGB:
        for (int x = x0; x < w; ++x) {
            // 24- and 32-bit pixels are stored blue, green, red in memory; the common row is red,
            // green, blue.
            rgb[3 * (x - x0)] = uint16_t(s[3 * x + 2] * 257);
            rgb[3 * (x - x0) + 1] = uint16_t(s[3 * x + 1] * 257);
            rgb[3 * (x - x0) + 2] = uint16_t(s[3 * x] * 257);
        }
        break;
    case PixelFormat::ie32RGB:
        for (int x = x0; x < w; ++x) {
            rgb[3 * (x - x0)] = uint16_t(s[4 * x + 2] * 257);
            rgb[3 * (x - x0) + 1] = uint16_t(s[4 * x + 1] * 257);
            rgb[3 * (x - x0) + 2] = uint16_t(s[4 * x] * 257);
        }
        break;
    case PixelFormat::ie32f: {
        const auto* p = reinterpret_cast<const float*>(s);
        for (int x = x0; x < w; ++x) {
            // NaN and infinities become 0; the 0..1 range maps to 0..65535 and anything outside is
            // clamped.
            const float v = std::isfinite(p[x]) ? p[x] : 0.f;
            rgb[3 * (x - x0)] = rgb[3 * (x - x0) + 1] = rgb[3 * (x - x0) + 2] = clamp16(v * 65535.0);
        }
        break;
    }
    case PixelFormat::ieCMYK:
        for (int x = x0; x < w; ++x) {
            // Each channel is (255 - ink) * (255 - K) / 255, widened to 16 bits. C = 0 and K = 0
            // give 255 * 255 * 257 / 255 = 65535, which still fits in an int.
            const int k = 255 - s[4 * x + 3];
            for (int c = 0; c < 3; ++c) rgb[3 * (x - x0) + c] = uint16_t((255 - s[4 * x + c]) * k * 257 / 255);
        }
        break;
    case PixelFormat::ie48RGB: {
        const auto* p = reinterpret_cast<const uint16_t*>(s);
        // ie48RGB already uses the common layout, so the row is copied straight.
        std::memcpy(rgb, p + 3 * x0, size_t(w - x0) * 6);
        break;
    }
    case PixelFormat::ieCIELab:
        for (int x = x0; x < w; ++x) {
            double c[3];
            labToRgb(s + 3 * x, c);
            for (int i = 0; i < 3; ++i) rgb[3 * (x - x0) + i] = clamp16(c[i] * 257.0);
        }
        break;
    case PixelFormat::ieNull: break;
    }
}

// Rounds to nearest: 65535 gives 255, and 257 gives (257 * 255 + 32767) / 65535 = 1.
inline uint8_t to8(uint16_t v) { return uint8_t((uint32_t(v) * 255 + 32767) / 65535); }

void encodeRow(Bitmap& b, int y, const uint16_t* rgb, int x0 = 0, int n = -1) {
    uint8_t* d = b.scanline(y);
    const int w = n < 0 ? b.width() : x0 + n; // rgb[0..] goes to pixels x0 .. w-1
    switch (b.format()) {
    case PixelFormat::ie1g:
        // A whole-row write clears the full stride, padding bits included; partial writes set or
        // clear only their own bits.
        if (x0 == 0 && w == b.width()) std::memset(d, 0, b.stride()); // padding bits too
        for (int x = x0; x < w; ++x) {
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            // A pixel with luma 128 or more sets its bit (white); darker pixels clear it.
            if (luma(to8(rgb[3 * (x - x0)]), to8(rgb[3 * (x - x0) + 1]), to8(rgb[3 * (x - x0) + 2])) >= 128)
                d[x >> 3] |= bit;
            else
                d[x >> 3] &= uint8_t(~bit);
        }
        break;
    case PixelFormat::ie8g:
        for (int x = x0; x < w; ++x) d[x] = luma(to8(rgb[3 * (x - x0)]), to8(rgb[3 * (x - x0) + 1]), to8(rgb[3 * (x - x0) + 2]));
        break;
    case PixelFormat::ie16g: {
        auto* p = reinterpret_cast<uint16_t*>(d);
        for (int x = x0; x < w; ++x)
            p[x] = uint16_t((uint32_t(rgb[3 * (x - x0)]) * 19595 + uint32_t(rgb[3 * (x - x0) + 1]) * 38470 +
                             uint32_t(rgb[3 * (x - x0) + 2]) * 7471 + 32768) >> 16);
        break;
    }
    case PixelFormat::ie24RGB:
        for (int x = x0; x < w; ++x) {
            d[3 * x] = to8(rgb[3 * (x - x0) + 2]);
            d[3 * x + 1] = to8(rgb[3 * (x - x0) + 1]);
            d[3 * x + 2] = to8(rgb[3 * (x - x0)]);
        }
        break;
    case PixelFormat::ie32RGB:
        for (int x = x0; x < w; ++x) {
            d[4 * x] = to8(rgb[3 * (x - x0) + 2]);
            d[4 * x + 1] = to8(rgb[3 * (x - x0) + 1]);
            d[4 * x + 2] = to8(rgb[3 * (x - x0)]);
            d[4 * x + 3] = 255;
        }
        break;
    case PixelFormat::ie32f: {
        auto* p = reinterpret_cast<float*>(d);
        for (int x = x0; x < w; ++x)
            p[x] = float((0.299 * rgb[3 * (x - x0)] + 0.587 * rgb[3 * (x - x0) + 1] + 0.114 * rgb[3 * (x - x0) + 2]) / 65535.0);
        break;
    }
    case PixelFormat::ieCMYK:
        for (int x = x0; x < w; ++x) {
            const int r = to8(rgb[3 * (x - x0)]), g = to8(rgb[3 * (x - x0) + 1]), bl = to8(rgb[3 * (x - x0) + 2]);
            // K is the distance of the brightest channel from white. Pure black (K = 255) is
            // handled apart, because the general formula would divide by 255 - K = 0.
            const int k = 255 - std::max({r, g, bl});
            uint8_t* o = d + 4 * x;
            if (k == 255) {
                o[0] = o[1] = o[2] = 0;
            } else {
                o[0] = uint8_t((255 - r - k) * 255 / (255 - k));
                o[1] = uint8_t((255 - g - k) * 255 / (255 - k));
                o[2] = uint8_t((255 - bl - k) * 255 / (255 - k));
            }
            o[3] = uint8_t(k);
        }
        break;
    case PixelFormat::ie48RGB:
        std::memcpy(d + 6 * x0, rgb, size_t(w - x0) * 6);
        break;
    case PixelFormat::ieCIELab:
        for (int x = x0; x < w; ++x) rgbToLab(to8(rgb[3 * (x - x0)]), to8(rgb[3 * (x - x0) + 1]), to8(rgb[3 * (x - x0) + 2]), d + 3 * x);
        break;
    case PixelFormat::ie8p:  // handled by the quantiser
    case PixelFormat::ieNull: break;
    }
}

} // namespace

QRgb Bitmap::pixel(int x, int y) const {
    // Outside the bitmap, or on an empty one, the result is 0. Alpha comes from the plane when
    // there is one, else 255.
    if (isNull() || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0;
    const int a = m_alpha ? m_alpha->constScanline(y)[x] : 255;
    const uint8_t* s = constScanline(y);
    switch (m_format) {
    case PixelFormat::ie8g: return qRgba(s[x], s[x], s[x], a);
    case PixelFormat::ie24RGB: return qRgba(s[3 * x + 2], s[3 * x + 1], s[3 * x], a);
    case PixelFormat::ie32RGB: return qRgba(s[4 * x + 2], s[4 * x + 1], s[4 * x], a);
    case PixelFormat::ie8p: {
        const QRgb c = s[x] < m_palette.size() ? m_palette[s[x]] : 0;
        return qRgba(qRed(c), qGreen(c), qBlue(c), a);
    }
    default: break;
    }
    // Other formats: decode just this pixel through the common 16-bit form.
    uint16_t rgb[3];
    // Formats without a direct case decode only this pixel (x0 = x, n = 1) through the common
    // 16-bit row.
    decodeRow(*this, y, rgb, x, 1);
    return qRgba(to8(rgb[0]), to8(rgb[1]), to8(rgb[2]), a);
}

void Bitmap::setPixel(int x, int y, QRgb c) {
    if (isNull() || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    // The alpha plane is created only when one exists already or the colour is not fully opaque,
    // so opaque drawing stays planeless.
    if (m_alpha || qAlpha(c) != 255) {
        alpha().scanline(y)[x] = uint8_t(qAlpha(c));
        m_alpha->m_full = false;
    }
    uint8_t* d = scanline(y);
    switch (m_format) {
    case PixelFormat::ie8g: d[x] = luma(qRed(c), qGreen(c), qBlue(c)); return;
    case PixelFormat::ie24RGB: d[3 * x] = uint8_t(qBlue(c)); d[3 * x + 1] = uint8_t(qGreen(c)); d[3 * x + 2] = uint8_t(qRed(c)); return;
    case PixelFormat::ie32RGB: d[4 * x] = uint8_t(qBlue(c)); d[4 * x + 1] = uint8_t(qGreen(c)); d[4 * x + 2] = uint8_t(qRed(c)); d[4 * x + 3] = 255; return;
    // A palette image stores the index of the palette entry nearest to the colour; the palette
    // itself is not changed.
    case PixelFormat::ie8p: d[x] = uint8_t(nearestPaletteIndex(m_palette, c)); return;
    default: break;
    }
    const uint16_t rgb[3] = {uint16_t(qRed(c) * 257), uint16_t(qGreen(c) * 257), uint16_t(qBlue(c) * 257)};
    encodeRow(*this, y, rgb, x, 1);
}

void Bitmap::fill(QRgb c) {
    if (isNull()) return;
    if (m_alpha || qAlpha(c) != 255) {
        Bitmap& a = alpha();
        std::memset(a.bits(), qAlpha(c), a.byteCount());
        // The plane is marked full only for an opaque colour, since every value was just set to
        // that alpha.
        a.m_full = qAlpha(c) == 255;
    }
    uint8_t* d = bits();
    if (m_format == PixelFormat::ie8g) {
        std::memset(d, luma(qRed(c), qGreen(c), qBlue(c)), byteCount());
        return;
    }
    if (m_format == PixelFormat::ie8p) {
        std::memset(d, nearestPaletteIndex(m_palette, c), byteCount());
        return;
    }
    std::vector<uint16_t> row(size_t(m_width) * 3);
    for (int x = 0; x < m_width; ++x) {
        row[3 * x] = uint16_t(qRed(c) * 257);
        row[3 * x + 1] = uint16_t(qGreen(c) * 257);
        row[3 * x + 2] = uint16_t(qBlue(c) * 257);
    }
    // Only row 0 is encoded; the other rows copy its full stride, padding included, which works
    // for every format because every row holds the same bytes.
    encodeRow(*this, 0, row.data());
    for (int y = 1; y < m_height; ++y) std::memcpy(d + size_t(y) * m_stride, d, m_stride);
}

// ---- conversion --------------------------------------------------------------------------------
Bitmap Bitmap::convertedTo(PixelFormat f) const {
    // The same format gives a copy that shares the pixel buffer.
    if (f == m_format) return *this;
    if (isNull()) throw ImagingError("Cannot convert an empty bitmap");
    // Allocated before choosing a path; the palette branch replaces it with the quantiser's
    // result.
    Bitmap out(m_width, m_height, f, Init::Uninitialized);
    const uint8_t* src0 = constBits();
    // Fast paths between the everyday 8-bit formats.
    if (m_format == PixelFormat::ie24RGB && f == PixelFormat::ie32RGB) {
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* s = src0 + y * m_stride;
            uint8_t* d = out.scanline(y);
            for (int x = 0; x < m_width; ++x) {
                // Both formats store blue, green, red, so bytes are copied in order and the fourth
                // byte is set to 255.
                d[4 * x] = s[3 * x]; d[4 * x + 1] = s[3 * x + 1]; d[4 * x + 2] = s[3 * x + 2]; d[4 * x + 3] = 255;
            }
        }
    } else if (m_format == PixelFormat::ie32RGB && f == PixelFormat::ie24RGB) {
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* s = src0 + y * m_stride;
            uint8_t* d = out.scanline(y);
            for (int x = 0; x < m_width; ++x) { d[3 * x] = s[4 * x]; d[3 * x + 1] = s[4 * x + 1]; d[3 * x + 2] = s[4 * x + 2]; }
        }
    } else if (m_format == PixelFormat::ie8g && f == PixelFormat::ie24RGB) {
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* s = src0 + y * m_stride;
            uint8_t* d = out.scanline(y);
            for (int x = 0; x < m_width; ++x) d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
        }
    } else if (m_format == PixelFormat::ie24RGB && f == PixelFormat::ie8g) {
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* s = src0 + y * m_stride;
            uint8_t* d = out.scanline(y);
            for (int x = 0; x < m_width; ++x) d[x] = luma(s[3 * x + 2], s[3 * x + 1], s[3 * x]);
        }
    } else if (f == PixelFormat::ie8p) {
        out = quantizeTo8p(*this);
    } else {
        // General path: one row buffer is reused for every row, decoded from this bitmap and
        // encoded into the new one.
        std::vector<uint16_t> row(size_t(m_width) * 3);
        for (int y = 0; y < m_height; ++y) {
            decodeRow(*this, y, row.data());
            encodeRow(out, y, row.data());
        }
    }
    // The alpha plane is carried over unchanged, whatever the target format.
    if (m_alpha) out.m_alpha = std::make_unique<Bitmap>(*m_alpha);
    return out;
}

// ---- geometry -----------------------------------------------------------------------------------
Bitmap Bitmap::copy(const QRect& r) const {
    // The rectangle is clipped to the bitmap first; (-5, -5, 10, 10) on a 100 x 100 image copies
    // (0, 0, 5, 5). An empty intersection gives a null bitmap.
    const QRect c = r.intersected(rect());
    if (c.isEmpty()) return {};
    Bitmap out(c.width(), c.height(), m_format, Init::Uninitialized);
    out.m_palette = m_palette;
    const int bpp = bitsPerPixel(m_format);
    for (int y = 0; y < c.height(); ++y) {
        const uint8_t* s = constScanline(c.y() + y);
        uint8_t* d = out.scanline(y);
        if (bpp >= 8) {
            // Byte-sized formats copy whole pixels. The 1-bit format is moved bit by bit, because
            // the source column need not start on a byte boundary.
            std::memcpy(d, s + size_t(c.x()) * (bpp / 8), size_t(c.width()) * (bpp / 8));
        } else {
            std::memset(d, 0, out.m_stride);
            for (int x = 0; x < c.width(); ++x) {
                const int sx = c.x() + x;
                if ((s[sx >> 3] >> (7 - (sx & 7))) & 1) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
    }
    if (m_alpha) out.m_alpha = std::make_unique<Bitmap>(m_alpha->copy(c));
    out.m_full = m_full;
    return out;
}

void Bitmap::draw(const Bitmap& src, int x, int y) {
    // A source in another format is converted first and drawn through the same path.
    if (src.m_format != m_format) {
        draw(src.convertedTo(m_format), x, y);
        return;
    }
    const QRect dst = QRect(x, y, src.m_width, src.m_height).intersected(rect());
    if (dst.isEmpty()) return;
    const int bpp = bitsPerPixel(m_format);
    for (int yy = dst.top(); yy <= dst.bottom(); ++yy) {
        const uint8_t* s = src.constScanline(yy - y);
        uint8_t* d = scanline(yy);
        if (bpp >= 8) {
            // Source row and column are offset by the drawing position: destination pixel (xx, yy)
            // reads source (xx - x, yy - y).
            std::memcpy(d + size_t(dst.x()) * (bpp / 8), s + size_t(dst.x() - x) * (bpp / 8),
                        size_t(dst.width()) * (bpp / 8));
        } else {
            for (int xx = dst.left(); xx <= dst.right(); ++xx) {
                const int sx = xx - x;
                const bool on = (s[sx >> 3] >> (7 - (sx & 7))) & 1;
                if (on) d[xx >> 3] |= uint8_t(0x80 >> (xx & 7));
                else d[xx >> 3] &= uint8_t(~(0x80 >> (xx & 7)));
            }
        }
    }
    // If either side has alpha, this bitmap gets a plane. A source without one is drawn as fully
    // opaque over the covered rectangle.
    if (src.m_alpha || m_alpha) {
        Bitmap& a = alpha();
        if (src.m_alpha) a.draw(*src.m_alpha, x, y);
        else {
            for (int yy = dst.top(); yy <= dst.bottom(); ++yy)
                std::memset(a.scanline(yy) + dst.x(), 255, size_t(dst.width()));
        }
        a.m_full = false;
    }
}

void Bitmap::resize(int w, int h, QRgb fillColor) {
    // A new bitmap of the new size is filled, then the old pixels are drawn at the top-left. Areas
    // outside the old size keep the fill colour.
    Bitmap out(w, h, m_format, Init::Uninitialized);
    // The palette and the alpha plane are set up before filling, so a palette fill maps through
    // the old palette and the fill also writes alpha.
    out.m_palette = m_palette;
    if (m_alpha) out.alpha();
    out.fill(fillColor);
    out.draw(*this, 0, 0);
    *this = std::move(out);
}

void Bitmap::flipVertical() {
    if (isNull()) return;
    // Row y is swapped with row height - 1 - y through a temporary row; with an odd height the
    // middle row stays put.
    std::vector<uint8_t> tmp(m_stride);
    uint8_t* d = bits();
    for (int y = 0; y < m_height / 2; ++y) {
        uint8_t* a = d + size_t(y) * m_stride;
        uint8_t* b = d + size_t(m_height - 1 - y) * m_stride;
        std::memcpy(tmp.data(), a, m_stride);
        std::memcpy(a, b, m_stride);
        std::memcpy(b, tmp.data(), m_stride);
    }
    if (m_alpha) m_alpha->flipVertical();
}

void Bitmap::flipHorizontal() {
    if (isNull()) return;
    const int bpp = bitsPerPixel(m_format);
    if (bpp < 8) {
        // `src` shares the pixels; detach() then gives this bitmap its own buffer, so `src` still
        // holds the unflipped image to read from.
        Bitmap src = *this;
        detach();
        for (int y = 0; y < m_height; ++y) {
            const uint8_t* s = src.constScanline(y);
            uint8_t* d = scanline(y);
            std::memset(d, 0, m_stride);
            for (int x = 0; x < m_width; ++x) {
                const int sx = m_width - 1 - x;
                if ((s[sx >> 3] >> (7 - (sx & 7))) & 1) d[x >> 3] |= uint8_t(0x80 >> (x & 7));
            }
        }
    } else {
        // Swaps whole pixels of n bytes from both ends toward the middle of each row.
        const int n = bpp / 8;
        for (int y = 0; y < m_height; ++y) {
            uint8_t* d = scanline(y);
            for (int x = 0; x < m_width / 2; ++x) {
                uint8_t* a = d + size_t(x) * n;
                uint8_t* b = d + size_t(m_width - 1 - x) * n;
                for (int i = 0; i < n; ++i) std::swap(a[i], b[i]);
            }
        }
    }
    if (m_alpha) m_alpha->flipHorizontal();
}

// ---- views ------------------------------------------------------------------------------------
namespace {
// Palette images map to one channel of indexes and Lab to three 8-bit channels. Formats without a
// case, such as ie1g, throw.
int matType(PixelFormat f) {
    switch (f) {
    case PixelFormat::ie8p:
    case PixelFormat::ie8g: return CV_8UC1;
    case PixelFormat::ie16g: return CV_16UC1;
    case PixelFormat::ie24RGB:
    case PixelFormat::ieCIELab: return CV_8UC3;
    case PixelFormat::ie32f: return CV_32FC1;
    case PixelFormat::ieCMYK:
    case PixelFormat::ie32RGB: return CV_8UC4;
    case PixelFormat::ie48RGB: return CV_16UC3;
    default: throw ImagingError("No matrix view for this pixel format");
    }
}
} // namespace

cv::Mat Bitmap::constMat() const {
    if (isNull()) return {};
    // Wraps the pixels without copying, with the stride as the row step. The matrix is valid only
    // while this bitmap's buffer lives unchanged.
    return cv::Mat(m_height, m_width, matType(m_format), const_cast<uint8_t*>(constBits()), m_stride);
}

cv::Mat Bitmap::mat() {
    if (isNull()) return {};
    // Goes through bits(), so a shared buffer is detached before the matrix can write into it.
    return cv::Mat(m_height, m_width, matType(m_format), bits(), m_stride);
}

// Direct formats are wrapped without copying; ie16g, for example, becomes a Grayscale16 view. The
// others are converted to 24-bit RGB and then copied, because the converted bitmap is a temporary.
QImage Bitmap::constQImage() const {
    if (isNull()) return {};
    auto wrap = [&](QImage::Format qf) {
        return QImage(constBits(), m_width, m_height, qsizetype(m_stride), qf);
    };
    switch (m_format) {
    case PixelFormat::ie8g: return wrap(QImage::Format_Grayscale8);
    case PixelFormat::ie16g: return wrap(QImage::Format_Grayscale16);
    case PixelFormat::ie24RGB: return wrap(QImage::Format_BGR888);
    case PixelFormat::ie32RGB: return wrap(QImage::Format_RGB32);
    case PixelFormat::ie1g: {
        QImage img = wrap(QImage::Format_Mono);
        img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        return img;
    }
    case PixelFormat::ie8p: {
        QImage img = wrap(QImage::Format_Indexed8);
        QVector<QRgb> pal = m_palette;
        // The colour table is padded to 256 entries, so every index the pixels can hold has a
        // colour.
        pal.resize(256);
        img.setColorTable(pal);
        return img;
    }
    default: return convertedTo(PixelFormat::ie24RGB).constQImage().copy();
    }
}

// Always a separate ARGB32 copy that includes the alpha plane. Formats other than 8-bit gray and
// 24/32-bit RGB go through 24-bit RGB first.
QImage Bitmap::toQImage() const {
    if (isNull()) return {};
    QImage out(m_width, m_height, QImage::Format_ARGB32);
    const Bitmap rgb = (m_format == PixelFormat::ie24RGB || m_format == PixelFormat::ie32RGB ||
                        m_format == PixelFormat::ie8g)
                           ? *this
                           : convertedTo(PixelFormat::ie24RGB);
    for (int y = 0; y < m_height; ++y) {
        const uint8_t* s = rgb.constScanline(y);
        const uint8_t* a = m_alpha ? m_alpha->constScanline(y) : nullptr;
        auto* d = reinterpret_cast<QRgb*>(out.scanLine(y));
        switch (rgb.format()) {
        case PixelFormat::ie8g:
            for (int x = 0; x < m_width; ++x) d[x] = qRgba(s[x], s[x], s[x], a ? a[x] : 255);
            break;
        case PixelFormat::ie32RGB:
            for (int x = 0; x < m_width; ++x) d[x] = qRgba(s[4 * x + 2], s[4 * x + 1], s[4 * x], a ? a[x] : 255);
            break;
        default:
            for (int x = 0; x < m_width; ++x) d[x] = qRgba(s[3 * x + 2], s[3 * x + 1], s[3 * x], a ? a[x] : 255);
        }
    }
    return out;
}

QImage Bitmap::toQImagePremultiplied() const {
    return toQImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

Bitmap Bitmap::fromQImage(const QImage& src) {
    if (src.isNull()) return {};
    Bitmap out;
    // A source with an alpha channel gets an alpha plane in the formats that can carry one;
    // Indexed8 with alpha is sent to the generic path.
    const bool alpha = src.hasAlphaChannel();
    switch (src.format()) {
    case QImage::Format_Grayscale8: {
        out = Bitmap(src.width(), src.height(), PixelFormat::ie8g, Init::Uninitialized);
        for (int y = 0; y < src.height(); ++y) std::memcpy(out.scanline(y), src.constScanLine(y), size_t(src.width()));
        return out;
    }
    case QImage::Format_Grayscale16: {
        out = Bitmap(src.width(), src.height(), PixelFormat::ie16g, Init::Uninitialized);
        for (int y = 0; y < src.height(); ++y) std::memcpy(out.scanline(y), src.constScanLine(y), size_t(src.width()) * 2);
        return out;
    }
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB: {
        const QImage m = src.convertToFormat(QImage::Format_Mono);
        const auto ct = m.colorTable();
        // Keep 1 = white whatever the file's colour table says.
        const bool invert = ct.size() == 2 && qGray(ct[1]) < qGray(ct[0]);
        out = Bitmap(src.width(), src.height(), PixelFormat::ie1g, Init::Uninitialized);
        // Copies no more than the shorter of the two strides.
        const size_t n = std::min(out.stride(), size_t(m.bytesPerLine()));
        for (int y = 0; y < src.height(); ++y) {
            uint8_t* d = out.scanline(y);
            std::memcpy(d, m.constScanLine(y), n);
            if (invert) for (size_t i = 0; i < n; ++i) d[i] = uint8_t(~d[i]);
        }
        return out;
    }
    case QImage::Format_Indexed8:
        if (!alpha) {
            out = Bitmap(src.width(), src.height(), PixelFormat::ie8p, Init::Uninitialized);
            QVector<QRgb> pal = src.colorTable();
            // The palette entries lose their alpha; Indexed8 images with transparency never get
            // here.
            for (auto& c : pal) c = qRgb(qRed(c), qGreen(c), qBlue(c));
            out.setPalette(pal);
            for (int y = 0; y < src.height(); ++y) std::memcpy(out.scanline(y), src.constScanLine(y), size_t(src.width()));
            return out;
        }
        break;
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied: {
        const QImage s = src.convertToFormat(alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
        out = Bitmap(src.width(), src.height(), PixelFormat::ie48RGB, Init::Uninitialized);
        if (alpha) out.alpha();
        for (int y = 0; y < src.height(); ++y) {
            const auto* p = reinterpret_cast<const uint16_t*>(s.constScanLine(y));
            auto* d = reinterpret_cast<uint16_t*>(out.scanline(y));
            uint8_t* a = alpha ? out.alpha().scanline(y) : nullptr;
            for (int x = 0; x < src.width(); ++x) {
                d[3 * x] = p[4 * x]; d[3 * x + 1] = p[4 * x + 1]; d[3 * x + 2] = p[4 * x + 2];
                // Alpha is cut from 16 to 8 bits by keeping its high byte.
                if (a) a[x] = uint8_t(p[4 * x + 3] >> 8);
            }
        }
        // alpha() cleared the full flag, so it is recomputed from the values just written.
        if (alpha) out.updateAlphaFull();
        return out;
    }
    default: break;
    }
    // Generic path for every other format: convert to ARGB32, then split it into 24-bit
    // blue-green-red pixels and, when the source had alpha, an alpha plane.
    const QImage s = src.convertToFormat(QImage::Format_ARGB32);
    out = Bitmap(src.width(), src.height(), PixelFormat::ie24RGB, Init::Uninitialized);
    if (alpha) out.alpha();
    for (int y = 0; y < src.height(); ++y) {
        const auto* p = reinterpret_cast<const QRgb*>(s.constScanLine(y));
        uint8_t* d = out.scanline(y);
        uint8_t* a = alpha ? out.m_alpha->scanline(y) : nullptr;
        for (int x = 0; x < src.width(); ++x) {
            d[3 * x] = uint8_t(qBlue(p[x])); d[3 * x + 1] = uint8_t(qGreen(p[x])); d[3 * x + 2] = uint8_t(qRed(p[x]));
            if (a) a[x] = uint8_t(qAlpha(p[x]));
        }
    }
    if (alpha) out.updateAlphaFull();
    return out;
}

} // namespace kv::imaging
