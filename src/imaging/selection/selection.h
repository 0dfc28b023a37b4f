#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QPainterPath>
#include <QPolygonF>
#include <QRect>

namespace kv::imaging {

// A pixel selection on the canvas: an 8-bit mask (255 selected, 0 not, values between for
// feathered edges) of the canvas size, empty when nothing is selected.
class Selection {
public:
    enum Mode { Replace, Add, Subtract, Intersect };

    bool isEmpty() const { return m_mask.isNull(); }
    QSize canvasSize() const { return m_mask.size(); }
    const Bitmap& mask() const { return m_mask; }
    // Bounding rectangle of the selected pixels (empty when nothing is selected).
    QRect bounds() const { return m_bounds; }
    uint8_t value(int x, int y) const;

    void clear();
    void selectRect(const QSize& canvas, const QRect& r, Mode mode = Replace);
    void selectEllipse(const QSize& canvas, const QRect& r, Mode mode = Replace);
    void selectPolygon(const QSize& canvas, const QPolygonF& poly, Mode mode = Replace);
    void selectPath(const QSize& canvas, const QPainterPath& path, Mode mode = Replace);
    // Pixels of `src` within `tolerance` (0..255, max channel difference) of the seed colour;
    // contiguous = flood fill from the seed, otherwise every matching pixel.
    void magicWand(const Bitmap& src, QPoint seed, int tolerance, bool contiguous, Mode mode = Replace);
    void selectAll(const QSize& canvas);
    void invert(const QSize& canvas);
    // Takes an 8-bit grey mask (other formats are converted) as the selection.
    void fromMask(const Bitmap& mask, Mode mode = Replace);
    void feather(double radius);
    // Outline of the selected area (for marching ants and "selection to path").
    QPainterPath outline() const;

private:
    void combine(Bitmap m, Mode mode);
    void updateBounds();
    Bitmap m_mask;
    QRect m_bounds;
};

} // namespace kv::imaging
