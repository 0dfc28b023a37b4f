// Reduced copies made ahead on another thread (the photo named at start): taken by the first
// reduction of those very pixels at that level, and by nothing else.
#include "quadrants.h"
#include "widgets/imageview/reducedlayers.h"

#include <gtest/gtest.h>
#include <thread>

using namespace kv::imaging;
using kv::widgets::ReducedLayers;

namespace {

LayerStack stackOf(const Bitmap& background) {
    LayerStack s;
    s.add(std::make_unique<ImageLayer>(background));
    return s;
}

Bitmap reducedBackground(const LayerStack& s, int level) {
    ReducedLayers reduced;
    LayerStack out;
    EXPECT_TRUE(reduced.reduce(s, level, out));
    return out.background()->bitmap;
}

Bitmap solid(int w, int h, QRgb c) {
    Bitmap b(w, h, PixelFormat::ie24RGB);
    b.fill(c);
    return b;
}

} // namespace

TEST(ReducedSeeds, OnlyTheSamePixelsAtTheSameLevelTakeASeedAndOnlyOnce) {
    const Bitmap photo = kv::test::quadrants(400, 300);
    const LayerStack s = stackOf(photo);
    const QImage plain = reducedBackground(s, 2).constQImage().copy();
    // A seed that differs from the real reduction shows which one was used.
    const Bitmap marker = solid(100, 75, qRgb(200, 10, 10));
    ReducedLayers::seed(photo, 2, marker);
    ReducedLayers::seed(photo, 1, solid(200, 150, qRgb(10, 200, 10)));

    // The same pixels in another buffer, and another level, reduce as usual.
    Bitmap copy = photo;
    copy.detach();
    EXPECT_EQ(reducedBackground(stackOf(copy), 2).constQImage(), plain);
    EXPECT_EQ(reducedBackground(s, 3).constQImage(), reducedBackground(stackOf(copy), 3).constQImage());
    // The seeded pixels at that level take the seed, once.
    EXPECT_TRUE(reducedBackground(s, 2).sharesPixelsWith(marker));
    EXPECT_EQ(reducedBackground(s, 2).constQImage(), plain);
    ReducedLayers::clearSeeds();
    EXPECT_NE(reducedBackground(s, 1).constQImage(), marker.constQImage());
}

TEST(ReducedSeeds, SeededLevelsAreTheReductionsTheViewMakes) {
    const Bitmap photo = kv::test::quadrants(333, 251, 40);
    const LayerStack s = stackOf(photo);
    Bitmap copy = photo;
    copy.detach();
    const LayerStack unseeded = stackOf(copy);
    ReducedLayers::seedLevels(photo, {1, 2});
    for (const int level : {1, 2}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(reducedBackground(s, level).constQImage(), reducedBackground(unseeded, level).constQImage());
    }
    ReducedLayers::clearSeeds();
    // Pixels with transparency are not seeded: their reduction has an alpha plane of its own.
    Bitmap withAlpha = kv::test::quadrants(64, 48);
    withAlpha.alpha();
    const Bitmap alphaMarker = solid(32, 24, qRgb(1, 2, 3));
    ReducedLayers::seed(withAlpha, 1, alphaMarker);
    EXPECT_FALSE(reducedBackground(stackOf(withAlpha), 1).sharesPixelsWith(alphaMarker));
    ReducedLayers::clearSeeds();
}

// Seeds are made on another thread while the window is built: a reduction asked for meanwhile
// gets the same pixels whether it waited for the seed or made its own, and nothing is left
// behind once cleared.
TEST(ReducedSeeds, AReductionWhileSeedsAreMadeGetsTheSamePixels) {
    const Bitmap photo = kv::test::quadrants(3000, 2000, 40);
    Bitmap copy = photo;
    copy.detach();
    const QImage expected2 = reducedBackground(stackOf(copy), 2).constQImage().copy();
    const QImage expected3 = reducedBackground(stackOf(copy), 3).constQImage().copy();
    const LayerStack s = stackOf(photo);
    std::thread maker([&] { ReducedLayers::seedLevels(photo, {2, 3}); });
    EXPECT_EQ(reducedBackground(s, 2).constQImage(), expected2);
    EXPECT_EQ(reducedBackground(s, 3).constQImage(), expected3);
    maker.join();
    ReducedLayers::clearSeeds();
    const Bitmap marker = solid(750, 500, qRgb(200, 10, 10));
    ReducedLayers::seed(photo, 2, marker);
    EXPECT_TRUE(reducedBackground(s, 2).sharesPixelsWith(marker));
    ReducedLayers::clearSeeds();
}
