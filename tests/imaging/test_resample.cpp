// Resampling with every filter of the resample-filter list.
#include "imaging/bitmap/resample.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <cmath>

using namespace kv::imaging;
using kv::test::solid;

namespace {

// Maps a filter value to a readable label for failure messages, reading the array at position f,
// so the labels follow the order of the filter values.
const char* filterName(int f) {
    static const char* names[] = {"none", "triangle", "Hermite", "Bell", "B-spline", "Lanczos 3", "Mitchell",
                                  "nearest", "linear", "fast linear", "bilinear", "bicubic", "project BW",
                                  "project WB", "WIC nearest", "WIC linear", "WIC cubic", "WIC Fant",
                                  "WIC cubic HQ"};
    return names[f];
}

// Filters that copy one source pixel instead of mixing several; the checkerboard test accepts only
// pure 0 or 255 from these.
bool picksOnePixel(int f) { return f == rfNone || f == rfNearest || f == rfWICNearestNeighbor; }
// The two projection filters, which get fixed expectations in the checkerboard test and are
// skipped in the red-colour check of the alpha test.
bool isProjection(int f) { return f == rfProjectBW || f == rfProjectWB; }
// Filters allowed to overshoot next to a step when enlarging, so the monotonic-row check is
// skipped for them.
bool rings(int f) {
    return f == rfLanczos3 || f == rfBicubic || f == rfWICCubic || f == rfWICCubicHQ || f == rfMitchell;
}

// Builds an 8-bit greyscale bitmap by evaluating v at every pixel; each result is truncated to
// uint8_t, so v should stay within 0..255.
Bitmap grey(int w, int h, const std::function<int(int, int)>& v) {
    Bitmap b(w, h, PixelFormat::ie8g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.scanline(y)[x] = uint8_t(v(x, y));
    return b;
}

// Covers enlarging, shrinking and shrinking one axis while enlarging the other for every filter; a
// flat colour must come back exact in every pixel, at exactly the requested size and as 24-bit
// RGB.
TEST(Resample, ConstantImageStaysConstantAtTheRequestedSize) {
    const std::pair<QSize, QSize> sizes[] = {{{7, 5}, {19, 13}}, {{40, 30}, {13, 7}}, {{300, 4}, {3, 9}}};
    for (int f = 0; f < kResampleFilterCount; ++f)
        for (auto [from, to] : sizes) {
            const Bitmap src = solid(from.width(), from.height(), qRgb(30, 140, 220));
            const Bitmap out = resample(src, to.width(), to.height(), TResampleFilter(f));
            ASSERT_EQ(out.size(), to) << filterName(f);
            EXPECT_EQ(out.format(), PixelFormat::ie24RGB) << filterName(f);
            for (int y = 0; y < to.height(); ++y)
                for (int x = 0; x < to.width(); ++x)
                    ASSERT_EQ(out.pixel(x, y), qRgb(30, 140, 220)) << filterName(f) << " at " << x << "," << y;
        }
}

// 40001 and 1003 are not multiples of 257, so any path that drops to 8 bits and back would move
// them by far more than the tolerance of 1; 65535 must not overflow or round down at all.
TEST(Resample, SixteenBitChannelsKeepTheirPrecision) {
    Bitmap src(9, 7, PixelFormat::ie48RGB);
    for (int y = 0; y < 7; ++y) {
        auto* p = reinterpret_cast<uint16_t*>(src.scanline(y));
        for (int x = 0; x < 9; ++x) { p[3 * x] = 40001; p[3 * x + 1] = 1003; p[3 * x + 2] = 65535; }
    }
    for (int f = 0; f < kResampleFilterCount; ++f)
        for (QSize to : {QSize(23, 17), QSize(4, 3)}) {
            const Bitmap out = resample(src, to.width(), to.height(), TResampleFilter(f));
            ASSERT_EQ(out.format(), PixelFormat::ie48RGB) << filterName(f);
            for (int y = 0; y < out.height(); ++y) {
                const auto* p = reinterpret_cast<const uint16_t*>(out.constScanline(y));
                for (int x = 0; x < out.width(); ++x) {
                    ASSERT_NEAR(p[3 * x], 40001, 1) << filterName(f);
                    ASSERT_NEAR(p[3 * x + 1], 1003, 1) << filterName(f);
                    ASSERT_EQ(p[3 * x + 2], 65535) << filterName(f);
                }
            }
        }
}

// A 32x32 checkerboard halved to 16x16 puts equal amounts of black and white under each output
// pixel, so mixing filters give about 127.5; only pixels 4..11 are checked to keep edge handling
// out of the result.
TEST(Resample, HalvingACheckerboardAveragesOrProjects) {
    const Bitmap board = grey(32, 32, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    for (int f = 0; f < kResampleFilterCount; ++f) {
        const Bitmap out = resample(board, 16, 16, TResampleFilter(f));
        ASSERT_EQ(out.size(), QSize(16, 16));
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) {
                const int v = out.constScanline(y)[x];
                // rfProjectBW must keep black and rfProjectWB must keep white in every checked
                // pixel, while single-pixel filters may land on either colour.
                if (f == rfProjectBW) ASSERT_EQ(v, 0) << filterName(f);
                else if (f == rfProjectWB) ASSERT_EQ(v, 255) << filterName(f);
                else if (picksOnePixel(f)) ASSERT_TRUE(v == 0 || v == 255) << filterName(f) << " gave " << v;
                else ASSERT_NEAR(v, 128, 2) << filterName(f) << " at " << x << "," << y;
            }
    }
}

TEST(Resample, ShrinkingAveragesOverTheWholeFootprint) {
    // Thin lines every 8 pixels: a filter that only samples near the centre misses them.
    const Bitmap lines = grey(64, 64, [](int x, int) { return x % 8 == 0 ? 255 : 0; });
    // With 64 columns shrunk to 8, each output pixel covers 8 source columns holding one line, so
    // the expected value is 255 / 8, about 32; a filter that ignores the widened footprint would
    // give near 0 or 255.
    for (int f : {rfTriangle, rfLanczos3, rfMitchell, rfBicubic, rfLinear, rfWICFant, rfWICCubicHQ}) {
        const Bitmap out = resample(lines, 8, 8, TResampleFilter(f));
        for (int x = 2; x < 6; ++x) EXPECT_NEAR(out.constScanline(4)[x], 32, 4) << filterName(f);
    }
}

// The step sits between source columns 3 and 4, i.e. at x = 4 in source coordinates; enlarging 8
// to 32 scales that by 4, so the row must cross 128 around x = 16, and 14..17 allows for kernel
// shape.
TEST(Resample, EnlargingKeepsEdgesInOrder) {
    const Bitmap step = grey(8, 4, [](int x, int) { return x < 4 ? 0 : 255; });
    for (int f = 0; f < kResampleFilterCount; ++f) {
        const Bitmap out = resample(step, 32, 4, TResampleFilter(f));
        const uint8_t* row = out.constScanline(2);
        for (int x = 0; x < 8; ++x) EXPECT_LT(row[x], 40) << filterName(f) << " at " << x;
        for (int x = 24; x < 32; ++x) EXPECT_GT(row[x], 215) << filterName(f) << " at " << x;
        // Counts leading pixels below 128, giving the index of the first pixel at or above
        // mid-grey.
        int cross = 0;
        while (cross < 32 && row[cross] < 128) ++cross;
        EXPECT_GE(cross, 14) << filterName(f);
        EXPECT_LE(cross, 17) << filterName(f);
        if (!rings(f)) {
            for (int x = 1; x < 32; ++x) EXPECT_GE(row[x], row[x - 1]) << filterName(f) << " at " << x;
        }
    }
}

// Zero, negative and oversized dimensions must throw, as must a filter value one past the last; a
// null source yields a null result, and an unchanged size returns a bitmap sharing the source
// pixels.
TEST(Resample, BadSizesAreRejected) {
    const Bitmap src = solid(10, 10, qRgb(1, 2, 3));
    const std::pair<int, int> bad[] = {{0, 5}, {5, 0}, {-3, 5}, {5, -1}, {kMaxDimension + 1, 1}, {100000, 100000}};
    for (auto [w, h] : bad) EXPECT_THROW(resample(src, w, h, rfLanczos3), ImagingError) << w << "x" << h;
    EXPECT_THROW(resample(src, 5, 5, TResampleFilter(kResampleFilterCount)), ImagingError);
    EXPECT_TRUE(resample(Bitmap(), 5, 5, rfTriangle).isNull());
    EXPECT_TRUE(resample(src, 10, 10, rfTriangle).sharesPixelsWith(src));
}

// The left half is opaque red and the right half is transparent black, tested both shrinking and
// enlarging.
TEST(Resample, AlphaIsResampledWithoutColourBleeding) {
    // Opaque red on the left, transparent black on the right.
    Bitmap src = solid(16, 8, qRgb(255, 0, 0));
    Bitmap& a = src.alpha();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            a.scanline(y)[x] = x < 8 ? 255 : 0;
            if (x >= 8) src.setPixel(x, y, qRgba(0, 0, 0, 0));
        }
    for (int f = 0; f < kResampleFilterCount; ++f)
        for (QSize to : {QSize(6, 3), QSize(40, 20)}) {
            const Bitmap out = resample(src, to.width(), to.height(), TResampleFilter(f));
            // The output keeps an alpha plane of the output size that is not marked full.
            ASSERT_TRUE(out.hasAlpha()) << filterName(f);
            ASSERT_EQ(out.alphaPlane()->size(), to);
            EXPECT_FALSE(out.alphaIsFull()) << filterName(f);
            const int mid = to.height() / 2;
            // The left border stays nearly opaque and the right border nearly transparent.
            EXPECT_GT(qAlpha(out.pixel(0, mid)), 230) << filterName(f);
            EXPECT_LT(qAlpha(out.pixel(to.width() - 1, mid)), 25) << filterName(f);
            for (int x = 0; x < to.width(); ++x) {
                const QRgb c = out.pixel(x, mid);
                // Nearly transparent pixels carry little colour weight, and projection filters are
                // not expected to mix colour, so both are left out of the red check.
                if (qAlpha(c) < 40 || isProjection(f)) continue;
                // Partly covered pixels stay red: the transparent black must not darken them.
                EXPECT_GT(qRed(c), 235) << filterName(f) << " at " << x << " alpha " << qAlpha(c);
            }
        }
}

// A 16x16 white 1-bit page with one black dot at (5, 9); shrinking by 4 maps it to output pixel (5
// / 4, 9 / 4) = (1, 2).
TEST(Resample, OneBitImagesKeepBlackOrWhiteWhenProjected) {
    Bitmap page(16, 16, PixelFormat::ie1g);
    page.fill(qRgb(255, 255, 255));
    page.setPixel(5, 9, qRgb(0, 0, 0)); // one dot of ink
    const Bitmap bw = resample(page, 4, 4, rfProjectBW);
    EXPECT_EQ(bw.format(), PixelFormat::ie1g);
    EXPECT_EQ(bw.pixel(1, 2), qRgb(0, 0, 0));
    // Exactly one black pixel must remain, so black projection neither loses the dot nor spreads
    // it.
    int black = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) black += bw.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_EQ(black, 1);
    // White projection lets white win, so the same pixel turns white.
    const Bitmap wb = resample(page, 4, 4, rfProjectWB);
    EXPECT_EQ(wb.pixel(1, 2), qRgb(255, 255, 255));
    // An averaging filter loses the lone dot.
    EXPECT_EQ(resample(page, 4, 4, rfWICFant).pixel(1, 2), qRgb(255, 255, 255));
}

