/*
 * Scales a source image, the composite or one of its halved levels, into a screen rectangle under
 * a ScreenMapping of origin and scale. Nearest sampling and OpenCV bilinear warping form the fast
 * path. Kernel resampling builds per-column and per-row tap tables, then filters horizontally into
 * float rows and vertically into the output, 64 rows per parallel strip. The projection filters
 * keep the per-channel minimum or maximum over each screen pixel's source footprint. Every path
 * writes premultiplied ARGB32 and splits rows over threads, and downsampleHalf builds pyramid
 * levels by averaging 2x2 blocks.
 */
#include "widgets/imageview/displayscale.h"

#include "imaging/bitmap/resample.h"
#include "imaging/parallel.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv::widgets {

using imaging::TResampleFilter;

bool isNearestDisplayFilter(TResampleFilter f) {
    return f == imaging::rfNone || f == imaging::rfNearest || f == imaging::rfWICNearestNeighbor;
}

bool isProjectionDisplayFilter(TResampleFilter f) {
    return f == imaging::rfProjectBW || f == imaging::rfProjectWB;
}

namespace {

using Kernel = imaging::ResampleKernel;
inline Kernel kernelFor(TResampleFilter f) { return imaging::resampleKernel(f); }

// Source position (continuous, pixel centres at +0.5) of the centre of screen pixel `screen`.
inline double sourceCoord(int screen, double origin, double srcPerScreen) {
    // With origin 10 and 2 source pixels per screen pixel, screen pixel 12 maps to (12.5 - 10) * 2
    // = 5.0, the edge between source pixels 4 and 5.
    return (screen + 0.5 - origin) * srcPerScreen;
}

// Per-destination taps: `taps` source indexes and weights for each output pixel, padded to a
// fixed count so the inner loops need no bookkeeping.
struct Taps {
    int taps = 0;
    std::vector<int> index;
    std::vector<float> weight;
    int minIndex = 0, maxIndex = 0;
};

Taps buildTaps(int dstStart, int n, double origin, double srcPerScreen, int srcSize, const Kernel& k) {
    Taps t;
    // When shrinking by 4 source pixels per screen pixel, fs = 0.25: the support grows four times
    // in source pixels and the distances are scaled down by fs.
    const double fs = std::min(1.0, 1.0 / srcPerScreen); // kernel widens when shrinking
    const double support = k.support / fs;
    // Every output pixel gets the same tap count: twice the support rounded up, plus two to cover
    // the flooring of lo.
    t.taps = int(std::ceil(support * 2)) + 2;
    t.index.assign(size_t(n) * size_t(t.taps), 0);
    t.weight.assign(size_t(n) * size_t(t.taps), 0.f);
    t.minIndex = srcSize;
    t.maxIndex = 0;
    std::vector<double> w(size_t(t.taps));
    for (int i = 0; i < n; ++i) {
        const double v = sourceCoord(dstStart + i, origin, srcPerScreen);
        const int lo = int(std::floor(v - support));
        double sum = 0;
        for (int j = 0; j < t.taps; ++j) {
            // Each weight is taken at the distance from source centre lo + j + 0.5 to v.
            w[size_t(j)] = k.weight((lo + j + 0.5 - v) * fs);
            sum += w[size_t(j)];
        }
        if (sum == 0) { // a box narrower than a pixel can miss every centre: take the nearest
            const int nearest = int(std::floor(v)) - lo;
            w[size_t(std::clamp(nearest, 0, t.taps - 1))] = sum = 1;
        }
        for (int j = 0; j < t.taps; ++j) {
            // Taps beyond an edge are clamped onto the border pixel, which then weighs more, and
            // dividing by sum keeps the weights adding up to one.
            const int idx = std::clamp(lo + j, 0, srcSize - 1);
            t.index[size_t(i * t.taps + j)] = idx;
            t.weight[size_t(i * t.taps + j)] = float(w[size_t(j)] / sum);
            t.minIndex = std::min(t.minIndex, idx);
            // These bounds over all taps let scaleKernel convert only that span of each source
            // row.
            t.maxIndex = std::max(t.maxIndex, idx);
        }
    }
    return t;
}

// Footprint of each destination pixel for the projection filters: [start, start + count).
struct Footprint {
    std::vector<int> start, count;
};

Footprint buildFootprint(int dstStart, int n, double origin, double srcPerScreen, int srcSize) {
    Footprint f;
    f.start.resize(size_t(n));
    f.count.resize(size_t(n));
    // A footprint spans at least one source pixel: at 3 source pixels per screen pixel and v = 7.5
    // it covers [6, 9).
    const double half = std::max(0.5, srcPerScreen * 0.5);
    for (int i = 0; i < n; ++i) {
        const double v = sourceCoord(dstStart + i, origin, srcPerScreen);
        // The 1e-9 nudges keep an exact boundary from pulling in the neighbouring pixel.
        int a = int(std::floor(v - half + 1e-9));
        int b = int(std::ceil(v + half - 1e-9));
        // When magnifying, a screen pixel takes only the source pixel under its centre.
        if (srcPerScreen <= 1) { a = int(std::floor(v)); b = a + 1; }
        a = std::clamp(a, 0, srcSize - 1);
        // b stays above a, so each footprint holds at least one pixel even past the image edges.
        b = std::clamp(b, a + 1, srcSize);
        f.start[size_t(i)] = a;
        f.count[size_t(i)] = b - a;
    }
    return f;
}

inline uint32_t packPremultiplied(const float* c) {
    // Alpha is clamped to 0..255 and each colour to 0..alpha, so overshoot from the weights still
    // yields valid premultiplied pixels; c[0] goes to the low byte.
    const float a = std::clamp(c[3], 0.f, 255.f);
    const auto ch = [a](float v) { return uint32_t(std::clamp(v, 0.f, a) + 0.5f); };
    return (uint32_t(a + 0.5f) << 24) | (ch(c[2]) << 16) | (ch(c[1]) << 8) | ch(c[0]);
}

void prepare(QImage& dst, const QSize& size) {
    if (dst.size() != size || dst.format() != QImage::Format_ARGB32_Premultiplied)
        dst = QImage(size, QImage::Format_ARGB32_Premultiplied);
    dst.detach(); // the row loops below run on several threads and must not detach
}

// Writable row of an image already detached; safe to call from worker threads.
inline uint32_t* rowOf(QImage& img, int y) {
    // constBits is used because bits() may detach; writing through it is valid only because the
    // image was detached beforehand.
    return reinterpret_cast<uint32_t*>(const_cast<uchar*>(img.constBits()) + size_t(y) * size_t(img.bytesPerLine()));
}

constexpr int kStripRows = 64;

void scaleKernel(const QImage& src, const ScreenMapping& m, double levelScale, const QRect& r, QImage& dst,
                 const Kernel& k) {
    const double srcPerScreen = levelScale / m.scale;
    const Taps tx = buildTaps(r.x(), r.width(), m.originX, srcPerScreen, src.width(), k);
    const Taps ty = buildTaps(r.y(), r.height(), m.originY, srcPerScreen, src.height(), k);
    const int W = r.width();
    const int strips = (r.height() + kStripRows - 1) / kStripRows;
    imaging::parallelFor(cv::Range(0, strips), [&](const cv::Range& range) {
        std::vector<float> tmp;
        std::vector<float> rowf(size_t(tx.maxIndex - tx.minIndex + 1) * 4);
        for (int s = range.start; s < range.end; ++s) {
            const int y0 = s * kStripRows, y1 = std::min(r.height(), y0 + kStripRows);
            // Finds the source rows the strip's vertical taps touch, so each of them is filtered
            // horizontally once per strip rather than once per output row.
            int rowLo = src.height(), rowHi = -1;
            for (size_t i = size_t(y0) * size_t(ty.taps); i < size_t(y1) * size_t(ty.taps); ++i) {
                rowLo = std::min(rowLo, ty.index[i]);
                rowHi = std::max(rowHi, ty.index[i]);
            }
            const int rows = rowHi - rowLo + 1;
            tmp.assign(size_t(rows) * size_t(W) * 4, 0.f);
            for (int row = 0; row < rows; ++row) {
                // The columns the taps read, converted once per row.
                const uint8_t* sp = src.constScanLine(rowLo + row) + size_t(tx.minIndex) * 4;
                // Bytes from tx.minIndex to tx.maxIndex become floats once, and every output
                // column reads its taps from this copy.
                for (size_t i = 0; i < rowf.size(); ++i) rowf[i] = sp[i];
                float* out = tmp.data() + size_t(row) * size_t(W) * 4;
                for (int x = 0; x < W; ++x) {
                    const int* idx = &tx.index[size_t(x) * size_t(tx.taps)];
                    const float* w = &tx.weight[size_t(x) * size_t(tx.taps)];
                    float acc[4] = {0, 0, 0, 0};
                    for (int j = 0; j < tx.taps; ++j) {
                        const float* p = rowf.data() + size_t(idx[j] - tx.minIndex) * 4;
                        for (int c = 0; c < 4; ++c) acc[c] += w[j] * p[c];
                    }
                    for (int c = 0; c < 4; ++c) out[x * 4 + c] = acc[c];
                }
            }
            std::vector<float> acc(static_cast<size_t>(W) * 4);
            for (int y = y0; y < y1; ++y) {
                std::fill(acc.begin(), acc.end(), 0.f);
                const int* idx = &ty.index[size_t(y) * size_t(ty.taps)];
                const float* w = &ty.weight[size_t(y) * size_t(ty.taps)];
                for (int j = 0; j < ty.taps; ++j) {
                    // Zero weights, such as taps past the support, skip a whole row of
                    // multiply-adds.
                    if (w[j] == 0) continue;
                    const float* in = tmp.data() + size_t(idx[j] - rowLo) * size_t(W) * 4;
                    const float wj = w[j];
                    for (size_t i = 0; i < acc.size(); ++i) acc[i] += wj * in[i];
                }
                auto* out = rowOf(dst, y);
                for (int x = 0; x < W; ++x) out[x] = packPremultiplied(&acc[size_t(x) * 4]);
            }
        }
    });
}

void scaleProjection(const QImage& src, const ScreenMapping& m, const QRect& r, QImage& dst, bool darkest) {
    // levelScale is not applied here; scaleForDisplay folds it into m.scale beforehand.
    const double srcPerScreen = 1.0 / m.scale;
    const Footprint fx = buildFootprint(r.x(), r.width(), m.originX, srcPerScreen, src.width());
    const Footprint fy = buildFootprint(r.y(), r.height(), m.originY, srcPerScreen, src.height());
    const int W = r.width();
    // Bytes are compared one by one, so a result may combine channels from different source
    // pixels; darkest takes minima, otherwise maxima.
    const auto pick = [darkest](uint32_t a, uint32_t b) {
        uint32_t out = 0;
        for (int sh = 0; sh < 32; sh += 8) {
            const uint32_t ca = (a >> sh) & 0xff, cb = (b >> sh) & 0xff;
            out |= (darkest ? std::min(ca, cb) : std::max(ca, cb)) << sh;
        }
        return out;
    };
    imaging::parallelFor(cv::Range(0, r.height()), [&](const cv::Range& range) {
        std::vector<uint32_t> row(static_cast<size_t>(W));
        for (int y = range.start; y < range.end; ++y) {
            for (int sy = fy.start[size_t(y)]; sy < fy.start[size_t(y)] + fy.count[size_t(y)]; ++sy) {
                const auto* sp = reinterpret_cast<const uint32_t*>(src.constScanLine(sy));
                const bool first = sy == fy.start[size_t(y)];
                for (int x = 0; x < W; ++x) {
                    uint32_t v = sp[fx.start[size_t(x)]];
                    for (int k = 1; k < fx.count[size_t(x)]; ++k) v = pick(v, sp[fx.start[size_t(x)] + k]);
                    // The footprint's first source row starts the value and later rows are
                    // combined with it, giving the minimum or maximum over the whole 2-D
                    // footprint.
                    row[size_t(x)] = first ? v : pick(row[size_t(x)], v);
                }
            }
            std::copy(row.begin(), row.end(), rowOf(dst, y));
        }
    });
}

cv::Mat constMat(const QImage& img) {
    return cv::Mat(img.height(), img.width(), CV_8UC4, const_cast<uchar*>(img.constBits()),
                   size_t(img.bytesPerLine()));
}

} // namespace

