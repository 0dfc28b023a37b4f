// OpenCV's photo module (inpainting, for the healing brush), loaded on first use.
#include "imaging/io/moduletables.h"

#include <opencv2/photo.hpp>

namespace kv::imaging {

namespace {

void inpaint(const cv::Mat& src, const cv::Mat& mask, cv::Mat& out, double radius, int method) {
    cv::inpaint(src, mask, out, radius, method);
}

const PhotoModule kTable{{sizeof(PhotoModule)}, inpaint};

} // namespace

} // namespace kv::imaging

KV_MODULE_ENTRY(photo, kv::imaging::kTable)
