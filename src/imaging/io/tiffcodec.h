#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/io/writeparams.h"

#include <QString>
#include <vector>

namespace kv::imaging {

// libtiff: every page of a TIFF file, any sample layout libtiff can turn into RGBA.
struct TiffPageInfo {
    double dpiX = 0;
    double dpiY = 0;
    int bitsPerSample = 8;
    int samplesPerPixel = 3;
    int pageCount = 1;
};

int tiffPageCount(const QString& path);
// Throws ImagingError when the file or page cannot be read.
Bitmap readTiffPage(const QString& path, int page, TiffPageInfo* info = nullptr);
// One page per bitmap. Grey, 16-bit grey, 48-bit, palette, CMYK and 1-bit pages keep their
// layout; the rest is written as 8-bit RGB, with an alpha sample when the bitmap has alpha.
void writeTiffFile(const std::vector<Bitmap>& pages, const QString& path, TiffCompression compression,
                   int jpegQuality, double dpiX, double dpiY);

} // namespace kv::imaging
