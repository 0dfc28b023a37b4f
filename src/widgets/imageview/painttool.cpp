/*
 * Handles painting with the pointer: a left press picks a colour, sets a clone source, fills, or
 * starts a Stroke on the current layer, which later moves extend and a release, Esc or
 * deactivation ends and records. m_view ties a stroke to the view it began in, so events from
 * other views leave it alone, while m_hoverView and m_hover follow the pointer for the overlay's
 * tip outline and clone crosses.
 */
#include "widgets/imageview/painttool.h"

#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/paint/stroke.h"
#include "imaging/render/compositor.h"
#include "widgets/imageview/imageview.h"

#include <QKeyEvent>
#include <QPainter>

namespace kv::widgets {

using imaging::Stroke;

// Defined here, where Stroke is a complete type, since the unique_ptr member must destroy it.
PaintTool::PaintTool() = default;
PaintTool::~PaintTool() = default;

void PaintTool::finishClone() {
    // Notified only when cloning was under way, so a second call reports nothing.
    const bool was = m_cloneState != CloneState::NoSource;
    m_cloneState = CloneState::NoSource;
    if (was && cloneCancelled) cloneCancelled();
    if (m_hoverView) m_hoverView->viewport()->update();
}

void PaintTool::cancelClone() { finishClone(); }

void PaintTool::deactivate(ImageView& v) {
    if (m_view == &v) endStroke(v);
    if (m_hoverView == &v) m_hoverView = nullptr;
}

QSizeF PaintTool::tipSize() const {
    // Clamped so a zero-sized brush still shows a one-pixel outline.
    return QSizeF(std::max(1, m_brush.width), std::max(1, m_brush.height));
}

bool PaintTool::mousePress(ImageView& v, const CanvasMouseEvent& e) {
    if (e.button != Qt::LeftButton) return false;
    imaging::Version* version = v.version();
    if (!version) return false;
    imaging::Image& img = version->image();
    const int layer = img.layers.currentIndex();
    if (m_mode == Mode::ColorPicker) {
        imaging::CompositeOptions o;
        // The pixel holding the point: (3.7, -0.2) floors to (3, -1); a pixel outside canvasRect
        // is ignored, though the press is still taken.
        o.area = QRect(QPoint(int(std::floor(e.canvasPos.x())), int(std::floor(e.canvasPos.y()))), QSize(1, 1));
        if (!imaging::canvasRect(img.layers).contains(o.area)) return true;
        const QRgb c = imaging::flatten(img.layers, o).pixel(0, 0);
        if (colorPicked) colorPicked(qRgb(qRed(c), qGreen(c), qBlue(c)));
        return true;
    }
    // The first clone press only places the source; beforePaint is not asked and nothing is
    // painted.
    if (m_mode == Mode::Clone && m_cloneState == CloneState::NoSource) {
        m_cloneSource = e.canvasPos;
        m_cloneState = CloneState::SourceSet;
        v.viewport()->update();
        return true;
    }
    // A refusal still consumes the press.
    if (beforePaint && !beforePaint(v)) return true;
    if (m_mode == Mode::Fill) {
        imaging::fillLayer(*version, m_caption, layer, e.canvasPos, m_fill);
        return true;
    }
    Stroke::Kind kind = Stroke::Kind::Paint;
    if (m_mode == Mode::Clone) {
        kind = Stroke::Kind::Clone;
        if (m_cloneState == CloneState::SourceSet) {
            // Source (100, 50) pressed at (140, 70) gives (-40, -20): the stroke copies from 40
            // left and 20 up. Later strokes keep this offset while the state stays Cloning.
            m_cloneOffset = m_cloneSource - e.canvasPos;
            m_cloneState = CloneState::Cloning;
            if (cloneStarted) cloneStarted();
        }
    } else if (m_mode == Mode::Retouch) {
        kind = Stroke::Kind::Retouch;
    } else if (m_mode == Mode::Heal) {
        kind = Stroke::Kind::Heal;
    }
    auto stroke = std::make_unique<Stroke>(img, layer, m_brush, kind);
    if (!stroke->isValid()) return true; // a locked layer or not an image: nothing to paint on
    stroke->setCloneOffset(m_cloneOffset);
    stroke->setRetouch(m_retouch);
    stroke->setHeal(m_healMethod, m_healRange);
    m_stroke = std::move(stroke);
    m_view = &v;
    const QRect r = m_stroke->moveTo(e.canvasPos);
    if (!r.isEmpty()) version->notifyPixels(r);
    v.viewport()->update();
    return true;
}

bool PaintTool::mouseMove(ImageView& v, const CanvasMouseEvent& e) {
    // Tracked on every move, stroking or not, so the outline follows the pointer; true only while
    // a stroke in this view takes the move.
    m_hoverView = &v;
    m_hover = e.canvasPos;
    if (m_stroke && m_view == &v) {
        const QRect r = m_stroke->lineTo(e.canvasPos);
        if (!r.isEmpty() && v.version()) v.version()->notifyPixels(r);
        v.viewport()->update();
        return true;
    }
    v.viewport()->update();
    return false;
}

bool PaintTool::mouseRelease(ImageView& v, const CanvasMouseEvent& e) {
    if (!m_stroke || m_view != &v || e.button != Qt::LeftButton) return false;
    endStroke(v);
    return true;
}

void PaintTool::endStroke(ImageView& v) {
    if (!m_stroke) return;
    // Ownership leaves m_stroke and m_view is cleared before finishing, so the tool is idle during
    // recording; without a version the stroke is destroyed unrecorded.
    std::unique_ptr<Stroke> s = std::move(m_stroke);
    m_view = nullptr;
    s->finish();
    if (v.version()) imaging::recordStroke(*v.version(), *s, m_caption);
    v.viewport()->update();
}

bool PaintTool::keyPress(ImageView& v, QKeyEvent& e) {
    if (e.key() == Qt::Key_Escape && m_mode == Mode::Clone && m_cloneState != CloneState::NoSource) {
        // A stroke in progress is ended and recorded before the clone state is cleared.
        if (m_view == &v) endStroke(v);
        cancelClone();
        return true;
    }
    return false;
}

void PaintTool::paintOverlay(ImageView& v, QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    if (m_stroke && m_view == &v && m_stroke->kind() == Stroke::Kind::Heal) {
        // The area to heal, shown until the stroke ends.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 80, 80, 90));
        for (const QRect& r : m_stroke->brushedAreas()) p.drawRect(v.canvasToScreen(QRectF(r)));
    }
    auto cross = [&](QPointF canvas) {
        const QPointF c = v.canvasToScreen(canvas);
        for (const QColor& col : {QColor(0, 0, 0), QColor(255, 255, 255)}) {
            // A 3-pixel black line under a 1-pixel white one, so the cross shows on light and dark
            // images alike.
            p.setPen(QPen(col, col == QColor(0, 0, 0) ? 3 : 1));
            p.drawLine(c + QPointF(-7, 0), c + QPointF(7, 0));
            p.drawLine(c + QPointF(0, -7), c + QPointF(0, 7));
        }
    };
    // The source cross shows in every view, even without the pointer over it.
    if (m_mode == Mode::Clone && m_cloneState == CloneState::SourceSet) cross(m_cloneSource);
    if (m_hoverView != &v || m_mode == Mode::ColorPicker || m_mode == Mode::Fill) return;
    // While cloning, the cross marks the point being copied from: the pointer plus the offset.
    if (m_mode == Mode::Clone && m_cloneState == CloneState::Cloning) cross(m_hover + m_cloneOffset);
    // The tip's outline under the pointer.
    const QSizeF s = tipSize();
    const QRectF tip = v.canvasToScreen(QRectF(m_hover - QPointF(s.width() / 2, s.height() / 2), s));
    p.translate(tip.center());
    // Rotated about the tip's centre to match the brush angle.
    p.rotate(-m_brush.angle);
    const QRectF local(-tip.width() / 2, -tip.height() / 2, tip.width(), tip.height());
    p.setBrush(Qt::NoBrush);
    for (const QColor& col : {QColor(0, 0, 0, 160), QColor(255, 255, 255, 220)}) {
        // Black has red 0 and gets the wide pen; white gets width 1.
        p.setPen(QPen(col, col.red() ? 1 : 3));
        if (m_brush.shape == imaging::BrushSettings::Circle) p.drawEllipse(local);
        else if (m_brush.shape == imaging::BrushSettings::RoundRect)
            p.drawRoundedRect(local, local.width() / 10, local.height() / 10);
        else p.drawRect(local);
    }
}

// The tip's outline shows where paint goes; the pointer stays the tool's own.
std::optional<QCursor> PaintTool::cursor(const ImageView&) const { return std::nullopt; }

} // namespace kv::widgets