// A 4x4 palette image in 2x2 blocks of indexes 0..2 is doubled with nearest, so output (x, y) must
// hold the index at source (x / 2, y / 2), and the output stays palettised.
TEST(Resample, PaletteImagesPickIndexesWithNearest) {
    Bitmap src(4, 4, PixelFormat::ie8p);
    src.setPalette({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.scanline(y)[x] = uint8_t((x / 2 + y / 2) % 3);
    const Bitmap out = resample(src, 8, 8, rfNearest);
    EXPECT_EQ(out.format(), PixelFormat::ie8p);
    // Only the first three entries are compared, since the palettes may differ in length beyond
    // those in use.
    EXPECT_EQ(out.palette().mid(0, 3), src.palette().mid(0, 3));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(out.constScanline(y)[x], src.constScanline(y / 2)[x / 2]);
}

TEST(Resample, LabKeepsSignedChannels) {
    // a = -10 (a signed byte), b = +10: mixing as unsigned bytes would wrap.
    Bitmap src(6, 6, PixelFormat::ieCIELab);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            uint8_t* p = src.scanline(y) + 3 * x;
            p[0] = 100;
            p[1] = uint8_t(int8_t(x < 3 ? -10 : 10));
            p[2] = 10;
        }
    // Shrinking 6x6 to 2x2 puts the -10 half under output column 0 and the +10 half under column
    // 1; in row 1, byte 1 is pixel 0's a and byte 4 is pixel 1's a.
    const Bitmap out = resample(src, 2, 2, rfTriangle);
    for (int x = 0; x < 2; ++x) {
        const int a = int8_t(out.constScanline(1)[3 * x + 1]);
        // Averaging values within [-10, 10] must stay within that range; a wrapped unsigned mix
        // would land far outside it.
        EXPECT_GE(a, -10);
        EXPECT_LE(a, 10);
    }
    EXPECT_LT(int8_t(out.constScanline(1)[1]), 0);
    EXPECT_GT(int8_t(out.constScanline(1)[4]), 0);
}

// ---- the vector kernels against the reference formula ----------------------------------------
// The separable convolution as the scalar implementation computed it, in double precision: the
// kernel widened by the shrink factor, taps trimmed of zero weights and normalised, colours
// weighted by alpha when the alpha plane is not full, then rounded once.

struct RefTaps {
    // For each output pixel, the source index of its first non-zero tap.
    std::vector<int> first;
    // For each output pixel, its weights normalised to sum to one, starting at the matching entry
    // of first.
    std::vector<std::vector<double>> w;
};

RefTaps refTaps(int srcLen, int dstLen, const ResampleKernel& k) {
    RefTaps t;
    const double scale = double(dstLen) / srcLen;
    const double fs = scale < 1 ? 1 / scale : 1;
    // A floor of 0.5 keeps at least one source pixel within reach of every centre for very narrow
    // kernels.
    const double support = std::max(k.support * fs, 0.5);
    for (int i = 0; i < dstLen; ++i) {
        const double centre = (i + 0.5) / scale;
        // floor and ceil make the range err on the wide side; clamping to 0..srcLen-1 means border
        // pixels use fewer taps.
        const int left = std::max(0, int(std::floor(centre - support)));
        const int right = std::min(srcLen - 1, int(std::ceil(centre + support)));
        std::vector<double> w;
        double sum = 0;
        for (int j = left; j <= right; ++j) {
            w.push_back(k.weight((j + 0.5 - centre) / fs));
            sum += w.back();
        }
        // Zero weights at both ends are trimmed so first points at the first tap that counts.
        size_t a = 0, b = w.size();
        while (a < b && w[a] == 0) ++a;
        while (b > a && w[b - 1] == 0) --b;
        // When no weight is usable, the output copies the single pixel under its centre instead of
        // dividing by a near-zero sum.
        if (a == b || std::abs(sum) < 1e-12) {
            t.first.push_back(std::clamp(int(centre), 0, srcLen - 1));
            t.w.push_back({1.0});
            continue;
        }
        t.first.push_back(left + int(a));
        std::vector<double> n;
        for (size_t j = a; j < b; ++j) n.push_back(w[j] / sum);
        t.w.push_back(n);
    }
    return t;
}

// Channels of a format as doubles: 8- or 16-bit, 1, 3 or 4 channels.
Bitmap referenceResample(const Bitmap& src, int w, int h, TResampleFilter f) {
    const ResampleKernel k = resampleKernel(f);
    const cv::Mat in = src.constMat();
    const int c = in.channels(), sw = src.width(), sh = src.height();
    const bool wide = in.depth() == CV_16U;
    // Premultiplication applies only to a real, non-full alpha plane; alpha then travels as extra
    // channel c, so cc = c + 1.
    const bool pm = src.hasAlpha() && !src.alphaIsFull();
    const int cc = c + (pm ? 1 : 0);
    const double maxV = wide ? 65535 : 255;
    auto value = [&](int x, int y, int ch) {
        return wide ? double(in.ptr<uint16_t>(y)[x * c + ch]) : double(in.ptr<uint8_t>(y)[x * c + ch]);
    };
    const RefTaps hx = refTaps(sw, w, k), vy = refTaps(sh, h, k);
    std::vector<double> mid(size_t(w) * size_t(sh) * size_t(cc));
    for (int y = 0; y < sh; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < cc; ++ch) {
                double s = 0;
                for (size_t t = 0; t < hx.w[size_t(x)].size(); ++t) {
                    const int sx = hx.first[size_t(x)] + int(t);
                    // Colour is scaled by alpha in 0..1 before weighting; without an alpha plane a
                    // is 1, leaving the sum unchanged.
                    const double a = pm ? src.alphaPlane()->constScanline(y)[sx] / 255.0 : 1.0;
                    // Colour channels add weight times value times alpha, while the extra channel
                    // adds weight times alpha, accumulating the filtered coverage.
                    s += hx.w[size_t(x)][t] * (ch < c ? value(sx, y, ch) * a : a);
                }
                mid[(size_t(y) * size_t(w) + size_t(x)) * size_t(cc) + size_t(ch)] = s;
            }
    Bitmap out(w, h, src.format());
    // Calling alpha() on the output gives it an alpha plane whenever the source has one.
    if (src.hasAlpha()) out.alpha();
    cv::Mat dst = out.mat();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Room for up to four colour channels plus the alpha channel.
            double v[5] = {};
            for (int ch = 0; ch < cc; ++ch)
                for (size_t t = 0; t < vy.w[size_t(y)].size(); ++t)
                    v[ch] += vy.w[size_t(y)][t] *
                             mid[(size_t(vy.first[size_t(y)] + int(t)) * size_t(w) + size_t(x)) * size_t(cc) + size_t(ch)];
            double inv = 1;
            if (pm) {
                // Coverage is clamped to 0..1 before storing as 8-bit alpha; when it is near zero,
                // inv is 0, so the colour of a fully transparent pixel becomes 0 instead of
                // blowing up.
                out.alpha().scanline(y)[x] = uint8_t(std::lround(std::clamp(v[c], 0.0, 1.0) * 255));
                inv = v[c] > 1e-6 ? 1 / v[c] : 0;
            }
            for (int ch = 0; ch < c; ++ch) {
                // Values are clamped to the channel range, so kernel overshoot cannot wrap, then
                // rounded to nearest.
                const double r = std::nearbyint(std::clamp(v[ch] * inv, 0.0, maxV));
                if (wide) dst.ptr<uint16_t>(y)[x * c + ch] = uint16_t(r);
                else dst.ptr<uint8_t>(y)[x * c + ch] = uint8_t(r);
            }
        }
    return out;
}