void scaleForDisplayFast(const ScaleSource& src, const ScreenMapping& m, const QRect& r, QImage& dst, bool smooth) {
    // dst is sized to r before any early return, so callers always get an image of that size.
    prepare(dst, r.size());
    if (r.isEmpty() || !src.image || src.image->isNull()) return;
    const QImage& s = *src.image;
    const double srcPerScreen = src.levelScale / m.scale;
    if (smooth) {
        // OpenCV puts pixel centres at integers, hence the half-pixel shifts.
        const double mx[] = {srcPerScreen, 0, (r.x() + 0.5 - m.originX) * srcPerScreen - 0.5,
                             0, srcPerScreen, (r.y() + 0.5 - m.originY) * srcPerScreen - 0.5};
        cv::Mat out(dst.height(), dst.width(), CV_8UC4, dst.bits(), size_t(dst.bytesPerLine()));
        cv::warpAffine(constMat(s), out, cv::Mat(2, 3, CV_64F, const_cast<double*>(mx)), out.size(),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        return;
    }
    std::vector<int> xs(size_t(r.width()));
    // Source columns are worked out once and shared by every row; clamping keeps screen pixels
    // beyond the image on its edge pixels.
    for (int x = 0; x < r.width(); ++x)
        xs[size_t(x)] = std::clamp(int(std::floor(sourceCoord(r.x() + x, m.originX, srcPerScreen))), 0, s.width() - 1);
    imaging::parallelFor(cv::Range(0, r.height()), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const int sy = std::clamp(int(std::floor(sourceCoord(r.y() + y, m.originY, srcPerScreen))), 0, s.height() - 1);
            const auto* sp = reinterpret_cast<const uint32_t*>(s.constScanLine(sy));
            auto* out = rowOf(dst, y);
            for (size_t x = 0; x < xs.size(); ++x) out[x] = sp[xs[x]];
        }
    });
}

