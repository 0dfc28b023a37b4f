// A changing layer drawn between the kept composites of the layers under and over it gives the
// composite of all the reduced layers, and the kept composites follow every other change.
#include "imaging/render/compositor.h"
#include "testutil.h"
#include "widgets/imageview/compositecache.h"

#include <gtest/gtest.h>

using namespace kv;
using namespace kv::imaging;
using kv::test::noise;
using kv::widgets::CompositeCache;

namespace {

constexpr int kW = 96, kH = 64, kChanging = 3;

void addLayer(LayerStack& s, Bitmap b, int x, int y, TIERenderOperation op, double opacity) {
    auto l = std::make_unique<ImageLayer>(std::move(b));
    l->posX = x;
    l->posY = y;
    l->operation = op;
    l->opacity = opacity;
    s.add(std::move(l));
}

// Background, two layers under the changing one, two over it (the last a small one).
LayerStack stackWith(TIERenderOperation under, TIERenderOperation over1, TIERenderOperation over2) {
    LayerStack s;
    s.add(std::make_unique<ImageLayer>(noise(kW, kH, 1, false)));
    addLayer(s, noise(kW, kH, 2, true), 0, 0, under, 0.7);
    addLayer(s, noise(40, 30, 3, true), 20, 10, ielNormal, 0.9);
    addLayer(s, noise(kW, kH, 4, true), 0, 0, ielNormal, 0.5);
    addLayer(s, noise(kW, kH, 5, true), 0, 0, over1, 0.6);
    addLayer(s, noise(30, 24, 6, true), 50, 30, over2, 0.8);
    return s;
}

int maxChannelDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width() * 4; ++x)
            worst = std::max(worst, std::abs(int(a.constScanLine(y)[x]) - int(b.constScanLine(y)[x])));
    return worst;
}

// The composite of every reduced layer, made by a cache that keeps nothing between calls.
QImage allReducedLayers(const LayerStack& s, const QRect& area) {
    CompositeCache fresh;
    QImage out;
    QRect at;
    EXPECT_TRUE(fresh.compositeReduced(s, 1, area, out, &at));
    return out;
}

QImage viaPlanes(CompositeCache& cache, const LayerStack& s, const QRect& area) {
    QImage out;
    QRect at;
    EXPECT_TRUE(cache.compositeReduced(s, 1, area, out, &at, kChanging));
    return out;
}

} // namespace

TEST(LookPlanes, KeptPlanesGiveTheCompositeOfAllReducedLayers) {
    struct Case {
        TIERenderOperation under, over1, over2;
        int tolerance; // 0 where every layer over the changing one is blended in turn
    };
    const Case cases[] = {
        {ielNormal, ielNormal, ielNormal, 2},     // both over it combined ahead
        {ielMul, ielNormal, ielNormal, 2},        // another operation under it changes nothing
        {ielOverlay, ielScreen, ielNormal, 2},    // one blended in turn, the small one combined
        {ielNormal, ielNormal, ielMIN, 0},        // the top one depends on the backdrop: all in turn
        {ielHue, ielLuminosity, ielDiv, 0},
        {ielStereoEven, ielNormal, ielStereoOdd, 0},
    };
    const QRect canvas(0, 0, kW, kH), part(30, 18, 50, 40);
    for (const Case& c : cases) {
        LayerStack s = stackWith(c.under, c.over1, c.over2);
        CompositeCache cache;
        // A drag over the changing layer's opacity, then operations, some needing the backdrop.
        const std::vector<std::function<void(Layer&)>> changes = {
            [](Layer& l) { l.opacity = 0.2; },          [](Layer& l) { l.operation = ielScreen; },
            [](Layer& l) { l.operation = ielColor; },   [](Layer& l) { l.opacity = 1.0; },
            [](Layer& l) { l.visible = false; },        [](Layer& l) { l.visible = true; l.operation = ielNormal; },
        };
        for (size_t k = 0; k < changes.size(); ++k) {
            changes[k](s.layer(kChanging));
            const QRect area = k % 2 ? part : canvas; // within the area the planes were made for
            const QImage expected = allReducedLayers(s, area);
            const QImage got = viaPlanes(cache, s, area);
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_LE(maxChannelDifference(got, expected), c.tolerance)
                << "under " << int(c.under) << " over " << int(c.over1) << "/" << int(c.over2) << " change " << k;
        }
        EXPECT_EQ(cache.lookPlanes().builds(), 1) << "made once for the drag";
    }
}

TEST(LookPlanes, ChangesOfOtherLayersMakeThePlanesAgain) {
    LayerStack s = stackWith(ielMul, ielNormal, ielNormal);
    CompositeCache cache;
    const QRect canvas(0, 0, kW, kH);
    viaPlanes(cache, s, canvas);
    ASSERT_EQ(cache.lookPlanes().builds(), 1);
    const std::vector<std::pair<const char*, std::function<void(LayerStack&)>>> changes = {
        {"opacity under", [](LayerStack& st) { st.layer(1).opacity = 0.3; }},
        {"operation over", [](LayerStack& st) { st.layer(4).operation = ielMul; }},
        {"hidden over", [](LayerStack& st) { st.layer(5).visible = false; }},
        {"moved under", [](LayerStack& st) { st.layer(2).posX = 30; }},
        {"new pixels over", [](LayerStack& st) { st.layerAs<ImageLayer>(4)->bitmap = noise(kW, kH, 9, true); }},
    };
    int builds = 1;
    for (const auto& [what, change] : changes) {
        change(s);
        const QImage expected = allReducedLayers(s, canvas);
        EXPECT_LE(maxChannelDifference(viaPlanes(cache, s, canvas), expected), 2) << what;
        EXPECT_EQ(cache.lookPlanes().builds(), ++builds) << what;
    }

    // Pixels written in place under the changing layer, the area reported: the kept composite of
    // the layers under it would still show the old ones.
    Bitmap& background = s.layerAs<ImageLayer>(0)->bitmap;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) background.setPixel(x, y, qRgb(255, 255, 255));
    cache.dropReduced(s, QRect(0, 0, 30, 20));
    s.layer(kChanging).opacity = 0.1; // little of the changing layer over the white
    const QImage expected = allReducedLayers(s, canvas);
    const QImage got = viaPlanes(cache, s, canvas);
    EXPECT_LE(maxChannelDifference(got, expected), 2);
    EXPECT_EQ(cache.lookPlanes().builds(), builds + 1);
}
