/*
 * Inverts colours and turns them grey by switching on the bitmap's pixel format. Grey and direct
 * RGB formats are rewritten in place, row by row, through forEachPixel. A palette bitmap is
 * rewritten through its palette only when the region is the whole image; otherwise it goes through
 * runConverted to 24-bit RGB, because changing a shared entry would also change pixels outside the
 * region. CMYK and L*a*b* go through 48-bit RGB.
 */
#include "imaging/effects/coloreffects.h"

namespace kv::imaging {

namespace {

// Calls `fn(p)` for every pixel of `region`; a pixel is `step` values of type T.
template <class T, class Fn>
bool forEachPixel(Bitmap& bmp, const QRect& region, Progress* progress, int step, Fn&& fn) {
    return forEachRow(region, progress, [&](int y) {
        // p starts at the region's left edge, `step` values of T per pixel: on 32-bit RGB with
        // region.x() 10, that is 40 bytes into the scanline.
        T* p = reinterpret_cast<T*>(bmp.scanline(y)) + size_t(region.x()) * size_t(step);
        for (int x = 0; x < region.width(); ++x, p += step) fn(p);
    });
}

// Changes the palette's entries: exact, and leaves the indices as they are.
template <class Fn> void mapPalette(Bitmap& bmp, Fn&& fn) {
    // A full-region palette rewrite changes every pixel exactly, because the indices are left as
    // they are.
    QVector<QRgb> pal = bmp.palette();
    for (QRgb& c : pal) c = fn(c);
    bmp.setPalette(pal);
}

// The weights sum to 65536, so equal channels give back their own value, and 32768 rounds. For
// 65535 on all channels the sum is 65535·65536 + 32768, which still fits 32 bits and shifts down
// to 65535.
inline uint16_t luma16(uint32_t r, uint32_t g, uint32_t b) {
    return uint16_t((r * 19595 + g * 38470 + b * 7471 + 32768) >> 16);
}

} // namespace

bool NegativeEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    switch (bmp.format()) {
    case PixelFormat::ie1g:
        return forEachRow(region, progress, [&](int y) {
            uint8_t* d = bmp.scanline(y);
            // One bit per pixel, most significant first: x 10 lies in byte 1 under mask 0x80 >> 2
            // = 0x20, and XOR flips it.
            for (int x = region.left(); x <= region.right(); ++x) d[x >> 3] ^= uint8_t(0x80 >> (x & 7));
        });
    case PixelFormat::ie8p:
        if (region != bmp.rect()) return runConverted(bmp, region, PixelFormat::ie24RGB, progress);
        mapPalette(bmp, [](QRgb c) { return qRgb(255 - qRed(c), 255 - qGreen(c), 255 - qBlue(c)); });
        if (progress) progress->report(100);
        return true;
    case PixelFormat::ie8g:
        return forEachPixel<uint8_t>(bmp, region, progress, 1, [](uint8_t* p) { *p = uint8_t(255 - *p); });
    case PixelFormat::ie16g:
        return forEachPixel<uint16_t>(bmp, region, progress, 1, [](uint16_t* p) { *p = uint16_t(65535 - *p); });
    case PixelFormat::ie24RGB:
    case PixelFormat::ie32RGB:
        // With step 4 only the first three bytes are changed, so the fourth byte keeps its value.
        return forEachPixel<uint8_t>(bmp, region, progress, bmp.format() == PixelFormat::ie24RGB ? 3 : 4, [](uint8_t* p) {
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(255 - p[c]);
        });
    case PixelFormat::ie48RGB:
        return forEachPixel<uint16_t>(bmp, region, progress, 3, [](uint16_t* p) {
            for (int c = 0; c < 3; ++c) p[c] = uint16_t(65535 - p[c]);
        });
    case PixelFormat::ie32f:
        // The float grey shows 0..1 as black..white.
        return forEachPixel<float>(bmp, region, progress, 1, [](float* p) { *p = 1.0f - *p; });
    case PixelFormat::ieCMYK:
    case PixelFormat::ieCIELab:
        return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    // A null bitmap has nothing to change and falls through to return success.
    case PixelFormat::ieNull: break;
    }
    return true;
}

bool GrayscaleEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    switch (bmp.format()) {
    case PixelFormat::ie1g:
    case PixelFormat::ie8g:
    case PixelFormat::ie16g:
    case PixelFormat::ie32f:
        // Grey formats are left as they are: only report completion and return false if the
        // progress was aborted.
        if (progress) progress->report(100);
        return !(progress && progress->aborted());
    case PixelFormat::ie8p:
        if (region != bmp.rect()) return runConverted(bmp, region, PixelFormat::ie24RGB, progress);
        mapPalette(bmp, [](QRgb c) {
            const int v = luma(qRed(c), qGreen(c), qBlue(c));
            return qRgb(v, v, v);
        });
        if (progress) progress->report(100);
        return true;
    case PixelFormat::ie24RGB:
    case PixelFormat::ie32RGB:
        return forEachPixel<uint8_t>(bmp, region, progress, bmp.format() == PixelFormat::ie24RGB ? 3 : 4, [](uint8_t* p) {
            // The same luma is written to all three channels, so the image stays RGB with equal
            // channels.
            p[0] = p[1] = p[2] = luma(p[2], p[1], p[0]); // stored blue, green, red
        });
    case PixelFormat::ie48RGB:
        return forEachPixel<uint16_t>(bmp, region, progress, 3, [](uint16_t* p) {
            p[0] = p[1] = p[2] = luma16(p[0], p[1], p[2]);
        });
    case PixelFormat::ieCMYK:
    case PixelFormat::ieCIELab:
        return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    case PixelFormat::ieNull: break;
    }
    return true;
}

} // namespace kv::imaging
