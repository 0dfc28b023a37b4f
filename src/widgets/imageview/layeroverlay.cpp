/*
 * Layer box geometry and drawing for the view: a layer's rotated outline, the canvas area it can
 * dirty, its eight grip points, painting boxes and grips, hit-testing grips, and the pixel grid.
 * Outlines are built in canvas coordinates and mapped to the viewport through a caller-supplied
 * function, so the same code serves any zoom and scroll.
 */
#include "widgets/imageview/layeroverlay.h"

#include <QPainter>
#include <cmath>

namespace kv::widgets {

QPolygonF layerOutline(const imaging::Layer& l) {
    // The box starts at the origin in the layer's own coordinates; the display transform takes it
    // onto the canvas.
    return l.displayTransform(false).map(QPolygonF(QRectF(0, 0, l.width, l.height)));
}

QRect layerDamageRect(const imaging::Layer& l) {
    // Anti-aliased edges and borders reach past the box; a shadow reaches its offset plus blur.
    double margin = 2 + std::max(0, l.borderWidth);
    // Example: border 3 and no shadow give a margin of 5. A shadow of radius 4 and offset (-6, 2)
    // then adds 12 + 6, for 23.
    if (l.softShadow.enabled)
        margin += l.softShadow.radius * 3 + std::max(std::abs(l.softShadow.offsetX), std::abs(l.softShadow.offsetY));
    const QRectF r = layerOutline(l).boundingRect().adjusted(-margin, -margin, margin, margin);
    // Flooring the left and top and ceiling the right and bottom rounds outwards, so partly
    // covered pixels are included.
    return QRect(QPoint(int(std::floor(r.left())), int(std::floor(r.top()))),
                 QPoint(int(std::ceil(r.right())), int(std::ceil(r.bottom()))));
}

std::array<QPointF, 8> gripPoints(const QPolygonF& o) {
    // QPolygonF(QRectF) closes the ring: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
    const auto mid = [](QPointF a, QPointF b) { return (a + b) / 2; };
    return {o[0], mid(o[0], o[1]), o[1], mid(o[1], o[2]), o[2], mid(o[2], o[3]), o[3], mid(o[3], o[0])};
}

namespace {
QPolygonF screenOutline(const imaging::Layer& l, const CanvasToScreen& toScreen) {
    QPolygonF o = layerOutline(l);
    // Each corner is mapped on its own, so a rotated box stays a true quadrilateral on screen.
    for (QPointF& p : o) p = toScreen(p);
    return o;
}

bool showsBox(const imaging::Layer& l) { return l.selected && l.visibleBox && !l.isMask; }
} // namespace

void drawLayerBoxes(QPainter& p, const imaging::LayerStack& stack, const CanvasToScreen& toScreen,
                    const GripStyle& style) {
    p.save();
    for (int i = 0; i < stack.count(); ++i) {
        const imaging::Layer& l = stack.layer(i);
        if (!showsBox(l)) continue;
        const QPolygonF o = screenOutline(l, toScreen);
        // Antialiasing is off so the inverting dotted line flips whole pixels and does not blend.
        p.setRenderHint(QPainter::Antialiasing, false);
        // Inverting the pixels under the box keeps it visible on any image.
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        p.setPen(QPen(Qt::black, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(o);
        // Normal composition is restored before the grips, so grips paint in their own colours.
        // Locked layers keep the box but get no grips.
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (l.locked) continue;
        p.setRenderHint(QPainter::Antialiasing, style.circles);
        p.setPen(QPen(style.pen, 1));
        p.setBrush(style.fill);
        const double r = style.size;
        for (const QPointF& g : gripPoints(o)) {
            const QRectF box(g.x() - r, g.y() - r, 2 * r, 2 * r);
            if (style.circles) p.drawEllipse(box);
            else p.drawRect(box);
        }
    }
    p.restore();
}

GripHit gripAt(const imaging::LayerStack& stack, const QPointF& screen, const CanvasToScreen& toScreen,
               const GripStyle& style) {
    // Searching from the top of the stack means the topmost layer's grip wins where grips overlap.
    for (int i = stack.count() - 1; i >= 0; --i) {
        const imaging::Layer& l = stack.layer(i);
        if (!showsBox(l) || l.locked) continue;
        const auto points = gripPoints(screenOutline(l, toScreen));
        for (size_t g = 0; g < points.size(); ++g) {
            const QPointF d = points[g] - screen;
            // The test is a square of grip radius plus one on each axis, even for round grips.
            // With size 5, a point up to 6 pixels away on each axis hits.
            if (std::abs(d.x()) <= style.size + 1 && std::abs(d.y()) <= style.size + 1) return {i, Grip(g)};
        }
    }
    return {};
}

void drawPixelGrid(QPainter& p, const QRectF& canvasOnScreen, double scale, const QRect& screenArea,
                   const QColor& color) {
    const QRectF area = canvasOnScreen.intersected(QRectF(screenArea));
    if (area.isEmpty() || scale <= 0) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // Width 0 is a cosmetic pen: one screen pixel at any transform.
    p.setPen(QPen(color, 0));
    // Example: canvas left at 10, scale 20, area left at 50 gives c0 = ceil(40 / 20) = 2, so the
    // first line is at x = 50. Flooring each x keeps lines on whole screen pixels.
    const int c0 = int(std::ceil((area.left() - canvasOnScreen.left()) / scale));
    const int c1 = int(std::floor((area.right() - canvasOnScreen.left()) / scale));
    for (int c = c0; c <= c1; ++c) {
        const double x = std::floor(canvasOnScreen.left() + c * scale);
        p.drawLine(QPointF(x, area.top()), QPointF(x, area.bottom()));
    }
    const int r0 = int(std::ceil((area.top() - canvasOnScreen.top()) / scale));
    const int r1 = int(std::floor((area.bottom() - canvasOnScreen.top()) / scale));
    for (int r = r0; r <= r1; ++r) {
        const double y = std::floor(canvasOnScreen.top() + r * scale);
        p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
    }
    p.restore();
}

} // namespace kv::widgets
