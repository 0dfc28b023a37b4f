// Image view: opacity, blend and visibility changes on a large canvas shown reduced are drawn
// from reduced layer copies first, then exactly once the changes pause.
#include "imaging/document/version.h"
#include "imaging/layers/layerops.h"
#include "imaging/render/compositor.h"
#include "testutil.h"
#include "widgets/imageview/imageview.h"
#include "recordingcomposite.h"

#include <QApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace kv;
using kv::widgets::ImageView;

namespace {

constexpr int kW = 2400, kH = 1800; // above the size from which the view draws reduced

// Smooth colour ramps (a reduced copy stays close to them) with alpha when asked.
imaging::Bitmap ramp(int w, int h, int seed, bool withAlpha) {
    imaging::Bitmap b(w, h, imaging::PixelFormat::ie24RGB, imaging::Init::Uninitialized);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < w; ++x) {
            p[3 * x] = uint8_t((x * (seed + 1)) / 16 + y / 32);
            p[3 * x + 1] = uint8_t((y * (seed + 2)) / 24);
            p[3 * x + 2] = uint8_t((x + y) / (12 + seed));
        }
    }
    if (withAlpha) {
        imaging::Bitmap a(w, h, imaging::PixelFormat::ie8g, imaging::Init::Uninitialized);
        for (int y = 0; y < h; ++y) {
            uint8_t* q = a.scanline(y);
            for (int x = 0; x < w; ++x) q[x] = uint8_t(64 + (x / 20 + y / 30) % 192);
        }
        b.setAlpha(a);
        b.updateAlphaFull();
    }
    return b;
}

imaging::Image layeredImage() {
    imaging::Image img(kW, kH);
    img.layers.background()->setBitmap(ramp(kW, kH, 0, false));
    auto sticker = std::make_unique<imaging::ImageLayer>(ramp(900, 700, 3, true));
    sticker->posX = 500;
    sticker->posY = 400;
    img.layers.add(std::move(sticker));
    img.layers.add(std::make_unique<imaging::ImageLayer>(ramp(kW, kH, 5, true)));
    img.layers.layer(2).opacity = 0.6;
    return img;
}

