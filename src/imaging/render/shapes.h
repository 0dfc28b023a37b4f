#pragma once
#include "imaging/layers/enums.h"

#include <QBrush>
#include <QColor>
#include <QPainterPath>
#include <QRectF>

namespace kv::imaging {

// Outline of a ready-made shape filling `r`. `modifier` tunes the shapes that take one (corner
// radius in percent of the shorter side, number of points, sides, teeth or petals); 0 keeps the
// default. Values outside the enumeration give a rounded rectangle. Shared by shape and text
// layers, the selection from a shape and shape masks.
QPainterPath shapePath(TIEShape shape, const QRectF& r, int modifier = 0);

// Brush of a two-colour gradient over `r` in one of the gradient directions. gpgNone gives c1.
// Linear directions run from c1 to c2; the centre variants have c2 in the middle and c1 at both
// ends; the side and corner directions radiate c1 from the named side or corner to c2.
QBrush gradientBrush(TIEGDIPlusGradient g, const QRectF& r, const QColor& c1, const QColor& c2);

} // namespace kv::imaging
