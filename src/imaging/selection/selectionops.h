#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/enums.h"

#include <QColor>
#include <QList>
#include <QPolygonF>
#include <QRect>

namespace kv::imaging {

class Image;
class Selection;
class Version;
struct BrushSettings;

// ---- Detect Object -----------------------------------------------------------------------------

// The rectangle the segmentation starts from: the selection's bounds, inset by one pixel on
// every side when they cover the whole image (a rectangle of the whole image leaves the
// segmentation no background to learn from).
QRect grabCutRect(const QRect& selectionBounds, const QSize& imageSize);

// Foreground mask (ie8g, 255 foreground, 0 background) of `image` by a segmentation initialised
// with `rect` and run `iterations` times. An image of more than `workPixels` pixels is segmented
// on a reduced copy; the mask is then enlarged and its edge decided again at full size from the
// colour models the segmentation learnt. A null bitmap when the rectangle misses the image.
Bitmap segmentForeground(const Bitmap& image, const QRect& rect, int iterations = 5,
                         qint64 workPixels = 250'000);

// The current image layer's foreground inside the selection's rectangle becomes the selection.
// False (nothing changed) without a selection or a current image layer.
bool detectObject(Image& img);

// ---- pixel commands on the selection --------------------------------------------------------

// The canvas shrinks to the selection's bounds; the current image layer gets an alpha channel
// so that what lies outside a non-rectangular selection becomes transparent. The selection
// stays, moved with the canvas. False without a selection.
bool cropToSelection(Image& img);

// Blurs the current layer outside the selection with `radius`; the selected pixels stay sharp
// and the selection stays as it was. False without a selection or an image layer.
bool blurOutsideSelection(Image& img, int radius);

struct FillParams {
    enum Kind { Color, Gradient, Alpha, AlphaGradient };
    Kind kind = Color;
    QColor color = Qt::black;
    QColor startColor = Qt::red;
    QColor endColor = Qt::green;
    TIEGDIPlusGradient gradient = gpgHorizontal;
    int startAlpha = 255; // 0..255
    int endAlpha = 0;
    bool vertical = false; // alpha gradient direction
};
// Fills the selection (or the whole current layer without one) of the current image layer.
bool fillSelection(Image& img, const FillParams& p);

// The outline a border follows: the shape drawn when it alone made the selection, else every
// contour of the mask (holes and separate islands included).
QList<QPolygonF> selectionOutlinePolygons(const Selection& selection);

// Paints the closed polygons (canvas coordinates) on the current image layer as one stroke of
// the brush, each from its point 0 through every point back to point 0, recorded as one undo
// entry. The stroke runs across the outline: the selection does not confine it. False without a
// paintable current layer or when nothing changed.
bool strokeSelectionBorder(Version& version, const QString& caption, const QList<QPolygonF>& polygons,
                           const BrushSettings& brush);

// ---- Selection from Path ---------------------------------------------------------------------

// A point of a path (canvas coordinates, whole numbers) in the pixels of an image layer placed at
// `layerBox` with a bitmap of `bitmapSize`; a box below one pixel scales by 1.
QPoint pathPointToBitmap(QPoint canvasPoint, const QRectF& layerBox, const QSize& bitmapSize);

// Scans the layers from the top down, collecting the selected path layers, until the first image
// layer met after at least one path: that layer becomes the only selected and the current one,
// and the selection becomes the area the paths enclose (each path one polygon, in that layer's
// pixels placed on the canvas). False, the selection emptied, when no path and image layer
// were found.
bool selectionFromPaths(Image& img);

} // namespace kv::imaging