// Photo-like content: shading, fine detail near the pixel scale and noise.
Bitmap texture(int w, int h, PixelFormat f, bool translucent, uint32_t seed) {
    Bitmap b(w, h, f);
    const int c = b.constMat().channels();
    const bool wide = b.constMat().depth() == CV_16U;
    uint32_t n = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int ch = 0; ch < c; ++ch) {
                n = n * 1664525u + 1013904223u;
                const double v = 128 + 100 * std::sin(x * 0.31 + ch) * std::cos(y * 0.17) + ((x + y) % 3 - 1) * 20 +
                                 double(n >> 28) - 8;
                const int i = std::clamp(int(v), 0, 255);
                // For 16-bit output, i * 257 spreads 0..255 over the full range and extra
                // pseudo-random low bits exercise precision below one 8-bit level.
                if (wide) reinterpret_cast<uint16_t*>(b.scanline(y))[x * c + ch] = uint16_t(i * 257 + (n >> 20) % 257);
                else b.scanline(y)[x * c + ch] = uint8_t(i);
            }
    // Alpha is 0 in the top-left region where x * 7 + y * 3 < 200 and a pseudo-random pattern
    // elsewhere, so the premultiplied path and fully transparent pixels are both tested.
    if (translucent) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.alpha().scanline(y)[x] = uint8_t(x * 7 + y * 3 < 200 ? 0 : (x * 37 + y * 11) & 255);
        // Marks the plane as not full, which is what switches the reference onto the premultiplied
        // path.
        b.alpha().setFull(false);
    }
    return b;
}

