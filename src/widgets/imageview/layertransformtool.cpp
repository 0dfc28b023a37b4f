/*
 * Mouse tool that selects, moves, resizes and rotates layers on an ImageView. Hover and press use
 * the same hit test: a grip first, then a ring just outside the box corners for rotation, then the
 * layer under the pointer for moving. A drag records the original placement of the layers it
 * affects, rewrites their placement live on each move, and reports damage through the version.
 * Release restores the originals and reapplies the final placement as one placement edit; Escape
 * or deactivation just restore them. m_view marks the single view in which a drag is running.
 */
#include "widgets/imageview/layertransformtool.h"

#include "widgets/imageview/imageview.h"
#include "widgets/imageview/toolcursors.h"

#include <QKeyEvent>
#include <cmath>

namespace kv::widgets {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A layer whose box and grips the view shows and the mouse may change.
bool transformable(const imaging::LayerStack& s, int i) {
    const imaging::Layer& l = s.layer(i);
    return i > 0 && l.selected && l.visibleBox && !l.isMask && !l.locked;
}

bool movable(const imaging::LayerStack& s, int i) {
    const imaging::Layer& l = s.layer(i);
    // Unlike transformable, a box need not be visible and masks are allowed, so every selected
    // unlocked layer follows a move.
    return i > 0 && l.selected && !l.locked;
}

// Degrees in canvas coordinates, where y grows downwards, so a positive angle turns clockwise on
// screen.
double angleOf(const QPointF& d) { return std::atan2(d.y(), d.x()) * 180 / kPi; }

// A cell of 0 or less disables snapping. Example: v = 13 and cell 8 give round(1.625) × 8 = 16.
double snapTo(double v, int cell) { return cell > 0 ? std::round(v / cell) * cell : v; }

// Size cursor for a grip: the direction from the box centre to the grip, on screen.
QCursor gripCursor(const ImageView& v, const imaging::Layer& l, Grip g) {
    QPolygonF o = layerOutline(l);
    for (QPointF& p : o) p = v.canvasToScreen(p);
    const auto grips = gripPoints(o);
    const QPointF centre = (o[0] + o[2]) / 2;
    const QPointF d = grips[size_t(g)] - centre;
    // y is negated so that up is positive, and the angle is folded into [0, 180) because opposite
    // grips share a cursor. Example: the top-right grip of an unrotated square gives 45 degrees,
    // which selects the diagonal rising to the right.
    double a = std::fmod(std::atan2(-d.y(), d.x()) * 180 / kPi + 360, 180);
    if (a < 22.5 || a >= 157.5) return Qt::SizeHorCursor;
    if (a < 67.5) return Qt::SizeBDiagCursor;
    if (a < 112.5) return Qt::SizeVerCursor;
    return Qt::SizeFDiagCursor;
}

} // namespace

int LayerTransformTool::layerAt(const imaging::LayerStack& stack, const QPointF& canvas) {
    // The topmost match wins. It may be 0, the background, which callers reject. The result is -1
    // when no visible, selectable, non-mask box contains the point.
    for (int i = stack.count() - 1; i >= 0; --i) {
        const imaging::Layer& l = stack.layer(i);
        if (!l.visible || !l.selectable || l.isMask) continue;
        if (layerOutline(l).containsPoint(canvas, Qt::OddEvenFill)) return i;
    }
    return -1;
}

