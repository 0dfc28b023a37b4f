#pragma once
#include "imaging/layers/layer.h"

#include <QFont>

namespace kv::imaging {

// The angle an angle layer shows, in degrees, after its angle mode: normal is the
// counter-clockwise turn from the first ray to the second (0..360), inverted the rest of the
// full turn, small-only and large-only the smaller or larger of the two.
double measuredAngle(const AngleLayer& layer);

// The Qt font of a layer font record; `pixelSize` > 0 overrides the record's size.
QFont toQFont(const LayerFont& f, int pixelSize = 0);

} // namespace kv::imaging
