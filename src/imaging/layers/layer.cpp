#include "imaging/layers/layer.h"

#include <QPainter>
#include <algorithm>

namespace kv::imaging {

bool Layer::isPath() const {
    return kind() == ielkPolyline && static_cast<const PolylineLayer*>(this)->isPath;
}

QTransform Layer::displayTransform(bool withFlip) const {
    QTransform t;
    t.translate(posX + width * rotateCenterX, posY + height * rotateCenterY);
    t.rotate(-rotate);
    t.translate(-width * rotateCenterX, -height * rotateCenterY);
    if (withFlip && flip == fdHorizontal) t = QTransform(-1, 0, 0, 1, width, 0) * t;
    if (withFlip && flip == fdVertical) t = QTransform(1, 0, 0, -1, 0, height) * t;
    return t;
}

ImageLayer::ImageLayer(int w, int h, PixelFormat f) : bitmap(w, h, f) {
    width = w;
    height = h;
    originalAspectRatio = double(w) / h;
}

ImageLayer::ImageLayer(Bitmap b) { setBitmap(std::move(b)); }

void ImageLayer::setBitmap(Bitmap b) {
    bitmap = std::move(b);
    width = bitmap.width();
    height = bitmap.height();
    if (bitmap.height() > 0) originalAspectRatio = double(bitmap.width()) / bitmap.height();
}

void ImageLayer::paint(QPainter& p, const QRectF& target) const {
    if (bitmap.isNull()) return;
    const QImage img = bitmap.toQImagePremultiplied();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, target.size() != QSizeF(img.size()));
    p.drawImage(target, img);
    p.restore();
}

LineLayer::LineLayer() {
    fillColor = clNone;
    labelFont.height = -14;
}

void PolylineLayer::setCanvasPoints(const std::vector<QPointF>& pts) {
    points.clear();
    if (pts.empty()) return;
    double x0 = pts[0].x(), y0 = pts[0].y(), x1 = x0, y1 = y0;
    for (const auto& q : pts) {
        x0 = std::min(x0, q.x()); y0 = std::min(y0, q.y());
        x1 = std::max(x1, q.x()); y1 = std::max(y1, q.y());
    }
    posX = x0;
    posY = y0;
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
    case iegpWideDash: return Qt::CustomDashLine;
    }
    return Qt::SolidLine;
}

QVector<qreal> dashPattern(TIEGPPenStyle s) {
    switch (s) {
    case iegpNarrowDash: return {2, 2};
    case iegpWideDash: return {6, 3};
    default: return {};
    }
}

} // namespace kv::imaging
