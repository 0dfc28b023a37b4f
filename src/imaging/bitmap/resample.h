#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/enums.h"

namespace kv::imaging {

// Scales a bitmap (and its alpha plane) to w x h with one of the resampling filters.
Bitmap resample(const Bitmap& src, int w, int h, TResampleFilter filter);

} // namespace kv::imaging
