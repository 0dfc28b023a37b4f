/*
 * Forwards TIFF page counting, page reading and multi-page writing to the implementation
 * registered in the module table under "tiff". Each call looks that implementation up again, and
 * this file adds no checks of its own.
 */
#include "imaging/io/tiffcodec.h"
#include "imaging/io/moduletables.h"

namespace kv::imaging {

namespace {
const TiffModule& tiff() { return moduleTable<TiffModule>("tiff"); }
} // namespace

int tiffPageCount(const QString& path) { return tiff().pageCount(path); }

Bitmap readTiffPage(const QString& path, int page, TiffPageInfo* info) { return tiff().readPage(path, page, info); }

void writeTiffFile(const std::vector<Bitmap>& pages, const QString& path, TiffCompression compression,
                   int jpegQuality, double dpiX, double dpiY) {
    tiff().write(pages, path, compression, jpegQuality, dpiX, dpiY);
}

} // namespace kv::imaging
