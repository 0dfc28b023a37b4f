#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QString>

namespace kv::imaging {

// The libjpeg-turbo path: decodes straight into a 24-bit (or 8-bit grey) bitmap's rows and
// encodes from them, with no intermediate image.
struct JpegHeader {
    int width = 0;
    int height = 0;
    int components = 0;
    double dpiX = 0; // 0 when the file states no density
    double dpiY = 0;
    int warnings = 0; // recoverable faults met while decoding (damaged or truncated data)
};

// Throws ImagingError for data that is not a JPEG or fails before any row is decoded.
// Damaged data after that yields the rows that could be read.
Bitmap decodeJpeg(const uint8_t* data, size_t size, JpegHeader* header = nullptr);
Bitmap readJpegFile(const QString& path, JpegHeader* header = nullptr);
// Decodes at a reduced size (n/8 in the DCT, n = 1..8) whose long side is at least
// `minLongSide` where the image allows; the header still reports the full size.
Bitmap decodeJpegReduced(const uint8_t* data, size_t size, int minLongSide, JpegHeader* header = nullptr);

struct JpegEncodeOptions {
    int quality = 80;
    bool progressive = false;
    bool optimizeHuffman = false;
    double dpiX = 0; // written in the JFIF header when > 0
    double dpiY = 0;
};
// Writes a JPEG file (grey bitmaps stay grey; others are written as colour).
void writeJpegFile(const Bitmap& bitmap, const QString& path, const JpegEncodeOptions& options);

} // namespace kv::imaging
