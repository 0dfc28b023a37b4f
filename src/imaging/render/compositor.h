#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/layerstack.h"

#include <QImage>
#include <QRect>

namespace kv::imaging {

struct CompositeOptions {
    QRect area;                 // canvas area to render; empty = the canvas
    bool includeHidden = false; // draw invisible layers too (never masks)
    bool applyEffects = true;   // soft shadow, inner glow, edge feathering
    std::vector<int> only;      // restrict to these layer indexes (empty = all)
    // Drawn layers and their effects' planes held at once; beyond it the area is composited in
    // tiles, with the same result.
    uint64_t workingBytes = uint64_t(256) << 20;
};

// The canvas: the box of the background layer (index 0).
QRect canvasRect(const LayerStack& stack);

// Flattens the stack over a transparent canvas (or opt.area, which may reach beyond it).
// The result is ie24RGB with an alpha plane whose "full" flag is set when it is all opaque.
Bitmap flatten(const LayerStack& stack, const CompositeOptions& opt = {});

// flatten(stack) without a copy when it would only reproduce one layer: a single visible,
// opaque 24-bit image layer shown 1:1 over the whole canvas at full opacity, with normal
// blending and no mask or effects. The result then shares that layer's pixels and has no
// alpha plane (the picture is opaque: alphaIsFull() holds either way).
Bitmap flattenShared(const LayerStack& stack);

// Renders into a premultiplied ARGB32 image for display: `dst` covers opt.area. An image of the
// right size and format is reused.
void compositeInto(QImage& dst, const LayerStack& stack, const CompositeOptions& opt = {});

// Renders one layer (content, transform, flip, rotation and, when asked, its effects; not its
// opacity, blend operation or mask) as a premultiplied ARGB32 image in canvas coordinates;
// `origin` receives its top-left canvas position.
QImage renderLayer(const LayerStack& stack, int index, QPoint* origin, bool applyEffects = true);

// A premultiplied ARGB32 image whose pixels come from the pixel allocator. Not cleared.
QImage allocatePremultiplied(QSize size);

} // namespace kv::imaging
