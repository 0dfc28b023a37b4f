/*
 * Zooms an ImageView with the mouse, either one step per click or by dragging a rectangle. In
 * SelectArea mode a left press stores the view in m_view and starts the band. Moves then grow the
 * band and repaint only the area it covered, and paintOverlay draws it. The release or deactivate
 * clears m_view, so at most one view shows a band at a time.
 */
#include "widgets/imageview/zoomtool.h"

#include "widgets/imageview/imageview.h"
#include "widgets/imageview/toolcursors.h"

#include <QPainter>
#include <algorithm>

namespace kv::widgets {

void ZoomTool::deactivate(ImageView& v) {
    if (m_view == &v) {
        m_view = nullptr;
        v.viewport()->update();
    }
}

void ZoomTool::zoomToArea(ImageView& v, const QRectF& r) {
    if (r.width() <= 0 || r.height() <= 0) return;
    const QSize vp = v.viewport()->size();
    // The smaller ratio makes both sides fit. A 800 by 600 viewport and a 200 by 100 rectangle
    // give min(400, 600) = 400.
    v.setZoom(std::min(100.0 * vp.width() / r.width(), 100.0 * vp.height() / r.height()));
    v.centerOn(r.center());
}

bool ZoomTool::mousePress(ImageView& v, const CanvasMouseEvent& e) {
    const bool out = e.button == Qt::RightButton || (e.button == Qt::LeftButton && (e.modifiers & Qt::AltModifier));
    if (out) {
        v.zoomAt(ImageView::nextZoomStep(v.zoom(), false), e.viewportPos);
        return true;
    }
    // Middle and other buttons pass through unhandled.
    if (e.button != Qt::LeftButton) return false;
    if (m_mode == Mode::ZoomInOut) {
        v.zoomAt(ImageView::nextZoomStep(v.zoom(), true), e.viewportPos);
        return true;
    }
    m_view = &v;
    m_from = m_to = e.viewportPos;
    return true;
}

bool ZoomTool::mouseMove(ImageView& v, const CanvasMouseEvent& e) {
    if (m_view != &v) return false;
    const QRect old = band().toAlignedRect();
    m_to = e.viewportPos;
    // The old and new bands are repainted together, grown by 2 pixels so the pen's edge is erased
    // as well.
    v.viewport()->update(old.united(band().toAlignedRect()).adjusted(-2, -2, 2, 2));
    return true;
}

bool ZoomTool::mouseRelease(ImageView& v, const CanvasMouseEvent& e) {
    // Left and right releases are still claimed here, so the view does nothing else with them.
    if (m_view != &v) return e.button == Qt::RightButton || e.button == Qt::LeftButton;
    m_view = nullptr;
    m_to = e.viewportPos;
    const QRectF b = band();
    v.viewport()->update();
    // A band narrower than kMinDrag pixels on either side counts as a click and zooms in about the
    // pointer.
    if (b.width() < kMinDrag || b.height() < kMinDrag) v.zoomAt(ImageView::nextZoomStep(v.zoom(), true), e.viewportPos);
    else zoomToArea(v, v.screenToCanvas(b));
    return true;
}

void ZoomTool::paintOverlay(ImageView& v, QPainter& p) {
    if (m_view != &v) return;
    // Antialiasing is off so the 1 pixel frame stays sharp. The white dashes drawn over the solid
    // black line keep the band visible on both light and dark pictures.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(band());
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    p.drawRect(band());
}

std::optional<QCursor> ZoomTool::cursor(const ImageView&) const {
    if (m_mode == Mode::SelectArea) return QCursor(Qt::CrossCursor);
    return zoomCursor();
}

} // namespace kv::widgets
