// Blending single layers onto a kept composite gives the compositor's pixels.
#include "imaging/render/compositor.h"
#include "imaging/render/layerblend.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::noise;

// A partly transparent backdrop, an inner layer, a cropped layer that runs off the canvas and a
// hidden layer are blended one at a time onto a transparent image. The result must equal
// compositeInto exactly, for each operation.
TEST(LayerBlend, LayersBlendedOneByOneEqualTheComposite) {
    const TIERenderOperation ops[] = {ielNormal, ielMul,    ielScreen,     ielOverlay, ielMIN,
                                      ielHue,    ielDiv,    ielStereoEven, ielColor,   ielLuminosity};
    for (TIERenderOperation op : ops) {
        LayerStack stack;
        stack.add(std::make_unique<ImageLayer>(noise(61, 37, 1, true))); // a partly transparent backdrop
        auto inside = std::make_unique<ImageLayer>(noise(30, 20, 2, true));
        inside->posX = 9;
        inside->posY = 5;
        stack.add(std::move(inside));
        auto overEdge = std::make_unique<ImageLayer>(noise(40, 30, 3, false));
        overEdge->posX = 35;
        overEdge->posY = 20;
        overEdge->cropped = true;
        stack.add(std::move(overEdge));
        auto hidden = std::make_unique<ImageLayer>(noise(61, 37, 4, false));
        hidden->visible = false;
        stack.add(std::move(hidden));
        // Only layers 1 and 2 get the operation, with opacities 0.6 and 0.9. The backdrop keeps
        // its own operation and opacity.
        for (int i = 1; i < 3; ++i) {
            stack.layer(i).operation = op;
            stack.layer(i).opacity = 0.3 + 0.3 * i;
        }
        const QRect area(3, 2, 55, 33); // not the whole canvas: rows and columns are offset
        CompositeOptions opt;
        opt.area = area;
        QImage expected;
        compositeInto(expected, stack, opt);

        QImage built(area.size(), QImage::Format_ARGB32_Premultiplied);
        built.fill(0);
        // Every layer, the hidden one included, must be accepted, and layers are blended in stack
        // order.
        for (int i = 0; i < stack.count(); ++i) ASSERT_TRUE(blendLayerOnto(built, area, stack, i)) << i;
        EXPECT_EQ(built, expected) << "operation " << int(op);
    }
}

// A layer is refused if it is rotated, placed at a fractional position or has a soft shadow, and a
// refusal leaves the destination untouched.
TEST(LayerBlend, LayersThatAreNotPlainImagesAreRefused) {
    LayerStack stack;
    stack.add(std::make_unique<ImageLayer>(noise(20, 20, 1, false)));
    stack.add(std::make_unique<ImageLayer>(noise(10, 10, 2, false)));
    QImage dst(20, 20, QImage::Format_ARGB32_Premultiplied);
    dst.fill(0);
    const QImage before = dst;
    stack.layer(1).rotate = 30;
    EXPECT_FALSE(blendLayerOnto(dst, QRect(0, 0, 20, 20), stack, 1));
    stack.layer(1).rotate = 0;
    stack.layer(1).posX = 0.5;
    EXPECT_FALSE(blendLayerOnto(dst, QRect(0, 0, 20, 20), stack, 1));
    stack.layer(1).posX = 0;
    stack.layer(1).softShadow.enabled = true;
    EXPECT_FALSE(blendLayerOnto(dst, QRect(0, 0, 20, 20), stack, 1));
    EXPECT_EQ(dst, before); // nothing drawn by a refusal
}

// The result is top + dst * (255 - top alpha) / 255 per channel, rounded to nearest: 129.9 becomes
// 130 and 191.7 becomes 192.
TEST(LayerBlend, SourceOverOfPremultipliedPlanes) {
    QImage dst(3, 1, QImage::Format_ARGB32_Premultiplied), top(3, 1, QImage::Format_ARGB32_Premultiplied);
    auto* d = reinterpret_cast<QRgb*>(dst.scanLine(0));
    auto* t = reinterpret_cast<QRgb*>(top.scanLine(0));
    // Premultiplied values written as they are stored.
    d[0] = qRgba(200, 100, 50, 255), t[0] = qRgba(0, 0, 0, 0);     // nothing over: kept
    d[1] = qRgba(60, 40, 20, 128), t[1] = qRgba(100, 0, 50, 128);  // half over half
    d[2] = qRgba(10, 20, 30, 255), t[2] = qRgba(1, 2, 3, 255);     // opaque: replaced
    drawOverPremultiplied(dst, top);
    const auto* out = reinterpret_cast<const QRgb*>(dst.constScanLine(0));
    EXPECT_EQ(out[0], qRgba(200, 100, 50, 255));
    // 100 + 60 * 127 / 255 = 129.9, 0 + 40 * 127 / 255 = 19.9, 50 + 20 * 127 / 255 = 60.0, 128 + 128 * 127 / 255 = 191.7
    EXPECT_EQ(out[1], qRgba(130, 20, 60, 192));
    EXPECT_EQ(out[2], qRgba(1, 2, 3, 255));
}
