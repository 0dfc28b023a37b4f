// How vector layers draw themselves.
#include "imaging/layers/layer.h"

#include <QPainter>
#include <QPainterPath>

namespace kv::imaging {

namespace {
QPen borderPen(ColorRef c, double width, TIEGPPenStyle style = iegpSolid) {
    if (isNoColor(c) || width <= 0) return Qt::NoPen;
    QPen pen(toQColor(c), width, toQtPenStyle(style));
    if (style == iegpNarrowDash || style == iegpWideDash) pen.setDashPattern(dashPattern(style));
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

QBrush fillBrush(const Layer& l, const QRectF& r) {
    if (isNoColor(l.fillColor)) return Qt::NoBrush;
    QColor c1 = toQColor(l.fillColor);
    c1.setAlphaF(float(std::clamp(l.fillOpacity, 0.0, 1.0)));
    if (l.fillGradient == gpgNone || isNoColor(l.fillColor2)) return c1;
    QColor c2 = toQColor(l.fillColor2);
    c2.setAlphaF(c1.alphaF());
    QLinearGradient g(r.topLeft(), l.fillGradient == gpgVertical ? r.bottomLeft() : r.topRight());
    g.setColorAt(0, c1);
    g.setColorAt(1, c2);
    return g;
}

QFont toQFont(const LayerFont& f) {
    QFont font(f.name);
    font.setPixelSize(std::max(1, f.pixelSize()));
    font.setBold(f.style & LayerFont::Bold);
    font.setItalic(f.style & LayerFont::Italic);
    font.setUnderline(f.style & LayerFont::Underline);
    font.setStrikeOut(f.style & LayerFont::StrikeOut);
    return font;
}
} // namespace

void ShapeLayer::paint(QPainter& p, const QRectF& target) const {
    const double bw = isNoColor(borderColor) ? 0 : borderWidth;
    const QRectF r = target.adjusted(bw / 2, bw / 2, -bw / 2, -bw / 2);
    p.save();
    p.setPen(borderPen(borderColor, bw));
    p.setBrush(fillBrush(*this, r));
    if (shape == iesEllipse) p.drawEllipse(r);
    else p.drawRect(r);
    p.restore();
}

void LineLayer::paint(QPainter& p, const QRectF& target) const {
    const QPointF a(target.x() + startPoint.x() * target.width(), target.y() + startPoint.y() * target.height());
    const QPointF b(target.x() + endPoint.x() * target.width(), target.y() + endPoint.y() * target.height());
    p.save();
    p.setPen(borderPen(lineColor, lineWidth, lineStyle));
    p.drawLine(a, b);
    p.restore();
}

void PolylineLayer::paint(QPainter& p, const QRectF& target) const {
    if (points.empty()) return;
    QPolygonF poly;
    for (const auto& q : points)
        poly << QPointF(target.x() + q.x() / kPointRange * target.width(),
                        target.y() + q.y() / kPointRange * target.height());
    p.save();
    p.setPen(borderPen(borderColor, borderWidth, lineStyle));
    if (closed) {
        p.setBrush(fillBrush(*this, target));
        p.drawPolygon(poly);
    } else {
        p.drawPolyline(poly);
    }
    p.restore();
}

void TextLayer::paint(QPainter& p, const QRectF& target) const {
    p.save();
    if (!isNoColor(fillColor) || (borderWidth > 0 && !isNoColor(borderColor))) {
        p.setPen(borderPen(borderColor, borderWidth));
        p.setBrush(fillBrush(*this, target));
        p.drawRect(target);
    }
    p.setFont(toQFont(font));
    p.setPen(toQColor(font.color));
    int flags = wordWrap ? Qt::TextWordWrap : 0;
    flags |= alignment == iejRight ? Qt::AlignRight : alignment == iejCenter ? Qt::AlignHCenter : Qt::AlignLeft;
    flags |= layout == ielBottom ? Qt::AlignBottom : layout == ielCenter ? Qt::AlignVCenter : Qt::AlignTop;
    p.drawText(target.adjusted(horzMargin, vertMargin, -horzMargin, -vertMargin), flags, text);
    p.restore();
}

void AngleLayer::paint(QPainter& p, const QRectF& target) const {
    p.save();
    p.setPen(borderPen(borderColor, std::max(1, borderWidth)));
    p.translate(target.topLeft());
    p.drawLine(anglePoints[0], anglePoints[1]);
    p.drawLine(anglePoints[1], anglePoints[2]);
    p.restore();
}

} // namespace kv::imaging
