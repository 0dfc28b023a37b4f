#pragma once
#include "widgets/imageview/canvastool.h"

#include <QPointF>
#include <QPolygonF>

namespace kv::widgets {

// Drawing the pixel selection with the mouse, in one of five kinds. Shift adds to the
// selection, Ctrl takes away from it; a drag that starts inside the selection without either
// moves it. Polygons take one point a click and end on a click near their first point, a double
// click, or Enter; Escape drops the polygon in progress. A click that draws nothing (no drag)
// removes the selection. Changes go to the view's version (`notifySelection`), not its history.
class SelectionTool : public CanvasTool {
public:
    enum class Kind { Rectangle, Polygon, Ellipse, Lasso, MagicWand };
    Kind kind() const { return m_kind; }
    void setKind(Kind k);
    // Magic-wand tolerance in percent (0..100).
    int tolerance() const { return m_tolerance; }
    void setTolerance(int percent);
    // Screen pixels around the first point of a polygon that end it.
    static constexpr double kCloseRadius = 6;

    bool isDrawing() const { return m_view != nullptr; }

    void deactivate(ImageView& v) override;
    bool mousePress(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseMove(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseRelease(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseDoubleClick(ImageView& v, const CanvasMouseEvent& e) override;
    bool keyPress(ImageView& v, QKeyEvent& e) override;
    bool takesKey(const ImageView& v, const QKeyEvent& e) const override;
    void paintOverlay(ImageView& v, QPainter& p) override;
    std::optional<QCursor> cursor(const ImageView& v) const override;

private:
    enum class Drag { None, Shape, Move };
    void finishPolygon(ImageView& v);
    void cancel(ImageView& v);
    void changed(ImageView& v);
    int mode() const; // imaging::Selection::Mode of the press

    Kind m_kind = Kind::Rectangle;
    int m_tolerance = 15;
    ImageView* m_view = nullptr; // the view something is being drawn or moved in
    Drag m_drag = Drag::None;
    Qt::KeyboardModifiers m_modifiers;
    QPointF m_from, m_to;       // canvas positions of a rectangle, ellipse or move
    QPolygonF m_points;         // polygon or lasso points, canvas positions
    bool m_hoverInside = false; // the pointer rests inside the selection
};

} // namespace kv::widgets
