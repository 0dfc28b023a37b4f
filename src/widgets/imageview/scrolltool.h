#pragma once
#include "widgets/imageview/canvastool.h"

#include <QPoint>

namespace kv::widgets {

// Dragging scrolls the view: the canvas follows the pointer. Which buttons drag is set per
// tool; the view keeps one for the middle button, which scrolls under every tool.
class ScrollTool : public CanvasTool {
public:
    explicit ScrollTool(Qt::MouseButtons buttons = Qt::LeftButton) : m_buttons(buttons) {}

    Qt::MouseButtons buttons() const { return m_buttons; }
    void setButtons(Qt::MouseButtons b) { m_buttons = b; }
    // The pointer while not dragging (none = the view's default); a closed hand while dragging.
    void setIdleCursor(std::optional<QCursor> c) { m_idleCursor = std::move(c); }
    bool isDragging() const { return m_view != nullptr; }

    void deactivate(ImageView& v) override;
    bool mousePress(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseMove(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseRelease(ImageView& v, const CanvasMouseEvent& e) override;
    std::optional<QCursor> cursor(const ImageView& v) const override;

private:
    Qt::MouseButtons m_buttons;
    std::optional<QCursor> m_idleCursor;
    ImageView* m_view = nullptr; // the view being dragged
    QPoint m_last;
};

} // namespace kv::widgets