LayerTransformTool::Hover LayerTransformTool::hitTest(const ImageView& v, const QPointF& pos) const {
    const imaging::LayerStack& stack = v.image().layers;
    const bool resize = m_items & mlResizeLayers, rotate = m_items & mlRotateLayers;
    if (resize || rotate) {
        const GripHit g = v.layerGripAt(pos);
        // When both resize and rotate are enabled, a grip means resize; grips rotate only when
        // resizing is off. g.layer > 0 excludes the background.
        if (g.layer > 0) return {resize ? Mode::Resize : Mode::Rotate, g.layer, g.grip};
    }
    if (rotate) {
        // The rotate ring lies outside the outline, between grip radius + 1 and that plus
        // kRotateReach from a screen corner.
        const double inner = v.layerGripStyle().size + 1, outer = inner + kRotateReach;
        for (int i = stack.count() - 1; i > 0; --i) {
            if (!transformable(stack, i)) continue;
            QPolygonF o = layerOutline(stack.layer(i));
            for (QPointF& p : o) p = v.canvasToScreen(p);
            if (o.containsPoint(pos, Qt::OddEvenFill)) continue;
            for (int c = 0; c < 4; ++c) {
                const double d = std::hypot(o[c].x() - pos.x(), o[c].y() - pos.y());
                // Corner c maps to Grip(2c): 0, 2, 4 and 6 are TopLeft, TopRight, BottomRight and
                // BottomLeft, matching the outline's corner order.
                if (d > inner && d <= outer) return {Mode::Rotate, i, Grip(c * 2)};
            }
        }
    }
    if (m_items & mlMoveLayers) {
        const int i = layerAt(stack, v.screenToCanvas(pos));
        if (i > 0 && movable(stack, i)) return {Mode::Move, i, Grip::None};
    }
    return {};
}

void LayerTransformTool::deactivate(ImageView& v) {
    // Only a drag in this same view is cancelled. Clearing the hover state keeps cursor() from
    // reporting a stale shape for this view.
    if (m_view == &v) cancel(v);
    if (m_hoverView == &v) m_hoverView = nullptr;
}

bool LayerTransformTool::mousePress(ImageView& v, const CanvasMouseEvent& e) {
    // Other buttons, or a tool without move, resize or rotate enabled, leave the press to other
    // handlers.
    if (e.button != Qt::LeftButton || !(m_items & (mlMoveLayers | mlResizeLayers | mlRotateLayers))) return false;
    if (m_view) return true; // one drag at a time
    const Hover h = hitTest(v, e.viewportPos);
    if (h.mode == Mode::Resize || h.mode == Mode::Rotate) return startDrag(v, e, h);

    // A click picks the layer under the pointer; Shift or Ctrl add to (Ctrl: toggle) the selection.
    imaging::LayerStack& stack = v.image().layers;
    const int i = layerAt(stack, e.canvasPos);
    const bool adding = e.modifiers & (Qt::ShiftModifier | Qt::ControlModifier);
    // An empty click without modifiers clears the selection. The press is taken either way.
    if (i < 0) {
        if (!adding && stack.selectedCount() > 0) {
            stack.deselectAll();
            v.viewport()->update();
        }
        return true;
    }
    imaging::Layer& l = stack.layer(i);
    // Shift always selects. Ctrl toggles: a selected layer becomes !(true && true) = false. A
    // plain click on an already selected layer keeps the other selections, so the whole group can
    // be dragged.
    if (adding) l.selected = !(l.selected && (e.modifiers & Qt::ControlModifier));
    else if (!l.selected) stack.selectOnly(i);
    if (l.selected) stack.setCurrentIndex(i);
    v.viewport()->update();
    emit v.layerNotify(i, LayerEvent::ielSelected);
    // A layer deselected by Ctrl is not movable, so that press starts no drag.
    if ((m_items & mlMoveLayers) && movable(stack, i)) return startDrag(v, e, {Mode::Move, i, Grip::None});
    return true;
}

