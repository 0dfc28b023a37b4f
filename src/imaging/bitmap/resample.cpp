#include "imaging/bitmap/resample.h"

#include <opencv2/imgproc.hpp>

namespace kv::imaging {

namespace {
int cvInterpolation(TResampleFilter f, bool shrinking) {
    switch (f) {
    case rfNone:
    case rfNearest:
    case rfWICNearestNeighbor: return cv::INTER_NEAREST;
    case rfLanczos3: return cv::INTER_LANCZOS4;
    case rfBicubic:
    case rfMitchell:
    case rfBSpline:
    case rfWICCubic:
    case rfWICCubicHQ: return shrinking ? cv::INTER_AREA : cv::INTER_CUBIC;
    case rfWICFant: return cv::INTER_AREA;
    default: return shrinking ? cv::INTER_AREA : cv::INTER_LINEAR;
    }
}
} // namespace

Bitmap resample(const Bitmap& src, int w, int h, TResampleFilter filter) {
    if (src.isNull()) return {};
    checkImageSize(w, h, bitsPerPixel(src.format()));
    if (w == src.width() && h == src.height()) return src;
    const bool shrinking = w < src.width() && h < src.height();
    const bool indexed = src.format() == PixelFormat::ie8p || src.format() == PixelFormat::ie1g;
    const Bitmap in = indexed ? src.convertedTo(PixelFormat::ie24RGB) : src;
    Bitmap out(w, h, in.format(), Init::Uninitialized);
    cv::Mat dst = out.mat();
    cv::resize(in.constMat(), dst, cv::Size(w, h), 0, 0, cvInterpolation(filter, shrinking));
    if (src.hasAlpha()) {
        Bitmap a(w, h, PixelFormat::ie8g, Init::Uninitialized);
        cv::Mat am = a.mat();
        cv::resize(src.alphaPlane()->constMat(), am, cv::Size(w, h), 0, 0, cvInterpolation(filter, shrinking));
        out.setAlpha(a);
        out.updateAlphaFull();
    }
    return indexed ? out.convertedTo(src.format()) : out;
}

} // namespace kv::imaging
