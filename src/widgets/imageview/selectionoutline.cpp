/*
 * Draws a view's marching-ants selection outline. A repeating timer steps the dash phase and
 * repaints the viewport. path() retraces the outline only when the selection's revision changes.
 * paint() draws it twice through the zoom transform: solid white first, then black dashes offset
 * by the phase.
 */
#include "widgets/imageview/selectionoutline.h"

#include "imaging/image.h"
#include "widgets/imageview/imageview.h"

#include <QPainter>

namespace kv::widgets {

SelectionOutline::SelectionOutline(ImageView& view) : QObject(&view), m_view(view) {
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
    m_timer.start();
}

const QPainterPath& SelectionOutline::path() {
    const imaging::Selection& s = m_view.image().selection;
    // The outline is rebuilt only when the revision differs from the one last traced.
    if (s.revision() != m_revision) {
        m_revision = s.revision();
        m_path = QPainterPath();
        if (s.hasShape()) {
            m_path.addPolygon(s.polygon());
            m_path.closeSubpath();
        } else if (!s.isEmpty()) {
            // Contours run through the centres of the edge pixels.
            m_path = s.outline().translated(0.5, 0.5);
        }
    }
    return m_path;
}

void SelectionOutline::tick() {
    const bool has = !m_view.image().selection.isEmpty();
    // m_shown allows one more repaint after the selection empties, so the old outline gets erased.
    if (!has && !m_shown) return;
    if (!m_view.isVisible()) return;
    step();
    m_view.viewport()->update();
}

void SelectionOutline::paint(QPainter& p, QPointF shift) {
    m_shown = !m_view.image().selection.isEmpty();
    if (!m_shown) return;
    const QPainterPath& outline = path();
    const QPointF o = m_view.canvasToScreen(QPointF(0, 0)) + shift;
    const double k = m_view.zoom() / 100.0;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    // The zoom transform lets the canvas-coordinate path be drawn as it is; cosmetic pens stay one
    // screen pixel wide at any zoom.
    p.setTransform(QTransform(k, 0, 0, k, o.x(), o.y()));
    p.setBrush(Qt::NoBrush);
    QPen white(Qt::white, 0);
    white.setCosmetic(true);
    p.setPen(white);
    p.drawPath(outline);
    QPen black(Qt::black, 0, Qt::CustomDashLine);
    black.setCosmetic(true);
    black.setDashPattern({4, 4});
    // The phase cycles through 0..7, one full dash plus gap (4 + 4), so the ants move smoothly and
    // wrap.
    black.setDashOffset(m_phase);
    p.setPen(black);
    p.drawPath(outline);
    p.restore();
}

} // namespace kv::widgets
