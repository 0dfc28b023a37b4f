#pragma once
#include "imaging/bitmap/bitmap.h"
#include "imaging/limits.h"

#include <utility>

namespace kv::imaging {

// The mean of every `factor` x `factor` block (factor 1..16), rounded to nearest: the reduced
// copies views draw from. For bitmaps of 8-bit channels (ie8g, ie24RGB, ie32RGB) and their
// alpha planes; other formats are converted to ie24RGB first. The size is rounded up, and a
// block cut by the right or bottom edge is the mean of the pixels it holds.
Bitmap boxReduce(const Bitmap& src, int factor);

// boxReduce by `factor` (1..8) and by twice it, the same pixels as two calls, from one reading of
// the source: the second from the first's block sums, before rounding.
std::pair<Bitmap, Bitmap> boxReduceTwice(const Bitmap& src, int factor);

} // namespace kv::imaging
