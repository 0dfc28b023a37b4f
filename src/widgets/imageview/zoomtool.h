#pragma once
#include "widgets/imageview/canvastool.h"

#include <QPointF>
#include <QRectF>

namespace kv::widgets {

// Zooming with the mouse. "Zoom in/out": a left click zooms in one step about the pointer, a
// right click or Alt with the left button zooms out. "Select area": dragging a rectangle zooms
// so that it fills the view; a click without a drag zooms in, the right button zooms out.
class ZoomTool : public CanvasTool {
public:
    enum class Mode { ZoomInOut, SelectArea };
    Mode mode() const { return m_mode; }
    void setMode(Mode m) { m_mode = m; }
    bool isSelecting() const { return m_view != nullptr; }

    // Below this many screen pixels a drag counts as a click.
    static constexpr int kMinDrag = 4;

    void deactivate(ImageView& v) override;
    bool mousePress(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseMove(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseRelease(ImageView& v, const CanvasMouseEvent& e) override;
    void paintOverlay(ImageView& v, QPainter& p) override;
    std::optional<QCursor> cursor(const ImageView& v) const override;

    // Zooms `v` so the canvas rectangle fills the viewport and centres it.
    static void zoomToArea(ImageView& v, const QRectF& canvasRect);

private:
    QRectF band() const { return QRectF(m_from, m_to).normalized(); }
    Mode m_mode = Mode::ZoomInOut;
    ImageView* m_view = nullptr; // the view a rectangle is dragged in
    QPointF m_from, m_to;        // viewport positions
};

} // namespace kv::widgets
