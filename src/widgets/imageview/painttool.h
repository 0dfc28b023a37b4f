#pragma once
#include "imaging/paint/brush.h"
#include "imaging/paint/fill.h"
#include "imaging/paint/retouch.h"
#include "widgets/imageview/canvastool.h"

#include <QPointF>
#include <QRgb>
#include <QString>
#include <functional>
#include <memory>

namespace kv::imaging {
class Stroke;
}

namespace kv::widgets {

// The painting interactions of the view: brush strokes (pencil, brush, eraser), cloning,
// retouching, healing, flood fill and the colour picker, on the current layer of the shown
// version. During a stroke only the dabs' rectangles are reported (Version::notifyPixels), so the
// view recomposites just those; the finished stroke becomes one undo entry of its changed
// rectangle, captioned `caption()`.
class PaintTool : public CanvasTool {
public:
    enum class Mode { Brush, Clone, Retouch, Heal, Fill, ColorPicker };
    PaintTool();
    ~PaintTool() override;

    Mode mode() const { return m_mode; }
    void setMode(Mode m) { m_mode = m; }
    QString caption() const { return m_caption; }
    void setCaption(const QString& c) { m_caption = c; }

    imaging::BrushSettings& brush() { return m_brush; }
    const imaging::BrushSettings& brush() const { return m_brush; }
    imaging::RetouchSettings& retouch() { return m_retouch; }
    imaging::FillSettings& fill() { return m_fill; }
    int healMethod() const { return m_healMethod; }
    int healRange() const { return m_healRange; }
    void setHeal(int method, int range) { m_healMethod = method; m_healRange = range; }

    // Cloning: the first click sets the source, the next press starts cloning with the offset
    // between them, which then holds until the cloning ends.
    enum class CloneState { NoSource, SourceSet, Cloning };
    CloneState cloneState() const { return m_cloneState; }
    QPointF cloneOffset() const { return m_cloneOffset; }
    void finishClone();  // keeps what was cloned
    void cancelClone();  // the same, reported as cancelled (Esc, a change of shape or tool)

    // Notifications: the colour picked (composite colour under the pointer), cloning started
    // and cancelled or finished, and a press about to paint (false refuses it, e.g. after
    // asking to rasterize a vector layer).
    std::function<void(QRgb)> colorPicked;
    std::function<void()> cloneStarted;
    std::function<void()> cloneCancelled;
    std::function<bool(ImageView&)> beforePaint;

    bool isPainting() const { return bool(m_stroke); }

    void deactivate(ImageView& v) override;
    bool mousePress(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseMove(ImageView& v, const CanvasMouseEvent& e) override;
    bool mouseRelease(ImageView& v, const CanvasMouseEvent& e) override;
    bool keyPress(ImageView& v, QKeyEvent& e) override;
    void paintOverlay(ImageView& v, QPainter& p) override;
    std::optional<QCursor> cursor(const ImageView& v) const override;

private:
    void endStroke(ImageView& v);
    QSizeF tipSize() const;

    Mode m_mode = Mode::Brush;
    QString m_caption = QStringLiteral("Brush");
    imaging::BrushSettings m_brush;
    imaging::RetouchSettings m_retouch;
    imaging::FillSettings m_fill;
    int m_healMethod = 1;
    int m_healRange = 4;
    CloneState m_cloneState = CloneState::NoSource;
    QPointF m_cloneSource, m_cloneOffset;
    std::unique_ptr<imaging::Stroke> m_stroke;
    ImageView* m_view = nullptr; // the view a stroke is in
    ImageView* m_hoverView = nullptr;
    QPointF m_hover;              // canvas position of the pointer
};

} // namespace kv::widgets
