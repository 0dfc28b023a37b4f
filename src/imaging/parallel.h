#pragma once
// Loops spread over OpenCV's worker threads without a loop body class in the calling code: the
// editor library loads OpenCV on first use (lazyopencv.h), and the type information of a class
// derived from one of OpenCV's would have the dynamic loader need OpenCV before the library
// could even load.
#include <functional>
#include <opencv2/core/types.hpp>

namespace kv::imaging {

// cv::parallel_for_ over `range`, calling `body` with sub-ranges (from any worker thread).
void parallelFor(const cv::Range& range, const std::function<void(const cv::Range&)>& body, double stripes = -1.);

} // namespace kv::imaging
