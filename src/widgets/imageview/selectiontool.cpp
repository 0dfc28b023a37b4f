/*
 * Builds the pixel selection from mouse and key input. A press does one of three things: it moves
 * the existing selection on a plain press inside it, applies the magic wand at once, or starts a
 * shape. Moves grow the shape. A release, or for polygons a close click, double click or Enter,
 * turns the shape into a Selection call. The mode comes from the modifiers held at the press.
 * m_view and m_drag carry state between events, paintOverlay draws the shape in progress, and
 * changed() repaints and notifies the view's version.
 */
#include "widgets/imageview/selectiontool.h"

#include "imaging/image.h"
#include "imaging/layers/layer.h"
#include "imaging/render/compositor.h"
#include "widgets/imageview/imageview.h"

#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <functional>
#include <cmath>

namespace kv::widgets {

using imaging::Selection;

namespace {

// Rounds to the nearest pixel corner, so drawn shapes run along pixel edges.
QPointF snapped(const QPointF& p) { return {std::round(p.x()), std::round(p.y())}; }

bool inside(const ImageView& v, const QPointF& c) {
    // A point is inside where the mask at its pixel is at least 128, half of 255.
    return v.image().selection.value(int(std::floor(c.x())), int(std::floor(c.y()))) >= 128;
}

// The pixels a magic-wand click reads: the current image layer where the click lands on it
// (offset by its position), otherwise what the canvas shows.
void magicWand(ImageView& v, QPoint at, int tolerance, Selection::Mode mode) {
    imaging::Image& img = v.image();
    const QSize canvas = img.layers.canvasSize();
    if (!QRect(QPoint(0, 0), canvas).contains(at)) return;
    const auto* layer = img.layers.current() ? dynamic_cast<const imaging::ImageLayer*>(img.layers.current()) : nullptr;
    // Maps percent to 0..255: 15% gives lround(38.25) = 38.
    const int level = std::clamp(int(std::lround(tolerance * 255 / 100.0)), 0, 255);
    // The layer's own pixels are read only when its bitmap has the layer's size, sits at the
    // canvas origin after rounding and matches the canvas size. Otherwise the flattened stack is
    // read.
    if (layer && !layer->bitmap.isNull() && layer->bitmap.size() == QSize(int(layer->width), int(layer->height))) {
        const QPoint o(int(std::lround(layer->posX)), int(std::lround(layer->posY)));
        if (o.isNull() && layer->bitmap.size() == canvas) {
            img.selection.magicWand(layer->bitmap, at, level, true, mode);
            return;
        }
    }
    img.selection.magicWand(imaging::flatten(img.layers), at, level, true, mode);
}

} // namespace

void SelectionTool::setKind(Kind k) {
    // A shape in progress is dropped, so it is never finished under another kind's rules.
    if (m_view) cancel(*m_view);
    m_kind = k;
}

void SelectionTool::setTolerance(int percent) { m_tolerance = std::clamp(percent, 0, 100); }

// Shift wins over Ctrl when both are held.
int SelectionTool::mode() const {
    if (m_modifiers & Qt::ShiftModifier) return Selection::Add;
    if (m_modifiers & Qt::ControlModifier) return Selection::Subtract;
    return Selection::Replace;
}

void SelectionTool::changed(ImageView& v) {
    v.viewport()->update();
    if (v.version()) v.version()->notifySelection();
}

void SelectionTool::cancel(ImageView& v) {
    m_view = nullptr;
    m_drag = Drag::None;
    m_points.clear();
    v.viewport()->update();
}

void SelectionTool::deactivate(ImageView& v) {
    if (m_view == &v) cancel(v);
}

bool SelectionTool::mousePress(ImageView& v, const CanvasMouseEvent& e) {
    if (e.button != Qt::LeftButton) return false;
    // The press is still claimed, so no other handler acts on an empty canvas.
    if (v.image().layers.canvasSize().isEmpty()) return true; // nothing to select on
    // A press in a second view abandons the drawing in the first.
    if (m_view && m_view != &v) cancel(*m_view);
    const QPointF c = e.canvasPos;
    if (m_kind == Kind::Polygon && m_view == &v && !m_points.isEmpty()) {
        // Ends on a click near the first point; the last point is the one following the pointer.
        const QPolygonF placed = m_points.mid(0, m_points.size() - 1);
        // The close radius is converted from screen to canvas pixels: 6 * 100 / zoom, so 3 canvas
        // pixels at 200%.
        if (Selection::closesPolygon(placed, c, kCloseRadius * 100.0 / v.zoom())) {
            finishPolygon(v);
        } else {
            // Fixes the rubber point where the click landed and appends a new rubber point after
            // it.
            m_points.last() = snapped(c);
            m_points << snapped(c);
        }
        v.viewport()->update();
        return true;
    }
    // The mode is fixed by the modifiers held at this press; changes during the drag do not count.
    m_modifiers = e.modifiers;
    const bool plain = !(e.modifiers & (Qt::ShiftModifier | Qt::ControlModifier));
    // The move start is not snapped; the offset is rounded only at release.
    if (plain && m_kind != Kind::MagicWand && inside(v, c)) {
        m_view = &v;
        m_drag = Drag::Move;
        m_from = m_to = c;
        return true;
    }
    if (m_kind == Kind::MagicWand) {
        magicWand(v, QPoint(int(std::floor(c.x())), int(std::floor(c.y()))), m_tolerance, Selection::Mode(mode()));
        changed(v);
        return true;
    }
    m_view = &v;
    m_drag = Drag::Shape;
    m_from = m_to = snapped(c);
    m_points = {snapped(c)};
    // A polygon starts with two points: the placed one and the rubber end that follows the
    // pointer.
    if (m_kind == Kind::Polygon) m_points << snapped(c); // the rubber segment's end
    v.viewport()->update();
    return true;
}

bool SelectionTool::mouseMove(ImageView& v, const CanvasMouseEvent& e) {
    if (m_view != &v) {
        // Tracks hovering inside the selection, for the move cursor, only while nothing is being
        // drawn here.
        m_hoverInside = m_kind != Kind::MagicWand && inside(v, e.canvasPos);
        return false;
    }
    switch (m_drag) {
    case Drag::Move: m_to = e.canvasPos; break;
    case Drag::Shape:
        m_to = snapped(e.canvasPos);
        // Points are added only while the left button is held and the pointer reached a new pixel
        // corner, so the lasso has no repeated points.
        if (m_kind == Kind::Lasso && (e.buttons & Qt::LeftButton) && m_points.last() != m_to) m_points << m_to;
        if (m_kind == Kind::Polygon && !m_points.isEmpty()) m_points.last() = m_to;
        break;
    case Drag::None: return false;
    }
    v.viewport()->update();
    return true;
}

bool SelectionTool::mouseRelease(ImageView& v, const CanvasMouseEvent& e) {
    if (e.button != Qt::LeftButton) return false;
    // The magic wand never sets m_view, so its release ends here and is claimed.
    if (m_view != &v) return m_kind == Kind::MagicWand;
    Selection& sel = v.image().selection;
    const QSize canvas = v.image().layers.canvasSize();
    if (m_drag == Drag::Move) {
        const QPointF d = e.canvasPos - m_from;
        // The offset is rounded to whole pixels: a drag of (2.6, -0.4) moves by (3, 0). A zero
        // offset clears the selection instead.
        const QPoint offset(int(std::lround(d.x())), int(std::lround(d.y())));
        m_view = nullptr;
        m_drag = Drag::None;
        if (offset.isNull()) sel.clear(); // a click inside without a drag deselects
        else sel.translate(offset);
        changed(v);
        return true;
    }
    m_to = snapped(e.canvasPos);
    const auto m = Selection::Mode(mode());
    switch (m_kind) {
    case Kind::Polygon: {
        // The first press starts the polygon; its release keeps it going.
        if (!m_points.isEmpty()) m_points.last() = m_to;
        // If the first press was dragged elsewhere, the dragged-to point becomes the second vertex
        // and a new rubber point is added. A click without a drag leaves just [start, rubber].
        if (m_points.size() == 2 && m_points[0] != m_points[1]) m_points << m_to; // dragged first side
        return true;
    }
    case Kind::Rectangle:
    case Kind::Ellipse: {
        // A zero-width or zero-height rectangle selects nothing. For example, from (2, 3) to (2,
        // 10) only clears in Replace mode.
        const QRect r = QRectF(m_from, m_to).normalized().toRect();
        m_view = nullptr;
        m_drag = Drag::None;
        if (r.width() == 0 || r.height() == 0) {
            if (m == Selection::Replace) sel.clear();
        } else if (m_kind == Kind::Rectangle) {
            sel.selectRect(canvas, r, m);
        } else {
            sel.selectEllipse(canvas, r, m);
        }
        changed(v);
        return true;
    }
    case Kind::Lasso: {
        m_view = nullptr;
        m_drag = Drag::None;
        // Fewer than three points enclose no area.
        if (m_points.size() >= 3) sel.selectPolygon(canvas, m_points, m);
        else if (m == Selection::Replace) sel.clear();
        m_points.clear();
        changed(v);
        return true;
    }
    case Kind::MagicWand: break;
    }
    return true;
}

void SelectionTool::finishPolygon(ImageView& v) {
    QPolygonF pts = m_points;
    // The last point follows the pointer; it is not one the user placed.
    if (pts.size() > 1) pts.removeLast();
    m_view = nullptr;
    m_drag = Drag::None;
    m_points.clear();
    Selection& sel = v.image().selection;
    const auto m = Selection::Mode(mode());
    if (pts.size() >= 3) sel.selectPolygon(v.image().layers.canvasSize(), pts, m);
    else if (m == Selection::Replace) sel.clear();
    changed(v);
}

bool SelectionTool::mouseDoubleClick(ImageView& v, const CanvasMouseEvent& e) {
    if (m_kind != Kind::Polygon || m_view != &v || e.button != Qt::LeftButton) return false;
    // The double click's first press added a point on the spot; it ends the polygon there.
    finishPolygon(v);
    return true;
}

bool SelectionTool::keyPress(ImageView& v, QKeyEvent& e) {
    if (m_view != &v) return false;
    if (e.key() == Qt::Key_Escape) {
        cancel(v);
        return true;
    }
    if (m_kind == Kind::Polygon && (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter)) {
        finishPolygon(v);
        return true;
    }
    return false;
}

bool SelectionTool::takesKey(const ImageView& v, const QKeyEvent& e) const {
    // Claims only Escape, and only while drawing in this view.
    return m_view == &v && e.key() == Qt::Key_Escape;
}

void SelectionTool::paintOverlay(ImageView& v, QPainter& p) {
    if (m_view != &v) return;
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    // Solid black under white dashes keeps the shape visible over both light and dark pixels.
    auto twice = [&p](const std::function<void()>& draw) {
        p.setPen(QPen(Qt::black, 1));
        draw();
        p.setPen(QPen(Qt::white, 1, Qt::DashLine));
        draw();
    };
    if (m_drag == Drag::Move) {
        // The outline follows the pointer until the release moves the mask.
        v.selectionOutline().paint(p, (m_to - m_from) * (v.zoom() / 100.0));
        return;
    }
    const QRectF r = v.canvasToScreen(QRectF(m_from, m_to).normalized());
    QPolygonF screen;
    for (const QPointF& c : m_points) screen << v.canvasToScreen(c);
    switch (m_kind) {
    case Kind::Rectangle: twice([&] { p.drawRect(r); }); break;
    case Kind::Ellipse: twice([&] { p.drawEllipse(r); }); break;
    case Kind::Polygon:
    case Kind::Lasso: twice([&] { p.drawPolyline(screen); }); break;
    case Kind::MagicWand: break;
    }
}

std::optional<QCursor> SelectionTool::cursor(const ImageView& v) const {
    // The closed hand shows only while moving in this view; the size-all cursor shows only when
    // hovering inside the selection with nothing in progress.
    if (m_drag == Drag::Move && m_view == &v) return QCursor(Qt::ClosedHandCursor);
    if (m_hoverInside && !m_view) return QCursor(Qt::SizeAllCursor);
    return std::nullopt; // the tool's cross-hair
}

} // namespace kv::widgets
