#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <vector>

namespace kv::imaging {

// ImageMagick (Magick++) for the formats Qt and our own codecs do not cover. Files are handed
// over as memory blobs with an explicit coder name, so ImageMagick never interprets the path.
// Resource limits are set once (docs/image-io.md); the system policy may lower them further.

struct MagickFrameInfo {
    double dpiX = 0;
    double dpiY = 0;
    int depth = 8;
    int channels = 3;
};

// `coder` is ImageMagick's format name ("PCX", "DCX", "PSD", ...).
int magickFrameCount(const QByteArray& data, const char* coder);
Bitmap magickRead(const QByteArray& data, const char* coder, int frame, MagickFrameInfo* info = nullptr);

// One layer of a layered file: its pixels, position and name.
struct MagickLayer {
    Bitmap bitmap;
    QPoint offset;
    QString name;
    bool visible = true;
};
// PSD: the layers (without the merged image) and the canvas size.
std::vector<MagickLayer> magickReadLayers(const QByteArray& data, const char* coder, QSize* canvas);

struct MagickWriteOptions {
    double dpiX = 0;
    double dpiY = 0;
    int quality = 0;            // coder-specific; 0 leaves the default
    bool rle = false;           // BMP, TGA, PCX, ...: run-length compression
    bool noCompression = false; // force plain storage
    bool interlace = false;
    int colors = 0;             // > 0: quantise to at most this many colours (GIF, BMP RLE)
    std::vector<std::pair<QByteArray, QByteArray>> defines; // coder options ("jp2:rate")
};
// Writes the frames (several for GIF/DCX; for PSD the first is the merged image and the rest
// are layers at their offsets) and returns the encoded file.
QByteArray magickWrite(const std::vector<MagickLayer>& frames, const char* coder, const MagickWriteOptions& options);

} // namespace kv::imaging
