#pragma once
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QTransform>

namespace kv::imaging {

class Layer;

// Canvas coordinates to the pixels of a layer's bitmap and back, as the layer is shown: its box
// (position and size, the bitmap stretched over it), flip and rotation about its rotation centre.
// Painting and every change of a layer's pixels by canvas position go through it.
class LayerMapping {
public:
    LayerMapping() = default;
    LayerMapping(const Layer& layer, QSize bitmapSize);

    QPointF toLayer(QPointF canvas) const;
    QPointF toCanvas(QPointF layerPixel) const;
    // The canvas pixel the centre of layer pixel (x, y) lies on.
    QPoint canvasPixelOf(int x, int y) const;
    // The canvas rectangle covering a rectangle of layer pixels.
    QRect toCanvas(const QRect& layerRect) const;
    // Layer pixels per canvas pixel along the box's sides.
    double scaleX() const { return m_sx; }
    double scaleY() const { return m_sy; }

private:
    bool m_plain = true; // no rotation or flip: a scale and an offset
    QPointF m_pos;
    double m_sx = 1, m_sy = 1;
    QTransform m_toCanvas, m_toLayer;
};

} // namespace kv::imaging
