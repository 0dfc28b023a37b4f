// Resampling with every filter of the resample-filter list.
#include "imaging/bitmap/resample.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::solid;

namespace {

const char* filterName(int f) {
    static const char* names[] = {"none", "triangle", "Hermite", "Bell", "B-spline", "Lanczos 3", "Mitchell",
                                  "nearest", "linear", "fast linear", "bilinear", "bicubic", "project BW",
                                  "project WB", "WIC nearest", "WIC linear", "WIC cubic", "WIC Fant",
                                  "WIC cubic HQ"};
    return names[f];
}

bool picksOnePixel(int f) { return f == rfNone || f == rfNearest || f == rfWICNearestNeighbor; }
bool isProjection(int f) { return f == rfProjectBW || f == rfProjectWB; }
bool rings(int f) {
    return f == rfLanczos3 || f == rfBicubic || f == rfWICCubic || f == rfWICCubicHQ || f == rfMitchell;
}

Bitmap grey(int w, int h, const std::function<int(int, int)>& v) {
    Bitmap b(w, h, PixelFormat::ie8g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.scanline(y)[x] = uint8_t(v(x, y));
    return b;
}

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

TEST(Resample, HalvingACheckerboardAveragesOrProjects) {
    const Bitmap board = grey(32, 32, [](int x, int y) { return (x + y) % 2 ? 255 : 0; });
    for (int f = 0; f < kResampleFilterCount; ++f) {
        const Bitmap out = resample(board, 16, 16, TResampleFilter(f));
        ASSERT_EQ(out.size(), QSize(16, 16));
        for (int y = 4; y < 12; ++y)
            for (int x = 4; x < 12; ++x) {
                const int v = out.constScanline(y)[x];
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
    for (int f : {rfTriangle, rfLanczos3, rfMitchell, rfBicubic, rfLinear, rfWICFant, rfWICCubicHQ}) {
        const Bitmap out = resample(lines, 8, 8, TResampleFilter(f));
        for (int x = 2; x < 6; ++x) EXPECT_NEAR(out.constScanline(4)[x], 32, 4) << filterName(f);
    }
}

TEST(Resample, EnlargingKeepsEdgesInOrder) {
    const Bitmap step = grey(8, 4, [](int x, int) { return x < 4 ? 0 : 255; });
    for (int f = 0; f < kResampleFilterCount; ++f) {
        const Bitmap out = resample(step, 32, 4, TResampleFilter(f));
        const uint8_t* row = out.constScanline(2);
        for (int x = 0; x < 8; ++x) EXPECT_LT(row[x], 40) << filterName(f) << " at " << x;
        for (int x = 24; x < 32; ++x) EXPECT_GT(row[x], 215) << filterName(f) << " at " << x;
        int cross = 0;
        while (cross < 32 && row[cross] < 128) ++cross;
        EXPECT_GE(cross, 14) << filterName(f);
        EXPECT_LE(cross, 17) << filterName(f);
        if (!rings(f)) {
            for (int x = 1; x < 32; ++x) EXPECT_GE(row[x], row[x - 1]) << filterName(f) << " at " << x;
        }
    }
}

TEST(Resample, BadSizesAreRejected) {
    const Bitmap src = solid(10, 10, qRgb(1, 2, 3));
    const std::pair<int, int> bad[] = {{0, 5}, {5, 0}, {-3, 5}, {5, -1}, {kMaxDimension + 1, 1}, {100000, 100000}};
    for (auto [w, h] : bad) EXPECT_THROW(resample(src, w, h, rfLanczos3), ImagingError) << w << "x" << h;
    EXPECT_THROW(resample(src, 5, 5, TResampleFilter(kResampleFilterCount)), ImagingError);
    EXPECT_TRUE(resample(Bitmap(), 5, 5, rfTriangle).isNull());
    EXPECT_TRUE(resample(src, 10, 10, rfTriangle).sharesPixelsWith(src));
}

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
            ASSERT_TRUE(out.hasAlpha()) << filterName(f);
            ASSERT_EQ(out.alphaPlane()->size(), to);
            EXPECT_FALSE(out.alphaIsFull()) << filterName(f);
            const int mid = to.height() / 2;
            EXPECT_GT(qAlpha(out.pixel(0, mid)), 230) << filterName(f);
            EXPECT_LT(qAlpha(out.pixel(to.width() - 1, mid)), 25) << filterName(f);
            for (int x = 0; x < to.width(); ++x) {
                const QRgb c = out.pixel(x, mid);
                if (qAlpha(c) < 40 || isProjection(f)) continue;
                // Partly covered pixels stay red: the transparent black must not darken them.
                EXPECT_GT(qRed(c), 235) << filterName(f) << " at " << x << " alpha " << qAlpha(c);
            }
        }
}

TEST(Resample, OneBitImagesKeepBlackOrWhiteWhenProjected) {
    Bitmap page(16, 16, PixelFormat::ie1g);
    page.fill(qRgb(255, 255, 255));
    page.setPixel(5, 9, qRgb(0, 0, 0)); // one dot of ink
    const Bitmap bw = resample(page, 4, 4, rfProjectBW);
    EXPECT_EQ(bw.format(), PixelFormat::ie1g);
    EXPECT_EQ(bw.pixel(1, 2), qRgb(0, 0, 0));
    int black = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) black += bw.pixel(x, y) == qRgb(0, 0, 0);
    EXPECT_EQ(black, 1);
    const Bitmap wb = resample(page, 4, 4, rfProjectWB);
    EXPECT_EQ(wb.pixel(1, 2), qRgb(255, 255, 255));
    // An averaging filter loses the lone dot.
    EXPECT_EQ(resample(page, 4, 4, rfWICFant).pixel(1, 2), qRgb(255, 255, 255));
}

TEST(Resample, PaletteImagesPickIndexesWithNearest) {
    Bitmap src(4, 4, PixelFormat::ie8p);
    src.setPalette({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0)});
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) src.scanline(y)[x] = uint8_t((x / 2 + y / 2) % 3);
    const Bitmap out = resample(src, 8, 8, rfNearest);
    EXPECT_EQ(out.format(), PixelFormat::ie8p);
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
    const Bitmap out = resample(src, 2, 2, rfTriangle);
    for (int x = 0; x < 2; ++x) {
        const int a = int8_t(out.constScanline(1)[3 * x + 1]);
        EXPECT_GE(a, -10);
        EXPECT_LE(a, 10);
    }
    EXPECT_LT(int8_t(out.constScanline(1)[1]), 0);
    EXPECT_GT(int8_t(out.constScanline(1)[4]), 0);
}

} // namespace
