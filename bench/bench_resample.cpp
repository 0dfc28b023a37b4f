// Resampling a 6000x4000 RGB image (and one with a translucent alpha plane) with our filters and
// with OpenCV's cv::resize on the same pixels: halving and enlarging by 1.5. Prints each median
// time and the ratio ours / OpenCV.
#include "imaging/bitmap/resample.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <vector>

using namespace kv::imaging;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kRuns = 3;

Bitmap photo(bool translucent) {
    Bitmap b(kWidth, kHeight, PixelFormat::ie24RGB, Init::Uninitialized);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            p[3 * x] = uint8_t(x + y);
            p[3 * x + 1] = uint8_t(x * 3 - y);
            p[3 * x + 2] = uint8_t(x ^ y);
        }
    }
    if (translucent) {
        Bitmap& a = b.alpha();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) a.scanline(y)[x] = uint8_t((x / 9 + y / 7) & 255);
        a.setFull(false);
    }
    return b;
}

template <class Fn> double medianMs(Fn&& fn) {
    std::vector<double> t;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

} // namespace

int main() {
    const Bitmap opaque = photo(false), translucent = photo(true);
    const cv::Mat src = opaque.constMat();
    struct Case { const char* label; TResampleFilter ours; int cv; };
    const Case cases[] = {
        {"Lanczos 3 / LANCZOS4", rfLanczos3, cv::INTER_LANCZOS4},
        {"bicubic / CUBIC", rfBicubic, cv::INTER_CUBIC},
        {"triangle / LINEAR", rfTriangle, cv::INTER_LINEAR},
        {"WIC Fant / AREA", rfWICFant, cv::INTER_AREA},
        {"nearest / NEAREST_EXACT", rfNearest, cv::INTER_NEAREST_EXACT},
    };
    std::printf("%d threads; %dx%d ie24RGB, median of %d runs\n", cv::getNumThreads(), kWidth, kHeight, kRuns);
    for (const auto& [label, factor] : {std::pair{"halve", 0.5}, std::pair{"enlarge x1.5", 1.5}}) {
        const int w = int(kWidth * factor), h = int(kHeight * factor);
        std::printf("\n%s to %dx%d\n", label, w, h);
        for (const Case& c : cases) {
            const double ours = medianMs([&] { resample(opaque, w, h, c.ours); });
            cv::Mat dst;
            const double peer = medianMs([&] { cv::resize(src, dst, cv::Size(w, h), 0, 0, c.cv); });
            const double alpha = medianMs([&] { resample(translucent, w, h, c.ours); });
            std::printf("  %-26s ours %8.1f ms  OpenCV %8.1f ms  ratio %5.2f   with alpha %8.1f ms\n", c.label, ours,
                        peer, ours / peer, alpha);
        }
    }
    return 0;
}
