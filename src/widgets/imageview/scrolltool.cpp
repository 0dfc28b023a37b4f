/*
 * Scrolls a view by dragging. A press with one of the tool's buttons records the view and the
 * pointer. Each move shifts the view against the pointer's motion, and a release of any button
 * ends the drag. A non-null m_view is the dragging state and also selects the closed-hand cursor.
 */
#include "widgets/imageview/scrolltool.h"

#include "widgets/imageview/imageview.h"

namespace kv::widgets {

void ScrollTool::deactivate(ImageView& v) {
    if (m_view == &v) m_view = nullptr;
}

bool ScrollTool::mousePress(ImageView& v, const CanvasMouseEvent& e) {
    if (!(m_buttons & e.button)) return false;
    m_view = &v;
    m_last = e.viewportPos.toPoint();
    return true;
}

bool ScrollTool::mouseMove(ImageView& v, const CanvasMouseEvent& e) {
    if (m_view != &v) return false;
    const QPoint pos = e.viewportPos.toPoint();
    const QPoint d = pos - m_last;
    m_last = pos;
    const QPoint xy = v.viewXY();
    // Subtracting the motion makes the canvas follow the pointer: dragging 10 pixels right lowers
    // the view's x by 10.
    v.setViewXY(xy.x() - d.x(), xy.y() - d.y());
    return true;
}

bool ScrollTool::mouseRelease(ImageView& v, const CanvasMouseEvent&) {
    if (m_view != &v) return false;
    m_view = nullptr; // any button ends the drag
    return true;
}

std::optional<QCursor> ScrollTool::cursor(const ImageView& v) const {
    if (m_view == &v) return QCursor(Qt::ClosedHandCursor);
    return m_idleCursor;
}

} // namespace kv::widgets
