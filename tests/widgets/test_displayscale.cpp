// Display resampling: every filter ordinal, the halved pyramid and the composite cache.
#include "widgets/imageview/compositecache.h"
#include "widgets/imageview/displayscale.h"

#include <QPainter>
#include <gtest/gtest.h>

using namespace kv;
using namespace kv::widgets;

namespace {

QImage premul(int w, int h, QRgb c) {
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(qPremultiply(c));
    return img;
}

int maxDifference(const QImage& img, QRgb c) {
    int worst = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(p) - qRed(c)), std::abs(qGreen(p) - qGreen(c)),
                              std::abs(qBlue(p) - qBlue(c)), std::abs(qAlpha(p) - qAlpha(c))});
        }
    return worst;
}

} // namespace

TEST(DisplayScale, EveryFilterKeepsAFlatColourFlatAtAnyScale) {
    const QRgb colour = qRgba(90, 160, 30, 200);
    const QImage src = premul(97, 61, colour);
    for (int f = 0; f < imaging::kResampleFilterCount; ++f)
        for (double scale : {0.13, 0.5, 0.77, 1.0, 2.5, 9.0}) {
            const ScreenMapping m{-3.25, 4.5, scale};
            const QRect r(0, 5, int(97 * scale) - 4, int(61 * scale) - 2);
            QImage out;
            scaleForDisplay({&src, 1.0}, m, r, out, imaging::TResampleFilter(f));
            ASSERT_EQ(out.size(), r.size());
            // Weights that do not sum to one, or edges read past the image, show up here.
            EXPECT_LE(maxDifference(out.convertToFormat(QImage::Format_ARGB32), colour), 1)
                << "filter " << f << " scale " << scale;
        }
}

TEST(DisplayScale, ShrinkingAveragesInsteadOfSkipping) {
    // One-pixel black and white columns: sampling every other pixel would show one of them.
    QImage src(64, 16, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) src.setPixel(x, y, x % 2 ? 0xffffffff : 0xff000000);
    for (auto f : {imaging::rfTriangle, imaging::rfLanczos3, imaging::rfMitchell, imaging::rfWICFant, imaging::rfBicubic}) {
        QImage out;
        scaleForDisplay({&src, 1.0}, {0, 0, 0.25}, QRect(1, 1, 14, 2), out, f);
        for (int x = 0; x < out.width(); ++x) EXPECT_NEAR(qRed(out.pixel(x, 0)), 128, 8) << "filter " << int(f);
    }
    QImage nearest;
    scaleForDisplay({&src, 1.0}, {0, 0, 0.25}, QRect(1, 1, 14, 2), nearest, imaging::rfNone);
    EXPECT_TRUE(qRed(nearest.pixel(3, 0)) == 0 || qRed(nearest.pixel(3, 0)) == 255);
}

TEST(DisplayScale, ProjectionFiltersKeepThinLines) {
    QImage white = premul(80, 80, qRgb(255, 255, 255));
    QImage black = premul(80, 80, qRgb(0, 0, 0));
    for (int y = 0; y < 80; ++y) {
        white.setPixel(41, y, 0xff000000);
        black.setPixel(41, y, 0xffffffff);
    }
    QImage bw, wb, box;
    const ScreenMapping m{0, 0, 0.125};
    scaleForDisplay({&white, 1.0}, m, QRect(0, 0, 10, 10), bw, imaging::rfProjectBW);
    scaleForDisplay({&black, 1.0}, m, QRect(0, 0, 10, 10), wb, imaging::rfProjectWB);
    scaleForDisplay({&white, 1.0}, m, QRect(0, 0, 10, 10), box, imaging::rfWICFant);
    EXPECT_EQ(qRed(bw.pixel(5, 4)), 0);      // column 41 lies in output column 5
    EXPECT_EQ(qRed(bw.pixel(4, 4)), 255);
    EXPECT_EQ(qRed(wb.pixel(5, 4)), 255);
    EXPECT_EQ(qRed(wb.pixel(6, 4)), 0);
    EXPECT_GT(qRed(box.pixel(5, 4)), 200);   // averaging washes the line out
}