struct Deviation {
    int max = 0;
    double mean = 0;
};
// Flattens the per-channel absolute difference to one channel so the max and mean cover every
// channel of every pixel; both bitmaps must share size and format.
Deviation deviation(const Bitmap& a, const Bitmap& b) {
    const cv::Mat x = a.constMat(), y = b.constMat();
    cv::Mat d;
    cv::absdiff(x, y, d);
    double maxV = 0;
    cv::minMaxLoc(d.reshape(1), nullptr, &maxV);
    return {int(maxV), cv::mean(d.reshape(1))[0]};
}

// Compares the vector kernels with the double-precision reference over every filter, size pair and
// pixel form listed, once with AVX2 allowed and once without.
TEST(Resample, VectorKernelsMatchTheReferenceFormula) {
    const TResampleFilter filters[] = {rfTriangle, rfHermite, rfBell, rfBSpline, rfLanczos3, rfMitchell, rfBicubic};
    const std::pair<QSize, QSize> sizes[] = {
        {{97, 61}, {40, 23}},  // shrink
        {{300, 200}, {17, 11}}, // strong shrink: wide kernels
        {{31, 17}, {80, 45}},  // enlarge
        {{64, 40}, {23, 90}},  // shrink one way, enlarge the other
        {{5, 5}, {3, 3}},      // smaller than the kernel
        {{120, 700}, {50, 260}}, // several stripes of rows on the threads
    };
    struct Form {
        PixelFormat f;
        bool translucent;
    };
    const Form forms[] = {{PixelFormat::ie24RGB, false}, {PixelFormat::ie8g, false}, {PixelFormat::ie32RGB, false},
                          {PixelFormat::ie48RGB, false}, {PixelFormat::ie24RGB, true}, {PixelFormat::ie8g, true}};
    // With AVX2 disallowed, the other vector path runs, labelled SSE4.1 in the messages.
    for (bool avx2 : {true, false}) {
        setResampleAvx2Allowed(avx2);
        for (const Form& form : forms)
            for (auto [from, to] : sizes) {
                const Bitmap src = texture(from.width(), from.height(), form.f, form.translucent, 7);
                for (TResampleFilter f : filters) {
                    const Bitmap out = resample(src, to.width(), to.height(), f);
                    const Bitmap ref = referenceResample(src, to.width(), to.height(), f);
                    const Deviation d = deviation(out, ref);
                    const std::string what = std::string(filterName(f)) + " " + std::string(pixelFormatName(form.f)) +
                                             (form.translucent ? " with alpha " : " ") + std::to_string(from.width()) +
                                             "x" + std::to_string(from.height()) + "->" + std::to_string(to.width()) +
                                             "x" + std::to_string(to.height()) + (avx2 ? " AVX2" : " SSE4.1");
                    // One level at most where the exact value lies next to a rounding boundary.
                    EXPECT_LE(d.max, 1) << what;
                    // The mean stays far below one level, so differences of 1 must be rare, not
                    // systematic.
                    EXPECT_LT(d.mean, 0.02) << what;
                    if (form.translucent) {
                        const Deviation da = deviation(*out.alphaPlane(), *ref.alphaPlane());
                        EXPECT_LE(da.max, 1) << what << " (alpha)";
                    }
                }
            }
    }
    // Allows AVX2 again so later tests run on the default path.
    setResampleAvx2Allowed(true);
}

// Unlike the reference test, which tolerates one level, this requires exact equality; any rounding
// slack in the weights would show on a flat colour at some source-to-output width pair, including
// enlargement to 1000.
TEST(Resample, FlatAreasStayExactAtEveryWidth) {
    // The fixed-point weights of every pixel sum to exactly one.
    for (int sw : {8, 33, 100, 613})
        for (int dw : {3, 7, 50, 97, 1000}) {
            const Bitmap src = solid(sw, 9, qRgb(201, 77, 3));
            for (TResampleFilter f : {rfLanczos3, rfTriangle, rfMitchell}) {
                const Bitmap out = resample(src, dw, 5, f);
                for (int x = 0; x < dw; ++x) ASSERT_EQ(out.pixel(x, 2), qRgb(201, 77, 3)) << sw << "->" << dw << " " << filterName(f);
            }
        }
}

} // namespace
