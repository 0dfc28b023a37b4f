#pragma once
#include "imaging/layers/enums.h"

#include <cstdint>

namespace kv::imaging {

// Blends one row of `n` pixels of a layer over the composite.
// dst: premultiplied BGRA (the composite so far); src: premultiplied BGRA of the layer with its
// opacity already applied. The formulas are listed in docs/blending.md.
void blendRow(TIERenderOperation op, uint8_t* dst, const uint8_t* src, int n);

// Blend of one straight (non-premultiplied) 8-bit colour pair for reference and tests:
// returns B(cb, cs) for each channel with the layer colour cs over the backdrop cb.
void blendColor(TIERenderOperation op, const uint8_t cb[3], const uint8_t cs[3], uint8_t out[3]);

} // namespace kv::imaging