TEST(DisplayScale, FastDrawsMatchTheMappingConvention) {
    QImage src(8, 8, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) src.setPixel(x, y, qRgb(x * 30, y * 30, 0));
    // Zoom 400 % with the canvas at (3, -2): screen pixel X shows canvas floor((X + 0.5 - 3) / 4).
    QImage out;
    scaleForDisplayFast({&src, 1.0}, {3, -2, 4}, QRect(0, 0, 30, 30), out, false);
    for (int X : {0, 2, 3, 6, 7, 29})
        for (int Y : {0, 1, 2, 13, 29}) {
            const int cx = std::clamp(int(std::floor((X + 0.5 - 3) / 4)), 0, 7);
            const int cy = std::clamp(int(std::floor((Y + 0.5 + 2) / 4)), 0, 7);
            EXPECT_EQ(out.pixel(X, Y), src.pixel(cx, cy)) << X << "," << Y;
        }
    // Bilinear at a pixel centre that falls on a canvas pixel centre gives that pixel exactly.
    QImage smooth;
    scaleForDisplayFast({&src, 1.0}, {0, 0, 1}, QRect(2, 3, 4, 4), smooth, true);
    EXPECT_EQ(smooth.pixel(1, 1), src.pixel(3, 4));
}

TEST(DisplayScale, HalvingAveragesBlocksAndHandlesOddEdges) {
    QImage src(5, 3, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) src.setPixel(x, y, qRgb(x * 40, y * 100, 0));
    QImage half(3, 2, QImage::Format_ARGB32_Premultiplied);
    half.fill(0);
    downsampleHalf(src, half, src.rect());
    EXPECT_EQ(half.pixel(0, 0), qRgb(20, 50, 0));
    EXPECT_EQ(half.pixel(2, 0), qRgb(160, 50, 0)); // last column pairs with itself
    EXPECT_EQ(half.pixel(1, 1), qRgb(100, 200, 0)); // last row pairs with itself
}

TEST(CompositeCache, LevelsFollowPartialUpdates) {
    imaging::LayerStack stack;
    stack.addImageLayer(64, 64);
    stack.background()->bitmap.fill(qRgb(255, 255, 255));
    CompositeCache cache;
    ASSERT_TRUE(cache.refresh(stack));
    EXPECT_TRUE(cache.opaque());
    EXPECT_EQ(cache.level(2).size(), QSize(16, 16));
    EXPECT_EQ(cache.level(2).pixel(5, 5), 0xffffffff);

    // A 4x4 black block at (20, 20) becomes one black pixel at (5, 5) two levels down.
    for (int y = 20; y < 24; ++y)
        for (int x = 20; x < 24; ++x) stack.background()->bitmap.setPixel(x, y, qRgb(0, 0, 0));
    const quint64 gen = cache.generation();
    cache.invalidate(QRect(20, 20, 4, 4));
    ASSERT_TRUE(cache.refresh(stack));
    EXPECT_GT(cache.generation(), gen);
    EXPECT_EQ(cache.level(2).pixel(5, 5), 0xff000000);
    EXPECT_EQ(cache.level(2).pixel(4, 5), 0xffffffff);
    EXPECT_FALSE(cache.refresh(stack)) << "nothing dirty, nothing to do";

    // Transparency anywhere clears the opaque flag, and fixing it sets it again.
    stack.background()->bitmap.alpha().setPixel(3, 3, qRgb(0, 0, 0));
    cache.invalidate(QRect(3, 3, 1, 1));
    cache.refresh(stack);
    EXPECT_FALSE(cache.opaque());
    stack.background()->bitmap.alpha().setPixel(3, 3, qRgb(255, 255, 255));
    cache.invalidate(QRect(0, 0, 8, 8));
    cache.refresh(stack);
    EXPECT_TRUE(cache.opaque());
}
