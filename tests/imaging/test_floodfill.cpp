// The flood fill (fill tool and magic wand) against OpenCV's floodFill with the same tolerance,
// 4-connected with a fixed range, on generated images whose regions cross the fill's internal
// 256-pixel pieces in both directions.
#include "imaging/image.h"
#include "imaging/paint/fill.h"
#include "imaging/selection/selection.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <cstring>
#include <random>

using namespace kv::imaging;

namespace {

// Noise of a few levels per channel: tolerance 0 and 10 make ragged, perforated regions.
Bitmap noisy(int w, int h, uint32_t seed, PixelFormat f) {
    if (f != PixelFormat::ie24RGB && f != PixelFormat::ie32RGB) return noisy(w, h, seed, PixelFormat::ie24RGB).convertedTo(f);
    Bitmap b(w, h, f);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> d(0, 3);
    const int bpp = f == PixelFormat::ie32RGB ? 4 : 3;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.scanline(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < bpp; ++c) row[x * bpp + c] = uint8_t(c == 3 ? rng() : 100 + 6 * d(rng) + (x / 97) % 2);
    }
    return b;
}

// A corridor of one colour that snakes right, down, left, down, ... over walls of another, so
// the fill must run leftwards and rightwards across long stretches of the row.
Bitmap serpent(int w, int h, PixelFormat f) {
    Bitmap b(w, h, f);
    b.fill(qRgb(200, 30, 30));
    for (int y = 0; y < h; y += 4) {
        for (int x = 1; x < w - 1; ++x) b.setPixel(x, y + 1, qRgb(20, 200, 20));
        const int gapX = (y / 4) % 2 ? 1 : w - 2;
        if (y + 5 < h) { // a turn down to the next corridor
            b.setPixel(gapX, y + 2, qRgb(25, 205, 15));
            b.setPixel(gapX, y + 3, qRgb(20, 200, 20));
            b.setPixel(gapX, y + 4, qRgb(20, 200, 20));
        }
    }
    return b;
}

cv::Mat referenceMask(const Bitmap& b, QPoint seed, int tolerance, cv::Rect* rect) {
    Bitmap rgb = b.format() == PixelFormat::ie24RGB ? b : b.convertedTo(PixelFormat::ie24RGB);
    cv::Mat mask = cv::Mat::zeros(b.height() + 2, b.width() + 2, CV_8U);
    const cv::Scalar tol = cv::Scalar::all(tolerance);
    cv::floodFill(rgb.constMat(), mask, cv::Point(seed.x(), seed.y()), cv::Scalar(), rect, tol, tol,
                  4 | cv::FLOODFILL_FIXED_RANGE | cv::FLOODFILL_MASK_ONLY | (255 << 8));
    return mask(cv::Rect(1, 1, b.width(), b.height())).clone();
}

int differences(const cv::Mat& a, const cv::Mat& b) { return cv::countNonZero(a != b); }

QRect qrect(const cv::Rect& r) { return QRect(r.x, r.y, r.width, r.height); }

struct Case {
    const char* image;
    PixelFormat format;
    int tolerance;
    QPoint seed;
};

Bitmap imageFor(const Case& c) {
    if (std::string(c.image) == "serpent") return serpent(601, 40, c.format);
    return noisy(613, 45, 7, c.format);
}

const Case kCases[] = {
    {"noise", PixelFormat::ie24RGB, 0, {0, 0}},        {"noise", PixelFormat::ie24RGB, 10, {612, 44}},
    {"noise", PixelFormat::ie24RGB, 10, {300, 0}},     {"noise", PixelFormat::ie24RGB, 255, {0, 44}},
    {"noise", PixelFormat::ie32RGB, 0, {612, 0}},      {"noise", PixelFormat::ie32RGB, 10, {257, 22}},
    {"noise", PixelFormat::ie32RGB, 255, {306, 44}},   {"noise", PixelFormat::ie8g, 10, {0, 20}},
    {"serpent", PixelFormat::ie24RGB, 0, {1, 1}},      {"serpent", PixelFormat::ie24RGB, 10, {599, 33}},
    {"serpent", PixelFormat::ie32RGB, 10, {300, 17}},  {"serpent", PixelFormat::ie32RGB, 255, {0, 0}},
    {"serpent", PixelFormat::ie24RGB, 10, {0, 36}},
};

} // namespace

TEST(FloodFill, RegionAndMagicWandMatchOpenCvFloodFill) {
    for (const Case& c : kCases) {
        const Bitmap b = imageFor(c);
        cv::Rect rect;
        const cv::Mat want = referenceMask(b, c.seed, c.tolerance, &rect);
        const std::string what = std::string(c.image) + " format " + std::to_string(int(c.format)) + " tolerance " +
                                 std::to_string(c.tolerance) + " seed " + std::to_string(c.seed.x()) + "," +
                                 std::to_string(c.seed.y());
        QRect bounds;
        const Bitmap got = floodRegion(b, c.seed, c.tolerance, &bounds);
        EXPECT_EQ(differences(got.constMat(), want), 0) << what;
        EXPECT_EQ(bounds, qrect(rect)) << what;
        Selection s;
        s.magicWand(b, c.seed, c.tolerance, true);
        EXPECT_EQ(differences(s.mask().constMat(), want), 0) << "wand, " << what;
        EXPECT_EQ(s.bounds(), qrect(rect)) << "wand, " << what;
    }
}

