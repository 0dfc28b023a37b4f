/*
 * Holds the geometry and value rules shared by all layer kinds. displayTransform places a layer's
 * box on the canvas. Polyline points are converted between canvas coordinates and the box-relative
 * range 0..kPointRange; setCanvasPoints and canvasPoints undo each other as long as the box is
 * unchanged in between. createLayer builds an empty layer from its kind code. The pen helpers turn
 * the stored line style into a Qt pen style plus dash lengths. clampToRenderable forces every
 * numeric field into a finite range, switching on kind() to reach each subclass's own fields.
 */
#include "imaging/layers/layer.h"

#include "imaging/limits.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace kv::imaging {

bool Layer::isPath() const {
    // The static_cast is reached only after kind() reports a polyline, so the downcast matches the
    // object's real type.
    return kind() == ielkPolyline && static_cast<const PolylineLayer*>(this)->isPath;
}

QTransform Layer::displayTransform(bool withFlip) const {
    QTransform t;
    // QTransform applies the last call to a point first. A box point is shifted so the rotation
    // centre sits at the origin, rotated, then moved to the centre's canvas spot. Example: pos
    // (10,20), size 100x50, centre 0.5,0.5: box point (50,25) lands on (60,45) at any angle.
    t.translate(posX + width * rotateCenterX, posY + height * rotateCenterY);
    // Negated because Qt's positive angle turns clockwise on the y-down canvas, while rotate is
    // counter-clockwise.
    t.rotate(-rotate);
    t.translate(-width * rotateCenterX, -height * rotateCenterY);
    // Multiplying on the left applies the mirror before the rotation. x becomes width - x, so the
    // box still spans 0..width; with width 100, x=30 goes to 70.
    if (withFlip && flip == fdHorizontal) t = QTransform(-1, 0, 0, 1, width, 0) * t;
    // Likewise y becomes height - y. flip holds a single direction, so at most one of these two
    // lines applies.
    if (withFlip && flip == fdVertical) t = QTransform(1, 0, 0, -1, 0, height) * t;
    return t;
}

ImageLayer::ImageLayer(int w, int h, PixelFormat f) : bitmap(w, h, f) {
    width = w;
    height = h;
    // Records the width-to-height ratio at creation, e.g. 640x480 gives 1.333.
    originalAspectRatio = double(w) / h;
}

ImageLayer::ImageLayer(Bitmap b) { setBitmap(std::move(b)); }

void ImageLayer::setBitmap(Bitmap b) {
    bitmap = std::move(b);
    width = bitmap.width();
    height = bitmap.height();
    // A zero-height bitmap leaves originalAspectRatio at its previous value instead of dividing by
    // zero.
    if (bitmap.height() > 0) originalAspectRatio = double(bitmap.width()) / bitmap.height();
}

void ImageLayer::paint(QPainter& p, const QRectF& target) const {
    if (bitmap.isNull()) return;
    const QImage img = bitmap.toQImagePremultiplied();
    // save and restore keep the render hint below from leaking into the caller's painter.
    p.save();
    // Smoothing is on only when the image is stretched, so a 1:1 draw copies pixels exactly.
    p.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != QSizeF(img.size()));
    p.drawImage(target, img);
    p.restore();
}

LineLayer::LineLayer() {
    fillColor = clNone;
    // A negative height means pixels (see LayerFont), so line labels default to 14 px against the
    // usual 16.
    labelFont.height = -14;
}

void PolylineLayer::setCanvasPoints(const std::vector<QPointF>& pts) {
    // Clearing first means an empty input leaves no points and keeps the old box.
    points.clear();
    if (pts.empty()) return;
    // Bounds are seeded from the first point so the min/max loop needs no sentinel values.
    double x0 = pts[0].x(), y0 = pts[0].y(), x1 = x0, y1 = y0;
    for (const auto& q : pts) {
        x0 = std::min(x0, q.x()); y0 = std::min(y0, q.y());
        x1 = std::max(x1, q.x()); y1 = std::max(y1, q.y());
    }
    posX = x0;
    posY = y0;
    // At least 1 so the division below never hits zero. Example: points (10,5) and (30,5) give pos
    // (10,5), width 20, height 1, and relative points (0,0) and (1000,0).
    width = std::max(1.0, x1 - x0);
    height = std::max(1.0, y1 - y0);
    for (const auto& q : pts)
        points.emplace_back((q.x() - x0) / width * kPointRange, (q.y() - y0) / height * kPointRange);
}

std::vector<QPointF> PolylineLayer::canvasPoints() const {
    std::vector<QPointF> out;
    out.reserve(points.size());
    for (const auto& q : points)
        out.emplace_back(posX + q.x() / kPointRange * width, posY + q.y() / kPointRange * height);
    return out;
}

std::unique_ptr<Layer> createLayer(TIELayerKind kind) {
    switch (kind) {
    case ielkImage: return std::make_unique<ImageLayer>();
    case ielkShape: return std::make_unique<ShapeLayer>();
    case ielkLine: return std::make_unique<LineLayer>();
    case ielkPolyline: return std::make_unique<PolylineLayer>();
    case ielkText: return std::make_unique<TextLayer>();
    case ielkAngleAndRotate: return std::make_unique<AngleLayer>();
    }
    // Reached only by a kind value outside the listed cases, such as an out-of-range number cast
    // to the enum.
    throw ImagingError("Unknown layer kind");
}