bool LayerTransformTool::startDrag(ImageView& v, const CanvasMouseEvent& e, const Hover& h) {
    const imaging::LayerStack& stack = v.image().layers;
    m_view = &v;
    m_mode = h.mode;
    m_layer = h.layer;
    m_grip = h.grip;
    m_pressCanvas = e.canvasPos;
    m_originals.clear();
    for (int i = 1; i < stack.count(); ++i) {
        // A move records every movable layer. Resize and rotate record only the hit layer. Index 0
        // is never recorded.
        const bool take = h.mode == Mode::Move ? movable(stack, i) : i == h.layer;
        if (take) m_originals.push_back({i, stack.layer(i).rect(), stack.layer(i).rotate});
    }
    const imaging::Layer& l = stack.layer(h.layer);
    // The transform is frozen at press time, so applyResize measures the pointer in the box's
    // pre-drag frame. m_dirty starts with the current damage, so the final edit also covers where
    // the layers began.
    m_boxToCanvas = l.displayTransform(false);
    m_center = m_boxToCanvas.map(QPointF(l.width * l.rotateCenterX, l.height * l.rotateCenterY));
    m_pressAngle = angleOf(e.canvasPos - m_center);
    m_dirty = damageOfDragged(v);
    m_changed = false;
    v.updateToolCursor();
    return true;
}

bool LayerTransformTool::mouseMove(ImageView& v, const CanvasMouseEvent& e) {
    if (m_view != &v) {
        // Hover: the pointer tells what a press would do.
        const Hover h = hitTest(v, e.viewportPos);
        // The cursor is refreshed only when the hover result changes. Returning false leaves hover
        // moves to other handlers.
        if (m_hoverView != &v || h.mode != m_hover.mode || h.layer != m_hover.layer || h.grip != m_hover.grip) {
            m_hoverView = &v;
            m_hover = h;
            v.updateToolCursor();
        }
        return false;
    }
    if (v.image().layers.count() <= m_layer) return true; // the stack changed under the drag
    switch (m_mode) {
    case Mode::Move: applyMove(v, e.canvasPos); break;
    case Mode::Resize: applyResize(v, e.canvasPos); break;
    case Mode::Rotate: applyRotate(v, e.canvasPos, e.modifiers & Qt::ShiftModifier); break;
    case Mode::None: break;
    }
    return true;
}

bool LayerTransformTool::mouseRelease(ImageView& v, const CanvasMouseEvent&) {
    if (m_view != &v) return false;
    const Mode mode = m_mode;
    m_view = nullptr;
    m_mode = Mode::None;
    // A press without any change records no edit.
    if (!m_changed) return true;
    // The drag becomes one history entry: the state before it is put back for the record,
    // then the final placement is applied as the edit.
    std::vector<Original> placed;
    // The final placement is captured before restoreOriginals overwrites it.
    for (const Original& o : m_originals) {
        const imaging::Layer& l = v.image().layers.layer(o.index);
        placed.push_back({o.index, l.rect(), l.rotate});
    }
    restoreOriginals(v);
    const QString& caption = mode == Mode::Move ? m_captions.move : mode == Mode::Resize ? m_captions.resize : m_captions.rotate;
    // m_dirty holds the union of every area the layers covered during the drag.
    v.version()->editPlacement(caption, m_dirty, [&placed](imaging::Image& img) {
        for (const Original& f : placed) {
            img.layers.layer(f.index).setRect(f.rect);
            img.layers.layer(f.index).rotate = f.rotate;
        }
    });
    const LayerEvent ev = mode == Mode::Move ? LayerEvent::ielMoved : mode == Mode::Resize ? LayerEvent::ielResized : LayerEvent::ielRotated;
    for (const Original& f : placed) emit v.layerNotify(f.index, ev);
    return true;
}

bool LayerTransformTool::keyPress(ImageView& v, QKeyEvent& e) {
    if (m_view != &v || e.key() != Qt::Key_Escape) return false;
    cancel(v);
    return true;
}

void LayerTransformTool::cancel(ImageView& v) {
    if (m_view != &v) return;
    if (m_changed) {
        // The damage before and after restoring is merged, so both the dragged and the restored
        // places repaint.
        const QRect before = damageOfDragged(v);
        restoreOriginals(v);
        report(v, before | damageOfDragged(v));
    }
    m_view = nullptr;
    m_mode = Mode::None;
    m_changed = false;
}

