// Compiled without type information (CMakeLists.txt): the loop body's class derives from
// cv::ParallelLoopBody, and its type information would refer to OpenCV's.
#include "imaging/parallel.h"

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>

namespace kv::imaging {

namespace {
class Body final : public cv::ParallelLoopBody {
public:
    explicit Body(const std::function<void(const cv::Range&)>& fn) : m_fn(fn) {}
    void operator()(const cv::Range& range) const override { m_fn(range); }

private:
    const std::function<void(const cv::Range&)>& m_fn;
};
} // namespace

void parallelFor(const cv::Range& range, const std::function<void(const cv::Range&)>& body, double stripes) {
    cv::parallel_for_(range, Body(body), stripes);
}

} // namespace kv::imaging