Qt::PenStyle toQtPenStyle(TIEGPPenStyle s) {
    switch (s) {
    case iegpSolid: return Qt::SolidLine;
    case iegpDash: return Qt::DashLine;
    case iegpDot: return Qt::DotLine;
    case iegpDashDot: return Qt::DashDotLine;
    case iegpDashDotDot: return Qt::DashDotDotLine;
    case iegpNarrowDash:
    // Both custom styles share CustomDashLine; their dash lengths come from dashPattern, which the
    // pen also needs.
    case iegpWideDash: return Qt::CustomDashLine;
    }
    // Fallback for any value not listed above.
    return Qt::SolidLine;
}

// Dash and gap lengths in units of the pen width, as Qt reads them: 2/2 for narrow, 6/3 for wide.
// Every built-in style gets an empty pattern.
QVector<qreal> dashPattern(TIEGPPenStyle s) {
    switch (s) {
    case iegpNarrowDash: return {2, 2};
    case iegpWideDash: return {6, 3};
    default: return {};
    }
}

namespace {

// NaN or infinity becomes 0, because std::clamp would pass NaN through unchanged.
double within(double v, double limit) { return std::isfinite(v) ? std::clamp(v, -limit, limit) : 0.0; }
void clampWidth(int& v) { v = std::clamp(v, 0, kMaxStrokeWidth); }
// The sign is kept and only the size is limited, because the sign selects how height is read.
void clampFont(LayerFont& f) { f.height = std::clamp(f.height, -kMaxFontHeight, kMaxFontHeight); }

} // namespace

SoftShadow clampedEffect(SoftShadow s) {
    // A radius cannot be negative, so the lower bound is 0, not -kMaxEffectRadius.
    s.radius = std::isfinite(s.radius) ? std::clamp(s.radius, 0.0, kMaxEffectRadius) : 0.0;
    s.offsetX = within(s.offsetX, kMaxDimension);
    s.offsetY = within(s.offsetY, kMaxDimension);
    s.intensity = std::clamp(s.intensity, 0, kMaxEffectIntensity);
    return s;
}

void clampToRenderable(Layer& l) {
    constexpr double kMaxRelative = 1e6; // points and centres given in fractions of the layer
    l.width = std::isfinite(l.width) ? std::clamp(l.width, 0.0, double(kMaxDimension)) : 0.0;
    l.height = std::isfinite(l.height) ? std::clamp(l.height, 0.0, double(kMaxDimension)) : 0.0;
    l.posX = within(l.posX, kMaxLayerPosition);
    l.posY = within(l.posY, kMaxLayerPosition);
    // fmod keeps the sign: 725 becomes 5 and -370 becomes -10, so the result stays strictly
    // between -360 and 360.
    l.rotate = std::isfinite(l.rotate) ? std::fmod(l.rotate, 360.0) : 0.0;
    l.rotateCenterX = within(l.rotateCenterX, kMaxRelative);
    l.rotateCenterY = within(l.rotateCenterY, kMaxRelative);
    l.alphaEdgeFeathering = std::clamp(l.alphaEdgeFeathering, 0, kMaxFeathering);
    clampWidth(l.borderWidth);
    clampWidth(l.textStyling.borderWidth);
    l.softShadow = clampedEffect(l.softShadow);
    l.innerGlow = clampedEffect(l.innerGlow);
    // Each kind's own fields are reached by a downcast that matches kind(); image and shape layers
    // add nothing to clamp.
    switch (l.kind()) {
    case ielkImage: break;
    case ielkShape: break;
    case ielkLine: {
        auto& line = static_cast<LineLayer&>(l);
        clampWidth(line.lineWidth);
        clampWidth(line.endShapeSize);
        clampFont(line.labelFont);
        line.curve = within(line.curve, kMaxRelative);
        line.labelHorzMargin = within(line.labelHorzMargin, kMaxDimension);
        line.labelVertMargin = within(line.labelVertMargin, kMaxDimension);
        line.startPoint = {within(line.startPoint.x(), kMaxRelative), within(line.startPoint.y(), kMaxRelative)};
        line.endPoint = {within(line.endPoint.x(), kMaxRelative), within(line.endPoint.y(), kMaxRelative)};
        break;
    }
    case ielkPolyline:
        // Points are stored scaled by kPointRange, so the relative limit is scaled by the same
        // factor to allow the same reach.
        for (QPointF& p : static_cast<PolylineLayer&>(l).points)
            p = {within(p.x(), kMaxRelative * PolylineLayer::kPointRange),
                 within(p.y(), kMaxRelative * PolylineLayer::kPointRange)};
        break;
    case ielkText: {
        auto& t = static_cast<TextLayer&>(l);
        clampFont(t.font);
        t.horzMargin = within(t.horzMargin, kMaxDimension);
        t.vertMargin = within(t.vertMargin, kMaxDimension);
        t.textOffsetX = within(t.textOffsetX, kMaxDimension);
        t.textOffsetY = within(t.textOffsetY, kMaxDimension);
        t.borderRotate = std::isfinite(t.borderRotate) ? std::fmod(t.borderRotate, 360.0) : 0.0;
        break;
    }
    case ielkAngleAndRotate: {
        auto& a = static_cast<AngleLayer&>(l);
        clampFont(a.font);
        // Angle points are integers, so they are always finite and need only clamping.
        for (QPoint& p : a.anglePoints)
            p = {std::clamp(p.x(), -kMaxLayerPosition, kMaxLayerPosition),
                 std::clamp(p.y(), -kMaxLayerPosition, kMaxLayerPosition)};
        break;
    }
    }
}

} // namespace kv::imaging
