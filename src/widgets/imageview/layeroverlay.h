#pragma once
#include "imaging/layers/layerstack.h"

#include <QColor>
#include <QPolygonF>
#include <QTransform>
#include <array>
#include <functional>

class QPainter;

namespace kv::widgets {

// Maps a canvas point to the viewport.
using CanvasToScreen = std::function<QPointF(const QPointF&)>;

// The layer's box on the canvas: its four corners, rotated.
QPolygonF layerOutline(const imaging::Layer& l);
// Canvas pixels a layer can change when drawn (box, border, shadow), for partial repaints.
QRect layerDamageRect(const imaging::Layer& l);

enum class Grip { None = -1, TopLeft, Top, TopRight, Right, BottomRight, Bottom, BottomLeft, Left };

struct GripStyle {
    int size = 5;                 // radius in screen pixels
    bool circles = true;          // layer grips are circles, selection grips boxes
    QColor fill = Qt::white;
    QColor pen = Qt::black;
};

// Grip centres of an outline (corners and edge middles) in Grip order.
std::array<QPointF, 8> gripPoints(const QPolygonF& outline);

// Draws the dotted, inverting box and the grips of every selected layer whose box is visible.
void drawLayerBoxes(QPainter& p, const imaging::LayerStack& stack, const CanvasToScreen& toScreen,
                    const GripStyle& style);

struct GripHit {
    int layer = -1;
    Grip grip = Grip::None;
};
// The topmost selected layer grip under a viewport point.
GripHit gripAt(const imaging::LayerStack& stack, const QPointF& screen, const CanvasToScreen& toScreen,
               const GripStyle& style);

// One line between every two canvas pixels inside `screenArea`; the caller decides the zoom.
void drawPixelGrid(QPainter& p, const QRectF& canvasOnScreen, double scale, const QRect& screenArea,
                   const QColor& color);

} // namespace kv::widgets