struct Shown {
    ImageView view;
    explicit Shown(imaging::Version* version) {
        view.resize(460, 360);
        view.setZoomFilter(imaging::rfBilinear);
        view.setDelayZoomFilter(false);
        view.setVersion(version);
        view.show();
        QApplication::processEvents();
        view.fit();
    }
    QImage grab() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// The picture a view drawing the same state from scratch shows.
QImage drawnAfresh(const imaging::Image& img) {
    imaging::Version copy(img);
    Shown fresh(&copy);
    return fresh.grab();
}

double meanAbsDifference(const QImage& a, const QImage& b) {
    return kv::test::meanDifference(imaging::Bitmap::fromQImage(a), imaging::Bitmap::fromQImage(b));
}

bool waitForExactComposite(const ImageView& view) {
    QElapsedTimer t;
    t.start();
    while (view.exactCompositePending() && t.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !view.exactCompositePending();
}

} // namespace

TEST(ImageViewLooks, OpacityAndBlendChangesDrawReducedThenExactlyOnce) {
    imaging::Version version(layeredImage());
    Shown shown(&version);
    std::vector<QRect> areas;
    shown.view.setCompositeFunction(kv::test::recordingComposite(areas));
    shown.grab();                  // first drawn from a reduced composite,
    QApplication::processEvents(); // then the full one follows
    const QImage before = shown.grab();
    ASSERT_LT(shown.view.zoom(), 50.0);
    imaging::LayerStack& stack = version.image().layers;

    // A drag over the opacity of the full-canvas layer, then a blend change of the small one.
    areas.clear();
    stack.selectOnly(2);
    for (double opacity : {0.5, 0.4, 0.3}) {
        version.notifyPixels(imaging::setOpacityOfSelected(stack, opacity));
        shown.grab();
        QApplication::processEvents(); // a drag's events come between the changes
    }
    stack.selectOnly(1);
    version.notifyPixels(imaging::setOperationOfSelected(stack, imaging::ielScreen));
    const QImage during = shown.grab();
    EXPECT_TRUE(shown.view.exactCompositePending());
    // Nothing composited at full size yet: every area is within the canvas reduced 4 times.
    for (const QRect& a : areas) EXPECT_LE(qint64(a.width()) * a.height(), qint64(kW / 4 + 1) * (kH / 4 + 1)) << a.width();
    // Each layer was resampled once, not once per change.
    EXPECT_EQ(shown.view.reducedLayers().reductions(), 3);

    const QImage exact = drawnAfresh(version.image());
    ASSERT_EQ(during.size(), exact.size());
    EXPECT_GT(meanAbsDifference(before, exact), 10.0); // the changes show at once, closely
    EXPECT_LT(meanAbsDifference(during, exact), 2.0);

    // After the pause one exact composite of the changed areas, and the picture is today's.
    areas.clear();
    ASSERT_TRUE(waitForExactComposite(shown.view));
    qint64 full = 0;
    for (const QRect& a : areas) full += qint64(a.width()) * a.height();
    EXPECT_EQ(full, qint64(kW) * kH); // the full-canvas layer's area, composited once
    EXPECT_EQ(shown.grab(), exact);
}

TEST(ImageViewLooks, PixelChangesDropTheReducedCopiesOfTheLayersUnderThem) {
    imaging::Version version(layeredImage());
    Shown shown(&version);
    shown.grab();
    imaging::LayerStack& stack = version.image().layers;
    stack.selectOnly(2);
    version.notifyPixels(imaging::setOpacityOfSelected(stack, 0.9));
    shown.grab();
    const int made = shown.view.reducedLayers().reductions();
    EXPECT_EQ(made, 3);

    // Paint on the background in place beside the small layer and report the area: not a change
    // of looks, so the picture is composited exactly at once, and the copies of the layers
    // under that area (not the small one) are made again next time.
    auto& background = stack.background()->bitmap;
    for (int y = 1500; y < 1600; ++y)
        for (int x = 2000; x < 2200; ++x) background.setPixel(x, y, qRgb(255, 0, 0));
    version.notifyPixels(QRect(2000, 1500, 200, 100));
    EXPECT_FALSE(shown.view.exactCompositePending());
    EXPECT_EQ(shown.grab(), drawnAfresh(version.image()));

    version.notifyPixels(imaging::setOpacityOfSelected(stack, 0.7));
    const QImage during = shown.grab();
    EXPECT_EQ(shown.view.reducedLayers().reductions(), made + 2);
    EXPECT_LT(meanAbsDifference(during, drawnAfresh(version.image())), 2.0);
    ASSERT_TRUE(waitForExactComposite(shown.view));
    EXPECT_EQ(shown.grab(), drawnAfresh(version.image()));
}

TEST(ImageViewLooks, OnlyLookChangesAreToldApartFromOtherChanges) {
    struct Case {
        const char* what;
        std::function<void(imaging::LayerStack&)> change;
        bool lookOnly;
        int changedLayer; // the one layer whose looks changed, else -1
    };
    const std::vector<Case> cases = {
        {"opacity", [](imaging::LayerStack& s) { s.layer(1).opacity = 0.25; }, true, 1},
        {"operation", [](imaging::LayerStack& s) { s.layer(2).operation = imaging::ielMul; }, true, 2},
        {"visibility", [](imaging::LayerStack& s) { s.layer(1).visible = false; }, true, 1},
        {"two layers' looks", [](imaging::LayerStack& s) { s.layer(1).opacity = 0.5; s.layer(2).visible = false; }, true, -1},
        {"nothing", [](imaging::LayerStack&) {}, false, -1},
        {"moved", [](imaging::LayerStack& s) { s.layer(1).posX += 1; }, false, -1},
        {"new pixels", [](imaging::LayerStack& s) { s.layerAs<imaging::ImageLayer>(1)->bitmap = ramp(900, 700, 1, true); }, false, -1},
        {"layer added", [](imaging::LayerStack& s) { s.add(std::make_unique<imaging::ImageLayer>(ramp(10, 10, 1, false))); }, false, -1},
        {"opacity and moved", [](imaging::LayerStack& s) { s.layer(1).opacity = 0.5; s.layer(1).posY = 3; }, false, -1},
    };
    for (const Case& c : cases) {
        imaging::LayerStack stack = layeredImage().layers;
        widgets::LayerLooks looks;
        looks.update(stack);
        c.change(stack);
        EXPECT_EQ(looks.update(stack), c.lookOnly) << c.what;
        EXPECT_EQ(looks.changedLayer(), c.changedLayer) << c.what;
        EXPECT_FALSE(looks.update(stack)) << c.what << ": nothing changed since";
    }
}
