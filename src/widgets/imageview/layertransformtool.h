#pragma once
#include "widgets/imageview/canvastool.h"
#include "widgets/imageview/interaction.h"
#include "widgets/imageview/layeroverlay.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <vector>

namespace kv::widgets {

// The layer interactions of the pointer: a click selects the layer under it (Shift or Ctrl
// add to the selection), dragging moves every selected, unlocked layer above the background,
// a grip resizes its layer (corner grips keep the aspect ratio while the version's layer
// options say so), and just outside a corner grip the layer rotates about its centre (Shift:
// in 15 degree steps). Moves and resizes snap to the version's grid when snapping is on.
//
// While dragging, only the areas the layers leave and enter are recomposited; the drag ends in
// one history entry (Version::editPlacement) and a layer notification per layer.
class LayerTransformTool : public CanvasTool {
public:
    struct Captions {
        QString move = QStringLiteral("Move Layer");
        QString resize = QStringLiteral("Resize Layer");
        QString rotate = QStringLiteral("Rotate Layer");
    };

    MouseInteractLayerItems interactions() const { return m_items; }
    void setInteractions(MouseInteractLayerItems items) { m_items = items; }
    // History captions in the interface language.
    void setCaptions(const Captions& c) { m_captions = c; }
    bool isDragging() const { return m_view != nullptr; }

    // Screen distance beyond a corner grip's radius in which a press rotates.
    static constexpr double kRotateReach = 16;

    void deactivate(ImageView& v) override;
    bool mousePress(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseMove(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseRelease(ImageView& v, const CanvasMouseEvent& e) override;
    bool keyPress(ImageView& v, QKeyEvent& e) override;
    std::optional<QCursor> cursor(const ImageView& v) const override;

    // The topmost visible, selectable layer whose box holds the canvas point; -1 for none.
    static int layerAt(const imaging::LayerStack& stack, const QPointF& canvas);

private:
    enum class Mode { None, Move, Resize, Rotate };
    struct Original {
        int index;
        QRectF rect;
        double rotate;
    };
    struct Hover {
        Mode mode = Mode::None;
        int layer = -1;
        Grip grip = Grip::None;
    };
    Hover hitTest(const ImageView& v, const QPointF& viewportPos) const;
    bool startDrag(ImageView& v, const CanvasMouseEvent& e, const Hover& h);
    void applyMove(ImageView& v, const QPointF& canvas);
    void applyResize(ImageView& v, const QPointF& canvas);
    void applyRotate(ImageView& v, const QPointF& canvas, bool steps);
    void restoreOriginals(ImageView& v);
    void report(ImageView& v, const QRect& damage);
    QRect damageOfDragged(const ImageView& v) const;
    void cancel(ImageView& v);

    MouseInteractLayerItems m_items = {mlMoveLayers, mlResizeLayers, mlRotateLayers};
    Captions m_captions;
    // The drag in progress.
    ImageView* m_view = nullptr;
    Mode m_mode = Mode::None;
    int m_layer = -1;             // the layer pressed (move) or whose grip was taken
    Grip m_grip = Grip::None;
    QPointF m_pressCanvas;
    QTransform m_boxToCanvas;     // the layer's box at the press, unrotated coordinates
    double m_pressAngle = 0;      // pointer angle about the rotation centre at the press
    QPointF m_center;             // rotation centre on the canvas
    std::vector<Original> m_originals;
    QRect m_dirty;                // everything the drag touched, for the history entry
    bool m_changed = false;
    // Hover, for the pointer shape.
    const ImageView* m_hoverView = nullptr;
    Hover m_hover;
};

} // namespace kv::widgets
