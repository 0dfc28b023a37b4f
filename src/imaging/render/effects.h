#pragma once
#include "imaging/layers/layer.h"

#include <QImage>
#include <QPoint>

namespace kv::imaging {

// Layer effects drawn by the compositor on a rendered layer image (premultiplied ARGB32).
// The formulas are in docs/blending.md.

// Sides of a rendered layer image where clipping cut the layer off: the layer goes on beyond
// them, so they are no alpha edge. Every other side is the layer's own border.
struct OpenSides {
    bool left = false, top = false, right = false, bottom = false;
};

// How far a soft shadow or glow reaches beyond the alpha that casts it, in pixels. The radius is
// that of a Gaussian blur with sigma = radius / 2.
int blurReach(double radius);

// Fades alpha within `pixels` of the alpha edge: a pixel at distance d (1 = touching a transparent
// pixel or the border) keeps d / (pixels + 1) of its alpha, up to all of it.
void featherAlphaEdges(QImage& img, int pixels, OpenSides open = {});

// Mixes the glow colour into the layer inside its alpha edge, strongest at the edge.
void applyInnerGlow(QImage& img, const SoftShadow& glow, OpenSides open = {});

// The shadow cast by `img`: its blurred alpha times intensity / 100 in the shadow colour. The
// result is larger than `img` by the blur reach; `offset` receives the position of its top-left
// corner relative to that of `img` (the shadow offsets included).
QImage renderSoftShadow(const QImage& img, const SoftShadow& shadow, QPoint* offset, OpenSides open = {});

} // namespace kv::imaging
