#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/layerstack.h"

#include <QImage>
#include <QRect>

namespace kv::imaging {

struct CompositeOptions {
    QRect area;                 // canvas area to render; empty = whole canvas
    bool includeHidden = false; // draw invisible layers too (never masks)
    bool applyEffects = true;   // soft shadow, inner glow, edge feathering
    std::vector<int> only;      // restrict to these layer indexes (empty = all)
};

// Flattens the stack over a transparent canvas the size of the background layer.
// The result is ie24RGB with an alpha plane.
Bitmap flatten(const LayerStack& stack, const CompositeOptions& opt = {});

// Renders into a premultiplied ARGB32 image for display: `dst` covers opt.area.
void compositeInto(QImage& dst, const LayerStack& stack, const CompositeOptions& opt = {});

// Renders one layer (content, effects, transform, flip, rotation) as a premultiplied ARGB32
// image in canvas coordinates; `origin` receives its top-left canvas position.
QImage renderLayer(const LayerStack& stack, int index, QPoint* origin, bool applyEffects = true);

} // namespace kv::imaging
