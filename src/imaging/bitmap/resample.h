#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/layers/enums.h"

namespace kv::imaging {

// Weighting function of a convolution filter and how far it reaches (in source pixels at 1:1).
struct ResampleKernel {
    double support;
    double (*weight)(double);
};
// Kernel of a filter ordinal: the linear variants share the triangle, the cubic ones without a
// named shape are Catmull-Rom, Fant is the area box. Nearest and the projections get the box.
ResampleKernel resampleKernel(TResampleFilter filter);

// Scales a bitmap (and its alpha plane) to w x h with one of the resampling filters.
Bitmap resample(const Bitmap& src, int w, int h, TResampleFilter filter);

// Test and benchmark hook: false holds the resampling kernels to SSE4.1 (AVX2 and FMA are
// otherwise used when the processor has them).
void setResampleAvx2Allowed(bool allowed);

} // namespace kv::imaging