void scaleForDisplay(const ScaleSource& src, const ScreenMapping& m, const QRect& r, QImage& dst,
                     TResampleFilter filter) {
    // Nearest filters, an empty rectangle and a missing source all take the unsmoothed fast path,
    // which also sizes dst.
    if (isNearestDisplayFilter(filter) || r.isEmpty() || !src.image || src.image->isNull()) {
        scaleForDisplayFast(src, m, r, dst, false);
        return;
    }
    prepare(dst, r.size());
    if (isProjectionDisplayFilter(filter)) {
        ScreenMapping full = m;
        // With m.scale 0.5 and levelScale 0.5, full.scale is 1: the same 1 source pixel per screen
        // pixel that scaleKernel gets as levelScale / m.scale.
        full.scale = m.scale / src.levelScale;
        scaleProjection(*src.image, full, r, dst, filter == imaging::rfProjectBW);
        return;
    }
    scaleKernel(*src.image, m, src.levelScale, r, dst, kernelFor(filter));
}

void downsampleHalf(const QImage& src, QImage& dst, const QRect& srcArea) {
    const QRect a = srcArea.intersected(src.rect());
    if (a.isEmpty()) return;
    // The destination area is the source area halved and rounded outwards: source columns 3..6
    // give destination columns 1..3.
    const int dx0 = a.x() / 2, dy0 = a.y() / 2;
    const int dx1 = std::min(dst.width(), (a.right() + 2) / 2), dy1 = std::min(dst.height(), (a.bottom() + 2) / 2);
    const int sw = src.width(), sh = src.height();
    dst.detach();
    imaging::parallelFor(cv::Range(dy0, dy1), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const auto* r0 = reinterpret_cast<const uint32_t*>(src.constScanLine(2 * y));
            // An odd last row or column is paired with itself, so edge pixels average with a copy
            // of themselves.
            const auto* r1 = reinterpret_cast<const uint32_t*>(src.constScanLine(std::min(2 * y + 1, sh - 1)));
            auto* out = rowOf(dst, y);
            for (int x = dx0; x < dx1; ++x) {
                const int sx = 2 * x, sx1 = std::min(sx + 1, sw - 1);
                const uint32_t p[4] = {r0[sx], r0[sx1], r1[sx], r1[sx1]};
                // Two channels share each 32-bit word (bytes 0 and 2 in rb, bytes 1 and 3 in ag);
                // four bytes add up to at most 1020, which fits in 16 bits, and the added 2 rounds
                // the division by four to nearest.
                uint32_t rb = 0x00020002, ag = 0x00020002;
                for (uint32_t v : p) {
                    rb += v & 0x00ff00ff;
                    ag += (v >> 8) & 0x00ff00ff;
                }
                out[x] = ((rb >> 2) & 0x00ff00ff) | (((ag >> 2) & 0x00ff00ff) << 8);
            }
        }
    });
}

} // namespace kv::widgets