void LayerTransformTool::restoreOriginals(ImageView& v) {
    imaging::LayerStack& stack = v.image().layers;
    for (const Original& o : m_originals) {
        stack.layer(o.index).setRect(o.rect);
        stack.layer(o.index).rotate = o.rotate;
    }
}

QRect LayerTransformTool::damageOfDragged(const ImageView& v) const {
    QRect r;
    for (const Original& o : m_originals) r |= layerDamageRect(v.image().layers.layer(o.index));
    return r;
}

void LayerTransformTool::report(ImageView& v, const QRect& damage) {
    // m_dirty accumulates across the drag for the edit made on release.
    m_dirty |= damage;
    m_changed = true;
    v.version()->notifyPixels(damage);
    // Boxes and grips reach past the layers by the grip size on screen.
    const int g = v.layerGripStyle().size + 2;
    v.viewport()->update(v.canvasToScreen(QRectF(damage)).toAlignedRect().adjusted(-g, -g, g, g));
}

void LayerTransformTool::applyMove(ImageView& v, const QPointF& canvas) {
    imaging::LayerStack& stack = v.image().layers;
    const QPointF d = canvas - m_pressCanvas;
    // The offset is rounded to whole canvas pixels. With snapping, an original x of 13, dx = 5 and
    // cell 8 give snapTo(18) = 16, so dx becomes 3 for every layer.
    double dx = std::round(d.x()), dy = std::round(d.y());
    const imaging::LayerOptions& opt = v.image().options;
    if (opt.snapToGrid) {
        // The pressed layer's corner lands on the grid; the others keep their distance to it.
        for (const Original& o : m_originals)
            if (o.index == m_layer) {
                dx = snapTo(o.rect.x() + dx, opt.gridCellSize) - o.rect.x();
                dy = snapTo(o.rect.y() + dy, opt.gridCellSize) - o.rect.y();
            }
    }
    const QRect before = damageOfDragged(v);
    for (const Original& o : m_originals) {
        imaging::Layer& l = stack.layer(o.index);
        // All layers share one offset, so if the first is already in place none is changed and
        // nothing is reported.
        if (l.posX == o.rect.x() + dx && l.posY == o.rect.y() + dy) return; // nothing moved
        l.posX = o.rect.x() + dx;
        l.posY = o.rect.y() + dy;
    }
    report(v, before | damageOfDragged(v));
}

