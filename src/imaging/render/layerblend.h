#pragma once
#include "imaging/layers/layerstack.h"

#include <QImage>
#include <QRect>

namespace kv::imaging {

// Blends layer `index` of `stack` with its opacity and blend operation onto `dst`, which holds
// the composite of canvas area `area` so far (premultiplied ARGB32, area-sized): the same
// kernels, rows and rounding as the compositor, so blending the layers one by one onto an empty
// plane gives compositeInto's pixels. Only an image layer shown 1:1 at a whole-pixel position
// without mask or effects can be blended so; false for any other (a hidden layer draws nothing
// and is true).
bool blendLayerOnto(QImage& dst, const QRect& area, const LayerStack& stack, int index);

// Premultiplied `top` drawn source-over onto premultiplied `dst` (both ARGB32, same size).
void drawOverPremultiplied(QImage& dst, const QImage& top);

} // namespace kv::imaging