TEST(FloodFill, SerpentRegionIsTheWholeCorridor) {
    // The corridor is found across every turn: the reference agrees, and so does a count.
    const Bitmap b = serpent(601, 40, PixelFormat::ie24RGB);
    const Bitmap m = floodRegion(b, {1, 1}, 10);
    int count = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) count += m.constScanline(y)[x] == 255;
    EXPECT_EQ(count, 10 * 599 + 9 * 3); // ten corridor rows, nine three-pixel turns
    EXPECT_EQ(m.constScanline(36)[5], 0);
}

TEST(FloodFill, FillLayerPaintsExactlyTheRegion) {
    // Without a selection the colour is laid while the region is found; it must neither leak
    // into pixels the new colour happens to match nor miss any.
    for (const PixelFormat f : {PixelFormat::ie24RGB, PixelFormat::ie32RGB}) {
        for (const bool withAlpha : {false, true}) {
            Image img(613, 45);
            Bitmap& layer = img.layers.background()->bitmap;
            layer = noisy(613, 45, 3, f);
            if (withAlpha)
                for (int y = 0; y < layer.height(); ++y) std::memset(layer.alpha().scanline(y), 90, size_t(layer.width()));
            const Bitmap before = layer.copy(layer.rect());
            const cv::Mat want = referenceMask(before, {300, 20}, 10, nullptr);
            FillSettings fs;
            fs.color = qRgb(112, 106, 100); // inside the tolerance of most pixels
            fs.tolerance = 10;
            fillLayer(img, 0, QPointF(300.5, 20.5), fs);
            int wrong = 0;
            for (int y = 0; y < layer.height(); ++y)
                for (int x = 0; x < layer.width(); ++x) {
                    const bool in = want.at<uint8_t>(y, x) != 0;
                    const QRgb expect = in ? fs.color : before.pixel(x, y);
                    wrong += (layer.pixel(x, y) & 0xFFFFFF) != (expect & 0xFFFFFF);
                    if (withAlpha) wrong += qAlpha(layer.pixel(x, y)) != (in ? 255 : 90);
                }
            EXPECT_EQ(wrong, 0) << int(f) << " alpha " << withAlpha;
        }
    }
}

TEST(FloodFill, AlphaFillSetsOnlyTheRegionsAlpha) {
    Image img(300, 20);
    Bitmap& layer = img.layers.background()->bitmap;
    layer = noisy(300, 20, 5, PixelFormat::ie24RGB);
    const Bitmap before = layer.copy(layer.rect());
    const cv::Mat want = referenceMask(before, {10, 10}, 10, nullptr);
    FillSettings fs;
    fs.alphaFill = true;
    fs.alpha = 40;
    fs.tolerance = 10;
    fillLayer(img, 0, QPointF(10, 10), fs);
    int wrong = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 300; ++x) {
            wrong += qAlpha(layer.pixel(x, y)) != (want.at<uint8_t>(y, x) ? 40 : 255);
            wrong += (layer.pixel(x, y) & 0xFFFFFF) != (before.pixel(x, y) & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(FloodFill, MagicWandAgainKeepsCopiesOfTheEarlierSelection) {
    // The wand writes over the selection's own mask when no one shares it; a copy taken before
    // (as an undo entry keeps one) must still hold the earlier region.
    const Bitmap b = serpent(601, 40, PixelFormat::ie24RGB);
    Selection s;
    s.magicWand(b, {1, 1}, 10, true);
    const Selection earlier = s;
    s.magicWand(b, {0, 0}, 10, true); // the walls
    EXPECT_EQ(earlier.mask().constScanline(1)[300], 255);
    EXPECT_EQ(earlier.mask().constScanline(0)[300], 0);
    EXPECT_EQ(s.mask().constScanline(1)[300], 0);
    EXPECT_EQ(s.mask().constScanline(0)[300], 255);
    // Unshared now: the next click reuses the mask and must clear what the walls left.
    s.magicWand(b, {599, 33}, 10, true);
    EXPECT_EQ(differences(s.mask().constMat(), referenceMask(b, {599, 33}, 10, nullptr)), 0);
    EXPECT_EQ(s.bounds(), QRect(1, 1, 599, 37)); // the whole corridor
}

TEST(FloodFill, FillLayerStaysInsideTheSelection) {
    Image img(601, 40);
    Bitmap& layer = img.layers.background()->bitmap;
    layer = serpent(601, 40, PixelFormat::ie24RGB);
    const Bitmap before = layer.copy(layer.rect());
    const cv::Mat want = referenceMask(before, {1, 1}, 10, nullptr);
    const QRect inside(100, 0, 120, 30);
    img.selection.selectRect(QSize(601, 40), inside);
    FillSettings fs;
    fs.color = qRgb(10, 220, 10);
    fs.tolerance = 10;
    fillLayer(img, 0, QPointF(1, 1), fs);
    int wrong = 0, painted = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 601; ++x) {
            const bool in = want.at<uint8_t>(y, x) && inside.contains(x, y);
            painted += in;
            wrong += (layer.pixel(x, y) & 0xFFFFFF) != ((in ? fs.color : before.pixel(x, y)) & 0xFFFFFF);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(painted, 100);
    EXPECT_LT(painted, cv::countNonZero(want)) << "the region must reach outside the selection";
}