void LayerTransformTool::applyResize(ImageView& v, const QPointF& canvas) {
    if (m_originals.empty()) return;
    const Original& o = m_originals.front();
    imaging::Layer& l = v.image().layers.layer(o.index);
    // The pointer is mapped into the old box's own frame. Only the grabbed grip's edges follow it;
    // the others stay at 0, w0 or h0.
    const QPointF p = m_boxToCanvas.inverted().map(canvas);
    const double w0 = o.rect.width(), h0 = o.rect.height();
    double left = 0, top = 0, right = w0, bottom = h0;
    const Grip g = m_grip;
    const bool movesLeft = g == Grip::TopLeft || g == Grip::Left || g == Grip::BottomLeft;
    const bool movesRight = g == Grip::TopRight || g == Grip::Right || g == Grip::BottomRight;
    const bool movesTop = g == Grip::TopLeft || g == Grip::Top || g == Grip::TopRight;
    const bool movesBottom = g == Grip::BottomLeft || g == Grip::Bottom || g == Grip::BottomRight;
    if (movesLeft) left = p.x();
    if (movesRight) right = p.x();
    if (movesTop) top = p.y();
    if (movesBottom) bottom = p.y();
    const imaging::LayerOptions& opt = v.image().options;
    if (o.rotate == 0) {
        // Unrotated: box coordinates are canvas coordinates less the position; edges snap to
        // the grid and stay on whole pixels.
        const auto edge = [&](double local, double origin) {
            const double c = origin + local;
            return (opt.snapToGrid ? snapTo(c, opt.gridCellSize) : std::round(c)) - origin;
        };
        if (movesLeft) left = edge(left, o.rect.x());
        if (movesRight) right = edge(right, o.rect.x());
        if (movesTop) top = edge(top, o.rect.y());
        if (movesBottom) bottom = edge(bottom, o.rect.y());
    }
    // Never smaller than a pixel, never turned inside out.
    if (right - left < 1) (movesLeft ? left : right) = movesLeft ? right - 1 : left + 1;
    if (bottom - top < 1) (movesTop ? top : bottom) = movesTop ? bottom - 1 : top + 1;
    if (opt.aspectRatio == imaging::iearAlways && w0 > 0 && h0 > 0) {
        const double ratio = w0 / h0;
        double w = right - left, h = bottom - top;
        const bool corner = (movesLeft || movesRight) && (movesTop || movesBottom);
        if (corner) {
            // A corner drag follows the larger relative change and keeps the opposite edges fixed.
            // Example: w0 200, h0 100, w 300, h 120 gives 1.5 > 1.2, so h becomes 150.
            if (w / w0 > h / h0) h = w / ratio;
            else w = h * ratio;
            if (movesLeft) left = right - w;
            else right = left + w;
            if (movesTop) top = bottom - h;
            else bottom = top + h;
        } else if (movesLeft || movesRight) {
            h = w / ratio; // the other side follows about its middle
            top = (h0 - h) / 2;
            bottom = top + h;
        } else {
            w = h * ratio;
            left = (w0 - w) / 2;
            right = left + w;
        }
    }
    const QRectF box(left, top, right - left, bottom - top);
    // The new box must lie where `box` lies in the old one's frame: the rotation centre moves
    // with the box, so the position takes up the difference.
    const QPointF c0(w0 * l.rotateCenterX, h0 * l.rotateCenterY);
    const QPointF c1(box.width() * l.rotateCenterX, box.height() * l.rotateCenterY);
    // With rotate 0, the correction terms cancel and pos is o.rect.topLeft() + box.topLeft():
    // moving the left edge from 0 to 10 shifts the position right by 10.
    const QPointF pos = o.rect.topLeft() + c0 - c1 + QTransform().rotate(-o.rotate).map(box.topLeft() - c0 + c1);
    const QRect before = damageOfDragged(v);
    l.setRect(QRectF(pos, box.size()));
    report(v, before | damageOfDragged(v));
}

void LayerTransformTool::applyRotate(ImageView& v, const QPointF& canvas, bool steps) {
    if (m_originals.empty()) return;
    const Original& o = m_originals.front();
    imaging::Layer& l = v.image().layers.layer(o.index);
    // Screen y grows downwards: a clockwise turn of the pointer is a negative layer angle.
    double a = o.rotate - (angleOf(canvas - m_center) - m_pressAngle);
    // Shift snaps to 15-degree steps before wrapping into [0, 360).
    if (steps) a = std::round(a / 15) * 15;
    a = std::fmod(a, 360);
    if (a < 0) a += 360;
    if (std::abs(a - l.rotate) < 1e-9) return;
    const QRect before = damageOfDragged(v);
    l.rotate = a;
    report(v, before | damageOfDragged(v));
}

std::optional<QCursor> LayerTransformTool::cursor(const ImageView& v) const {
    Hover h;
    // During a drag the cursor reflects the drag itself; otherwise it reflects the last hover in
    // this view. The index check guards against a stack that has shrunk since, and nullopt leaves
    // the choice of cursor to the caller.
    if (m_view == &v) h = {m_mode, m_layer, m_grip};
    else if (m_hoverView == &v) h = m_hover;
    if (h.layer < 0 || h.layer >= v.image().layers.count()) return std::nullopt;
    switch (h.mode) {
    case Mode::Move: return QCursor(Qt::SizeAllCursor);
    case Mode::Resize: return gripCursor(v, v.image().layers.layer(h.layer), h.grip);
    case Mode::Rotate: return rotateCursor();
    case Mode::None: break;
    }
    return std::nullopt;
}

} // namespace kv::widgets
