#include "imaging/render/compositor.h"

#include "imaging/render/blend.h"

#include <QPainter>
#include <QTransform>
#include <cmath>

namespace kv::imaging {

QImage renderLayer(const LayerStack& stack, int index, QPoint* origin, bool applyEffects) {
    const Layer& l = stack.layer(index);
    const int w = std::max(1, int(std::lround(l.width)));
    const int h = std::max(1, int(std::lround(l.height)));
    QTransform t;
    t.translate(l.posX + l.width * l.rotateCenterX, l.posY + l.height * l.rotateCenterY);
    t.rotate(-l.rotate);
    t.translate(-l.width * l.rotateCenterX, -l.height * l.rotateCenterY);
    if (l.flip == fdHorizontal) t = QTransform(-1, 0, 0, 1, l.width, 0) * t;
    if (l.flip == fdVertical) t = QTransform(1, 0, 0, -1, 0, l.height) * t;
    const QRect box = t.mapRect(QRectF(0, 0, w, h)).toAlignedRect();
    QImage img(box.size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, l.antiAlias);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(t * QTransform::fromTranslate(-box.x(), -box.y()));
    l.paint(p, QRectF(0, 0, l.width, l.height));
    p.end();
    if (origin) *origin = box.topLeft();
    return img;
}

void compositeInto(QImage& dst, const LayerStack& stack, const CompositeOptions& opt) {
    const QRect area = opt.area.isEmpty() ? QRect(QPoint(0, 0), stack.canvasSize()) : opt.area;
    if (dst.size() != area.size() || dst.format() != QImage::Format_ARGB32_Premultiplied)
        dst = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
    dst.fill(Qt::transparent);
    for (int i = 0; i < stack.count(); ++i) {
        const Layer& l = stack.layer(i);
        if (l.isMask || (!l.visible && !opt.includeHidden)) continue;
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), i) == opt.only.end()) continue;
        QPoint org;
        QImage img = renderLayer(stack, i, &org, opt.applyEffects);
        const double op = l.opacity * l.transparency / 255.0;
        const QRect r = QRect(org, img.size()).intersected(area);
        if (r.isEmpty()) continue;
        std::vector<uint8_t> row(size_t(r.width()) * 4);
        const int k = int(std::lround(std::clamp(op, 0.0, 1.0) * 256));
        for (int y = r.top(); y <= r.bottom(); ++y) {
            const uint8_t* s = img.constScanLine(y - org.y()) + size_t(r.x() - org.x()) * 4;
            for (int x = 0; x < r.width() * 4; ++x) row[size_t(x)] = uint8_t((s[x] * k) >> 8);
            blendRow(l.operation, dst.scanLine(y - area.y()) + size_t(r.x() - area.x()) * 4, row.data(), r.width());
        }
    }
}

Bitmap flatten(const LayerStack& stack, const CompositeOptions& opt) {
    QImage img;
    compositeInto(img, stack, opt);
    Bitmap b = Bitmap::fromQImage(img.convertToFormat(QImage::Format_ARGB32));
    if (!b.hasAlpha()) b.alpha();
    b.updateAlphaFull();
    return b;
}

} // namespace kv::imaging
