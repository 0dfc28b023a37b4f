#pragma once
#include <QCursor>
#include <QList>
#include <QPointF>
#include <initializer_list>
#include <optional>

class QKeyEvent;
class QPainter;
class QWheelEvent;

namespace kv::widgets {

class ImageView;

// A mouse event as a canvas tool sees it: where it happened in the viewport and on the canvas.
struct CanvasMouseEvent {
    QPointF viewportPos;
    QPointF canvasPos;                   // canvas pixel (x, y) covers [x, x+1) x [y, y+1)
    Qt::MouseButton button = Qt::NoButton; // the button pressed, released or double-clicked
    Qt::MouseButtons buttons;            // the buttons held after the event
    Qt::KeyboardModifiers modifiers;
};

// What the mouse and keyboard do on an image view: the one seam between the view and the
// editor's tools. The view hands every mouse, key and wheel event to its tool first; a handler
// returns true when it consumed the event, and the view then does nothing more with it.
//
// One tool may serve several views at once (the editor gives all its views the active tool),
// so every handler names the view. A view does not own its tool.
class CanvasTool {
public:
    virtual ~CanvasTool() = default;

    // The view starts or stops using the tool (setTool). A tool ends any interaction in
    // progress when it is deactivated.
    virtual void activate(ImageView&) {}
    virtual void deactivate(ImageView&) {}

    virtual bool mousePress(ImageView&, const CanvasMouseEvent&) { return false; }
    // Also called without a button held (hover).
    virtual bool mouseMove(ImageView&, const CanvasMouseEvent&) { return false; }
    virtual bool mouseRelease(ImageView&, const CanvasMouseEvent&) { return false; }
    // Unconsumed, a double click reaches the tool once more as a press.
    virtual bool mouseDoubleClick(ImageView&, const CanvasMouseEvent&) { return false; }
    virtual bool keyPress(ImageView&, QKeyEvent&) { return false; }
    virtual bool keyRelease(ImageView&, QKeyEvent&) { return false; }
    // Whether the tool takes this key in its present state before any shortcut of the window
    // (Escape dropping a polygon in progress rather than the window's Escape actions).
    virtual bool takesKey(const ImageView&, const QKeyEvent&) const { return false; }
    // Unconsumed, the wheel zooms about the pointer.
    virtual bool wheel(ImageView&, QWheelEvent&) { return false; }

    // Paints over the composite, grid and layer boxes, in viewport coordinates (the view's
    // canvasToScreen maps canvas points). The painter's state is restored afterwards.
    virtual void paintOverlay(ImageView&, QPainter&) {}

    // The pointer shape over the viewport; none = the view's default arrow. The view reads it
    // after each event it hands over; a tool that changes it otherwise calls
    // ImageView::updateToolCursor.
    virtual std::optional<QCursor> cursor(const ImageView&) const { return std::nullopt; }
};

// Several tools acting as one: each event goes to them in order until one consumes it,
// overlays paint in order, and the first tool with a cursor sets it. The tools are not owned.
class CanvasToolChain : public CanvasTool {
public:
    CanvasToolChain(std::initializer_list<CanvasTool*> tools = {}) : m_tools(tools) {}
    const QList<CanvasTool*>& tools() const { return m_tools; }
    void setTools(const QList<CanvasTool*>& tools) { m_tools = tools; }

    void activate(ImageView& v) override;
    void deactivate(ImageView& v) override;
    bool mousePress(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseMove(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseRelease(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseDoubleClick(ImageView& v, const CanvasMouseEvent& e) override;
    bool keyPress(ImageView& v, QKeyEvent& e) override;
    bool keyRelease(ImageView& v, QKeyEvent& e) override;
    bool takesKey(const ImageView& v, const QKeyEvent& e) const override;
    bool wheel(ImageView& v, QWheelEvent& e) override;
    void paintOverlay(ImageView& v, QPainter& p) override;
    std::optional<QCursor> cursor(const ImageView& v) const override;

private:
    QList<CanvasTool*> m_tools;
};

} // namespace kv::widgets
