#pragma once
#include "imaging/layers/enums.h"

#include <QImage>
#include <QRect>

namespace kv::widgets {

// Where canvas pixels land on the screen: screen = origin + canvas * scale. Pixel centres sit
// at +0.5, so screen pixel X shows canvas pixel floor((X + 0.5 - originX) / scale) when
// sampled without filtering.
struct ScreenMapping {
    double originX = 0;
    double originY = 0;
    double scale = 1;
};

// A source for display scaling: one level of the composite's pyramid. `levelScale` is the
// level's size relative to the canvas (1, 1/2, 1/4, ...).
struct ScaleSource {
    const QImage* image = nullptr; // premultiplied ARGB32
    double levelScale = 1;
};

// Display filters 0-18 use the resampling filter ordinals; those that sample the nearest pixel
// (none, nearest, nearest neighbour) are final at once and need no delayed refinement.
bool isNearestDisplayFilter(imaging::TResampleFilter f);
// Projection filters keep the darkest (black on white) or brightest (white on black) pixel of
// each footprint; they read the full-size composite, not a reduced level.
bool isProjectionDisplayFilter(imaging::TResampleFilter f);

// Renders the screen pixels of `screenRect` into `dst` (resized to screenRect, premultiplied
// ARGB32). Fast drawing is nearest (smooth = false) or bilinear sampling.
void scaleForDisplayFast(const ScaleSource& src, const ScreenMapping& m, const QRect& screenRect, QImage& dst,
                         bool smooth);
// Renders with the filter's own kernel, area-correct when shrinking.
void scaleForDisplay(const ScaleSource& src, const ScreenMapping& m, const QRect& screenRect, QImage& dst,
                     imaging::TResampleFilter filter);

// Halves `src` into `dst` (2x2 box average) for the canvas area `srcArea` of src only;
// dst must already be the half size (rounded up) of src.
void downsampleHalf(const QImage& src, QImage& dst, const QRect& srcArea);

} // namespace kv::widgets
