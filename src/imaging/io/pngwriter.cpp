/*
 * Writes a Bitmap as PNG with libpng, choosing bit depth and colour type from the pixel format and
 * whether alpha is needed. writePngFile builds the row pointers, reordering 8-bit colour from BGR
 * and interleaving alpha, builds the palette, and hands both to encode inside writeWithStdio's
 * callback. encode holds every libpng call so the longjmp from onPngError lands at its setjmp
 * without skipping C++ destructors; the message copied into PngError becomes the failure text
 * writeWithStdio receives.
 */
#include "imaging/io/pngwriter.h"
#include "imaging/io/safewrite.h"

#include <QFile>
#include <QtEndian>
#include <csetjmp>
#include <cstdio>
#include <png.h>

namespace kv::imaging {

namespace {

struct PngError {
    // Filled by onPngError; stays empty when libpng fails without calling the handler.
    char message[256] = "";
};

void onPngError(png_structp png, png_const_charp msg) {
    auto* e = static_cast<PngError*>(png_get_error_ptr(png));
    std::snprintf(e->message, sizeof e->message, "%s", msg);
    // A libpng error handler must not return; this jumps back to the setjmp in encode.
    png_longjmp(png, 1);
}
// Warnings are ignored.
void onPngWarning(png_structp, png_const_charp) {}

// All libpng calls that may jump back sit in this function, which owns no C++ objects.
bool encode(std::FILE* file, PngError* err, const png_bytep* rows, int w, int h, int bitDepth, int colorType,
            const png_color* palette, int paletteSize, int level, bool interlaced, double dpiX, double dpiY) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, err, onPngError, onPngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns nonzero when onPngError jumps back; that branch and a failed info allocation
    // both free the structs and report failure.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette) png_set_PLTE(png, info, palette, paletteSize);
    if (dpiX > 0 && dpiY > 0)
        png_set_pHYs(png, info, png_uint_32(std::lround(dpiX / 0.0254)), png_uint_32(std::lround(dpiY / 0.0254)),
                     PNG_RESOLUTION_METER);
    png_write_info(png, info);
    // PNG stores 16-bit samples big-endian, so each sample is byte-swapped as it is written.
    if (bitDepth == 16) png_set_swap(png); // our 16-bit samples are native (little) endian
    png_write_image(png, const_cast<png_bytepp>(rows));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

void writePngFile(const Bitmap& bitmap, const QString& path, int compressionLevel, bool interlaced, double dpiX,
                  double dpiY) {
    if (bitmap.isNull()) throw ImagingError("Cannot write an empty image");
    // Alpha is written only when some pixel is not fully opaque; an all-opaque plane is dropped.
    const bool alpha = bitmap.hasAlpha() && !bitmap.alphaIsFull();
    Bitmap b = bitmap;
    int depth = 8, colorType = PNG_COLOR_TYPE_RGB, channels = 3;
    // With alpha every format takes the default branch, becoming 24-bit colour written as RGBA, so
    // a grey bitmap with transparency is written as RGB plus alpha.
    switch (alpha ? PixelFormat::ie24RGB : b.format()) {
    case PixelFormat::ie1g: depth = 1; colorType = PNG_COLOR_TYPE_GRAY; channels = 1; break;
    case PixelFormat::ie8g: colorType = PNG_COLOR_TYPE_GRAY; channels = 1; break;
    case PixelFormat::ie16g: depth = 16; colorType = PNG_COLOR_TYPE_GRAY; channels = 1; break;
    case PixelFormat::ie48RGB: depth = 16; break;
    case PixelFormat::ie8p: colorType = PNG_COLOR_TYPE_PALETTE; channels = 1; break;
    default:
        b = b.convertedTo(PixelFormat::ie24RGB);
        if (alpha) { colorType = PNG_COLOR_TYPE_RGB_ALPHA; channels = 4; }
    }
    const int w = b.width(), h = b.height();
    // 8-bit colour rows are reordered from BGR; every other layout is written from the bitmap.
    std::vector<uint8_t> packed;
    std::vector<png_bytep> rows(static_cast<size_t>(h));
    if (b.format() == PixelFormat::ie24RGB) {
        const size_t rowLen = size_t(w) * size_t(channels);
        packed.resize(rowLen * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uint8_t* s = b.constScanline(y);
            // Alpha comes from the original bitmap's plane; the 24-bit conversion keeps width and
            // height, so the rows line up.
            const uint8_t* a = alpha ? bitmap.alphaPlane()->constScanline(y) : nullptr;
            uint8_t* d = packed.data() + rowLen * size_t(y);
            for (int x = 0; x < w; ++x) {
                *d++ = s[3 * x + 2]; *d++ = s[3 * x + 1]; *d++ = s[3 * x];
                if (a) *d++ = a[x];
            }
            rows[size_t(y)] = packed.data() + rowLen * size_t(y);
        }
    } else {
        // libpng only reads through these pointers, so the scanlines are passed without a copy.
        for (int y = 0; y < h; ++y) rows[size_t(y)] = const_cast<uint8_t*>(b.constScanline(y));
    }
    std::vector<png_color> pal;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        for (QRgb c : b.palette()) pal.push_back({png_byte(qRed(c)), png_byte(qGreen(c)), png_byte(qBlue(c))});
        // An empty palette gets one black entry, and more than 256 entries are cut to 256, the PNG
        // limit.
        if (pal.empty()) pal.push_back({0, 0, 0});
        pal.resize(std::min<size_t>(pal.size(), 256));
    }
    writeWithStdio(path, "PNG", [&](std::FILE* file, std::string& message) {
        PngError err;
        const bool ok = encode(file, &err, rows.data(), w, h, depth, colorType, pal.empty() ? nullptr : pal.data(),
                               int(pal.size()), std::clamp(compressionLevel, 0, 9), interlaced, dpiX, dpiY);
        message = err.message;
        return ok;
    });
}

} // namespace kv::imaging
