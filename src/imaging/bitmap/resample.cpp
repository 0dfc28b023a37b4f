// Resampling: a separable two-pass convolution for the kernel filters, min/max projection for
// the 1-bit friendly filters, and OpenCV where it computes the same thing.
#include "imaging/bitmap/resample.h"

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <cmath>
#include <limits>
#include <type_traits>
#include <vector>

namespace kv::imaging {

namespace {
constexpr double kPi = 3.14159265358979323846;

double triangle(double x) {
    x = std::abs(x);
    return x < 1 ? 1 - x : 0;
}
double hermite(double x) {
    x = std::abs(x);
    return x < 1 ? (2 * x - 3) * x * x + 1 : 0;
}
double bell(double x) {
    x = std::abs(x);
    if (x < 0.5) return 0.75 - x * x;
    if (x < 1.5) return 0.5 * (x - 1.5) * (x - 1.5);
    return 0;
}
double bspline(double x) {
    x = std::abs(x);
    if (x < 1) return 0.5 * x * x * x - x * x + 2.0 / 3.0;
    if (x < 2) return (2 - x) * (2 - x) * (2 - x) / 6;
    return 0;
}
double sinc(double x) {
    if (x == 0) return 1;
    x *= kPi;
    return std::sin(x) / x;
}
double lanczos3(double x) {
    x = std::abs(x);
    return x < 3 ? sinc(x) * sinc(x / 3) : 0;
}
// The cubic family of Mitchell and Netravali.
template <int B6, int C6> double cubic(double x) { // B and C in sixths
    constexpr double B = B6 / 6.0, C = C6 / 6.0;
    x = std::abs(x);
    if (x < 1) return ((12 - 9 * B - 6 * C) * x * x * x + (-18 + 12 * B + 6 * C) * x * x + (6 - 2 * B)) / 6;
    if (x < 2)
        return ((-B - 6 * C) * x * x * x + (6 * B + 30 * C) * x * x + (-12 * B - 48 * C) * x + (8 * B + 24 * C)) / 6;
    return 0;
}

using Kernel = ResampleKernel;
double box(double x) { return std::abs(x) <= 0.5 ? 1.0 : 0.0; }

enum class Method { Nearest, CvLinear, CvArea, Kernel, ProjectMin, ProjectMax };

struct Plan {
    Method method;
    Kernel kernel{1, triangle};
};

Plan plan(TResampleFilter f, bool enlarging, bool translucent) {
    const Kernel tri{1, triangle}, catmullRom{2, cubic<0, 3>};
    switch (f) {
    case rfNone:
    case rfNearest:
    case rfWICNearestNeighbor: return {Method::Nearest};
    case rfTriangle: return {Method::Kernel, tri};
    case rfHermite: return {Method::Kernel, {1, hermite}};
    case rfBell: return {Method::Kernel, {1.5, bell}};
    case rfBSpline: return {Method::Kernel, {2, bspline}};
    case rfLanczos3: return {Method::Kernel, {3, lanczos3}};
    case rfMitchell: return {Method::Kernel, {2, cubic<2, 2>}};
    case rfBicubic:
    case rfWICCubic:
    case rfWICCubicHQ: return {Method::Kernel, catmullRom};
    // The fast variant samples without prefiltering, even when shrinking.
    case rfFastLinear: return {translucent ? Method::Kernel : Method::CvLinear, tri};
    case rfLinear:
    case rfBilinear:
    case rfWICLinear: return {enlarging && !translucent ? Method::CvLinear : Method::Kernel, tri};
    case rfWICFant: return {translucent ? Method::Kernel : Method::CvArea, {0.5, box}};
    case rfProjectBW: return {Method::ProjectMin};
    case rfProjectWB: return {Method::ProjectMax};
    }
    return {Method::Nearest};
}

} // namespace

ResampleKernel resampleKernel(TResampleFilter f) {
    const Plan p = plan(f, false, true);
    return p.method == Method::Kernel ? p.kernel : Kernel{0.5, box};
}

namespace {

// Contributions of source pixels to each destination pixel along one axis.
struct Taps {
    std::vector<int> first, count, offset;
    std::vector<float> w;
    int maxCount = 1;
};

Taps makeTaps(int srcLen, int dstLen, const Kernel& k, bool prefilter) {
    Taps t;
    t.first.resize(size_t(dstLen));
    t.count.resize(size_t(dstLen));
    t.offset.resize(size_t(dstLen));
    const double scale = double(dstLen) / srcLen;
    // Shrinking widens the kernel so every source pixel contributes (antialiasing).
    const double fs = prefilter && scale < 1 ? 1 / scale : 1;
    const double support = std::max(k.support * fs, 0.5);
    std::vector<double> tmp;
    for (int i = 0; i < dstLen; ++i) {
        const double centre = (i + 0.5) / scale;
        const int left = std::max(0, int(std::floor(centre - support)));
        const int right = std::min(srcLen - 1, int(std::ceil(centre + support)));
        tmp.clear();
        double sum = 0;
        for (int j = left; j <= right; ++j) {
            const double v = k.weight((j + 0.5 - centre) / fs);
            tmp.push_back(v);
            sum += v;
        }
        int a = 0, b = int(tmp.size());
        while (a < b && tmp[size_t(a)] == 0) ++a;
        while (b > a && tmp[size_t(b - 1)] == 0) --b;
        t.offset[size_t(i)] = int(t.w.size());
        if (a == b || std::abs(sum) < 1e-12) {
            t.first[size_t(i)] = std::clamp(int(centre), 0, srcLen - 1);
            t.count[size_t(i)] = 1;
            t.w.push_back(1.f);
            continue;
        }
        t.first[size_t(i)] = left + a;
        t.count[size_t(i)] = b - a;
        for (int j = a; j < b; ++j) t.w.push_back(float(tmp[size_t(j)] / sum));
        t.maxCount = std::max(t.maxCount, b - a);
    }
    return t;
}

template <class T> T saturate(float v, float maxV) {
    if constexpr (std::is_floating_point_v<T>) return T(v);
    else return T(std::clamp(v, 0.f, maxV) + 0.5f); // not lround: a library call per channel
}

int stripes(int rows) { return std::max(1, rows / 32); }

// Separable convolution. With `srcA` the colours are weighted by alpha (premultiplied), so
// transparent pixels do not bleed their colour into the edges, and the alpha goes to `dstA`.
template <class T, int c, bool pm>
void convolve(const cv::Mat& src, const cv::Mat* srcA, cv::Mat& dst, cv::Mat* dstA, const Kernel& k, bool prefilter) {
    const int dw = dst.cols, dh = dst.rows, sw = src.cols;
    constexpr int cc = c + (pm ? 1 : 0); // premultiplied colours and alpha, interleaved
    const Taps hx = makeTaps(src.cols, dw, k, prefilter), vy = makeTaps(src.rows, dh, k, prefilter);
    const float maxV = std::is_floating_point_v<T> ? 0.f : float(std::numeric_limits<T>::max());
    cv::parallel_for_(cv::Range(0, dh), [&](const cv::Range& range) {
        const int cap = vy.maxCount;
        std::vector<float> cache(size_t(cap) * size_t(dw) * size_t(cc));
        std::vector<int> slotRow(size_t(cap), -1);
        std::vector<float> acc(size_t(dw) * size_t(cc));
        std::vector<float> srcRow(size_t(sw) * size_t(cc));
        // Horizontal pass of one source row, kept while the following output rows need it.
        auto hrow = [&](int sy) -> const float* {
            const size_t s = size_t(sy % cap);
            float* out = cache.data() + s * size_t(dw) * size_t(cc);
            if (slotRow[s] == sy) return out;
            slotRow[s] = sy;
            // The source row as floats first: the tap loop then runs on one type.
            float* f = srcRow.data();
            if constexpr (pm) {
                const T* in = src.ptr<T>(sy);
                const uint8_t* ain = srcA->ptr<uint8_t>(sy);
                for (int x = 0; x < sw; ++x) {
                    const float a = ain[x] * (1 / 255.f);
                    for (int ch = 0; ch < c; ++ch) f[x * cc + ch] = float(in[x * c + ch]) * a;
                    f[x * cc + c] = a;
                }
            } else {
                cv::Mat fr(1, sw * c, CV_32F, f);
                cv::Mat(1, sw * c, cv::DataType<T>::depth, const_cast<T*>(src.ptr<T>(sy))).convertTo(fr, CV_32F);
            }
            for (int x = 0; x < dw; ++x) {
                float sums[cc] = {};
                const int n = hx.count[size_t(x)];
                const float* w = hx.w.data() + hx.offset[size_t(x)];
                const float* px = f + size_t(hx.first[size_t(x)]) * cc;
                for (int t = 0; t < n; ++t)
                    for (int ch = 0; ch < cc; ++ch) sums[ch] += px[t * cc + ch] * w[t];
                std::copy(sums, sums + cc, out + size_t(x) * cc);
            }
            return out;
        };
        cv::Mat accRow(1, int(acc.size()), CV_32F, acc.data());
        for (int y = range.start; y < range.end; ++y) {
            // Vertical pass with OpenCV's vectorised row arithmetic.
            const float* w = vy.w.data() + vy.offset[size_t(y)];
            for (int t = 0; t < vy.count[size_t(y)]; ++t) {
                const cv::Mat r(1, accRow.cols, CV_32F, const_cast<float*>(hrow(vy.first[size_t(y)] + t)));
                if (t == 0) r.convertTo(accRow, CV_32F, w[t]);
                else cv::scaleAdd(r, w[t], accRow, accRow);
            }
            T* out = dst.ptr<T>(y);
            if constexpr (!pm) {
                cv::Mat outRow(1, dw * c, cv::DataType<T>::depth, out);
                accRow.convertTo(outRow, outRow.type()); // rounds and saturates
                continue;
            }
            uint8_t* aout = dstA->ptr<uint8_t>(y);
            for (int x = 0; x < dw; ++x) {
                const float* v = acc.data() + size_t(x) * size_t(cc);
                const float a = std::clamp(v[c], 0.f, 1.f);
                aout[x] = uint8_t(a * 255 + 0.5f);
                const float inv = v[c] > 1e-6f ? 1 / v[c] : 0.f;
                for (int ch = 0; ch < c; ++ch) out[x * c + ch] = saturate<T>(v[ch] * inv, maxV);
            }
        }
    }, stripes(dh));
}

// Source range [a, b) covered by destination pixel i; enlarging takes the pixel under its centre.
std::pair<int, int> covered(int i, int srcLen, int dstLen) {
    if (dstLen >= srcLen) {
        const int a = std::min(srcLen - 1, int((int64_t(2 * i + 1) * srcLen) / (2 * int64_t(dstLen))));
        return {a, a + 1};
    }
    const int a = int(int64_t(i) * srcLen / dstLen);
    const int b = int((int64_t(i + 1) * srcLen + dstLen - 1) / dstLen);
    return {a, std::max(a + 1, std::min(b, srcLen))};
}

// Minimum (keep dark) or maximum (keep light) of the covered pixels, per channel.
template <class T, class Pick>
void project(const cv::Mat& src, cv::Mat& dst, Pick pick) {
    const int c = src.channels(), dw = dst.cols;
    std::vector<std::pair<int, int>> xs(static_cast<size_t>(dw));
    for (int x = 0; x < dw; ++x) xs[size_t(x)] = covered(x, src.cols, dw);
    cv::parallel_for_(cv::Range(0, dst.rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const auto [y0, y1] = covered(y, src.rows, dst.rows);
            T* out = dst.ptr<T>(y);
            for (int sy = y0; sy < y1; ++sy) {
                const T* in = src.ptr<T>(sy);
                for (int x = 0; x < dw; ++x) {
                    const auto [x0, x1] = xs[size_t(x)];
                    for (int ch = 0; ch < c; ++ch) {
                        T v = sy == y0 ? in[x0 * c + ch] : out[x * c + ch];
                        for (int sx = x0; sx < x1; ++sx) v = pick(v, in[sx * c + ch]);
                        out[x * c + ch] = v;
                    }
                }
            }
        }
    }, stripes(dst.rows));
}

template <class Fn> void byDepth(int depth, Fn&& fn) {
    switch (depth) {
    case CV_8U: fn(uint8_t{}); break;
    case CV_16U: fn(uint16_t{}); break;
    case CV_32F: fn(float{}); break;
    default: throw ImagingError("Pixel depth not supported by resampling");
    }
}

void projectMat(const cv::Mat& src, cv::Mat& dst, bool keepMin) {
    byDepth(src.depth(), [&](auto zero) {
        using T = decltype(zero);
        if (keepMin) project<T>(src, dst, [](T a, T b) { return std::min(a, b); });
        else project<T>(src, dst, [](T a, T b) { return std::max(a, b); });
    });
}

// Resamples colour (and alpha) of a bitmap whose format has a matrix view.
Bitmap resampleDirect(const Bitmap& src, int w, int h, TResampleFilter filter) {
    const bool enlarging = w >= src.width() && h >= src.height();
    const bool translucent = src.hasAlpha() && !src.alphaIsFull();
    const Plan pl = plan(filter, enlarging, translucent);
    Bitmap out(w, h, src.format(), Init::Uninitialized);
    if (src.format() == PixelFormat::ie8p) out.setPalette(src.palette());
    const cv::Mat in = src.constMat();
    cv::Mat dst = out.mat();
    Bitmap alpha;
    if (src.hasAlpha()) alpha = Bitmap(w, h, PixelFormat::ie8g, Init::Uninitialized);
    cv::Mat adst = alpha.isNull() ? cv::Mat() : alpha.mat();
    const cv::Mat ain = src.hasAlpha() ? src.alphaPlane()->constMat() : cv::Mat();

    switch (pl.method) {
    case Method::Nearest:
    case Method::CvLinear:
    case Method::CvArea: {
        const int interp = pl.method == Method::Nearest ? cv::INTER_NEAREST_EXACT
                           : pl.method == Method::CvArea ? cv::INTER_AREA : cv::INTER_LINEAR;
        cv::resize(in, dst, cv::Size(w, h), 0, 0, interp);
        if (!alpha.isNull()) cv::resize(ain, adst, cv::Size(w, h), 0, 0, interp);
        break;
    }
    case Method::ProjectMin:
    case Method::ProjectMax:
        projectMat(in, dst, pl.method == Method::ProjectMin);
        // Never lose a visible pixel: the alpha keeps the most opaque one.
        if (!alpha.isNull()) projectMat(ain, adst, false);
        break;
    case Method::Kernel: {
        const bool prefilter = filter != rfFastLinear;
        const cv::Mat* a = translucent ? &ain : nullptr;
        cv::Mat* ad = translucent ? &adst : nullptr;
        byDepth(in.depth(), [&](auto zero) {
            using T = decltype(zero);
            // Channel counts as constants let the compiler unroll the inner loops.
            auto run = [&](auto channels) {
                constexpr int c = decltype(channels)::value;
                if (a) convolve<T, c, true>(in, a, dst, ad, pl.kernel, prefilter);
                else convolve<T, c, false>(in, a, dst, ad, pl.kernel, prefilter);
            };
            switch (in.channels()) {
            case 1: run(std::integral_constant<int, 1>{}); break;
            case 3: run(std::integral_constant<int, 3>{}); break;
            case 4: run(std::integral_constant<int, 4>{}); break;
            default: throw ImagingError("Channel count not supported by resampling");
            }
        });
        if (!alpha.isNull() && !translucent) alpha.fill(qRgb(255, 255, 255));
        break;
    }
    }
    if (!alpha.isNull()) {
        out.setAlpha(alpha);
        out.updateAlphaFull();
    }
    return out;
}

bool isNearest(TResampleFilter f) { return f == rfNone || f == rfNearest || f == rfWICNearestNeighbor; }

// Lab stores a and b as signed bytes; shifting them by 128 makes them mix as unsigned values.
Bitmap flipLabSign(Bitmap b) {
    for (int y = 0; y < b.height(); ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < b.width(); ++x) {
            p[3 * x + 1] ^= 0x80;
            p[3 * x + 2] ^= 0x80;
        }
    }
    return b;
}
} // namespace

Bitmap resample(const Bitmap& src, int w, int h, TResampleFilter filter) {
    if (src.isNull()) return {};
    checkImageSize(w, h, bitsPerPixel(src.format()));
    if (int(filter) >= kResampleFilterCount) throw ImagingError("Unknown resampling filter");
    if (w == src.width() && h == src.height()) return src;
    switch (src.format()) {
    case PixelFormat::ie1g: {
        // Work on 0/255 grey; the result goes back to one bit.
        return resampleDirect(src.convertedTo(PixelFormat::ie8g), w, h, filter).convertedTo(PixelFormat::ie1g);
    }
    case PixelFormat::ie8p:
        // Indexes can be picked but not mixed.
        if (isNearest(filter)) return resampleDirect(src, w, h, filter);
        return resampleDirect(src.convertedTo(PixelFormat::ie24RGB), w, h, filter).convertedTo(PixelFormat::ie8p);
    case PixelFormat::ieCIELab: return flipLabSign(resampleDirect(flipLabSign(src), w, h, filter));
    default: return resampleDirect(src, w, h, filter);
    }
}

} // namespace kv::imaging
