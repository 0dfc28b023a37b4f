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
    // Changes with every change of the mask; equal revisions mean the same selection, so a
    // view can keep its outline until the number moves.
    quint64 revision() const { return m_revision; }
    // Whether polygon() is the shape drawn rather than a contour of the mask.
    bool hasShape() const { return !m_shape.isEmpty(); }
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
    // The outline as one polygon, readable by index: the shape last drawn (rectangle corners,
    // ellipse or lasso points) when it made the whole selection, else the longest contour of
    // the mask.
    QPolygonF polygon() const;
    // Moves the selected area; what leaves the canvas is lost.
    void translate(QPoint offset);
    // Whether a click at `p` ends the polygon being drawn: it lands within `radius` of the
    // first of at least three points.
    static bool closesPolygon(const QPolygonF& points, QPointF p, double radius);

private:
    void combine(Bitmap m, Mode mode);
    void keepShape(const QPolygonF& shape, Mode mode);
    void updateBounds();
    Bitmap m_mask;
    QRect m_bounds;
    QPolygonF m_shape; // the drawn outline while it alone made the selection
    quint64 m_revision = 0;
};

} // namespace kv::imaging
