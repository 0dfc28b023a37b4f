/*
 * Maps between canvas coordinates and a layer's bitmap pixels by one of two paths chosen once in
 * the constructor. A layer without rotation or flip uses a per-axis scale and an offset. Any other
 * layer uses a composed transform and its inverse.
 */
#include "imaging/layers/layermapping.h"

#include "imaging/layers/layer.h"

#include <cmath>

namespace kv::imaging {

LayerMapping::LayerMapping(const Layer& layer, QSize bitmapSize) : m_pos(layer.posX, layer.posY) {
    // The scale stays 1 if either size is zero. Example: a 200-pixel-wide bitmap over a 100-wide
    // box gives 2 layer pixels per canvas pixel.
    if (layer.width > 0 && bitmapSize.width() > 0) m_sx = bitmapSize.width() / layer.width;
    if (layer.height > 0 && bitmapSize.height() > 0) m_sy = bitmapSize.height() / layer.height;
    m_plain = layer.rotate == 0 && layer.flip == fdNone;
    if (m_plain) return;
    // The bitmap is first shrunk to box units, then placed by displayTransform.
    m_toCanvas = QTransform::fromScale(1 / m_sx, 1 / m_sy) * layer.displayTransform();
    m_toLayer = m_toCanvas.inverted();
}

QPointF LayerMapping::toLayer(QPointF c) const {
    if (m_plain) return {(c.x() - m_pos.x()) * m_sx, (c.y() - m_pos.y()) * m_sy};
    return m_toLayer.map(c);
}

QPointF LayerMapping::toCanvas(QPointF l) const {
    if (m_plain) return {l.x() / m_sx + m_pos.x(), l.y() / m_sy + m_pos.y()};
    return m_toCanvas.map(l);
}

QPoint LayerMapping::canvasPixelOf(int x, int y) const {
    // Adding 0.5 samples the pixel's centre, and floor picks the canvas pixel containing it.
    const QPointF c = toCanvas(QPointF(x + 0.5, y + 0.5));
    return {int(std::floor(c.x())), int(std::floor(c.y()))};
}

QRect LayerMapping::toCanvas(const QRect& r) const {
    if (r.isEmpty()) return {};
    const QRectF f(r);
    if (m_plain) return QRectF(f.x() / m_sx + m_pos.x(), f.y() / m_sy + m_pos.y(), f.width() / m_sx, f.height() / m_sy).toAlignedRect();
    return m_toCanvas.mapRect(f).toAlignedRect();
}

} // namespace kv::imaging
