#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QPoint>
#include <QRect>
#include <QRgb>

namespace kv::imaging {

class Image;
class Version;

// Pixels 4-connected to `seed` whose blue, green and red each lie within `tolerance` (0..255) of
// the seed's: an ie8g mask of the bitmap's size, 255 in the region. `bounds` receives the
// region's bounding box. 8-bit RGB bitmaps (3 or 4 bytes a pixel) are read directly, others
// converted.
Bitmap floodRegion(const Bitmap& src, QPoint seed, int tolerance, QRect* bounds = nullptr);
// The same into `mask`, which is reused when nothing else shares it and it has the size; returns
// the bounds.
QRect floodRegion(const Bitmap& src, QPoint seed, int tolerance, Bitmap& mask);

struct FillSettings {
    bool alphaFill = false; // false: paint `color`; true: set the alpha to `alpha`
    QRgb color = qRgb(255, 255, 255);
    int alpha = 128;        // 0..255
    int tolerance = 0;      // 0..255
};

// Flood fill of the current layer from a canvas point, confined to the pixel selection; refused
// on a locked layer or one that is not an image. Returns the changed layer rectangle.
QRect fillLayer(Image& image, int layerIndex, QPointF canvasSeed, const FillSettings& fill);
// The same as one undo entry of the version.
bool fillLayer(Version& version, const QString& caption, int layerIndex, QPointF canvasSeed, const FillSettings& fill);

// Every pixel whose channels lie within ±tolerance of `from` becomes `to`. Returns the bounding
// box of the pixels changed.
QRect replaceColor(Bitmap& bitmap, QRgb from, QRgb to, int tolerance);

} // namespace kv::imaging
