// Compositing of whole stacks: masks, layer effects, geometry (rotation, flip, size, position).
#include "imaging/bitmap/allocator.h"
#include "imaging/limits.h"
#include "imaging/layers/layerstack.h"
#include "imaging/render/compositor.h"
#include "testutil.h"

#include <climits>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace kv::imaging;
using kv::test::imagesClose;
using kv::test::solid;

namespace {

// Opaque colours at the channel extremes, so reading one channel back tells which layer or effect
// reached a pixel.
constexpr QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kWhite = qRgb(255, 255, 255),
               kBlack = qRgb(0, 0, 0), kGreen = qRgb(0, 255, 0);

// Builds a stack whose only layer is a solid w x h image. The tests treat it as layer 0, the
// background, and read the flattened result at this size.
LayerStack canvasOf(int w, int h, QRgb c) {
    LayerStack s;
    s.add(std::make_unique<ImageLayer>(solid(w, h, c)));
    return s;
}

// The layer is moved into the stack, so the reference handed back is fetched through the index
// that add returns, not through the moved-from pointer.
Layer& addLayer(LayerStack& s, Bitmap b, double x, double y) {
    auto l = std::make_unique<ImageLayer>(std::move(b));
    l->posX = x;
    l->posY = y;
    return s.layer(s.add(std::move(l)));
}

// Takes an integer position and size for solid rectangles; the position is forwarded as doubles.
Layer& addSolid(LayerStack& s, int x, int y, int w, int h, QRgb c) { return addLayer(s, solid(w, h, c), x, y); }

// 8-bit grey mask bitmap: left half `left`, right half `right`.
Bitmap halves(int w, int h, int left, int right) {
    // Stores one byte per pixel. With w = 8, columns 0..3 take left and 4..7 take right. An odd
    // width gives its extra column to the right half because w / 2 rounds down.
    Bitmap b(w, h, PixelFormat::ie8g);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.scanline(y)[x] = uint8_t(x < w / 2 ? left : right);
    return b;
}

// Added last, so it sits directly above the layer it masks. Setting isMask and clearing visible is
// how every mask in these tests is set up.
Layer& addMask(LayerStack& s, Bitmap b, double x, double y, bool inverted) {
    Layer& m = addLayer(s, std::move(b), x, y);
    m.isMask = true;
    m.visible = false;
    m.maskInverted = inverted;
    return m;
}

// Flattens with the pixel pool's cache off, giving the peak of pixel memory it allocated.
Bitmap flattenMeasuringPeak(const LayerStack& s, size_t* peak) {
    // With a cache limit of 0, freed buffers are not kept for reuse, so the peak reflects memory
    // actually held during the flatten. The live bytes the stack already holds are subtracted so
    // only the composite's own allocations count. The limit is then set to 1 GiB.
    auto& pool = PixelAllocator::instance();
    pool.setCacheLimit(0);
    pool.resetPeak();
    const size_t before = pool.stats().liveBytes;
    Bitmap out = flatten(s);
    *peak = pool.stats().peakBytes - before;
    pool.setCacheLimit(size_t(1) << 30);
    return out;
}

} // namespace

// ---- masks --------------------------------------------------------------------------------------

TEST(Masks, LuminanceScalesTheLayerBelowAndInvertedUsesTheDarkness) {
    // One mask setup and the colours expected in each half of the result.
    struct Case {
        int left, right;
        bool inverted;
        QRgb expectLeft, expectRight;
    };
    // Red over blue with mask value 128: red keeps 128/255 of itself, giving red 128 and blue 255
    // - 128 = 127. Inverted, the weight becomes 127, so the two channels swap to 127 and 128.
    const Case cases[] = {
        {255, 0, false, kRed, kBlue},
        {255, 0, true, kBlue, kRed},
        {128, 128, false, qRgb(128, 0, 127), qRgb(128, 0, 127)}, // red at alpha 128 over blue
        {128, 128, true, qRgb(127, 0, 128), qRgb(127, 0, 128)},  // alpha 255 - 128
    };
    // Each case gets a fresh stack. Pixel (1, 2) lies in the mask's left half and (6, 2) in its
    // right half.
    for (const Case& c : cases) {
        LayerStack s = canvasOf(8, 4, kBlue);
        addSolid(s, 0, 0, 8, 4, kRed);
        addMask(s, halves(8, 4, c.left, c.right), 0, 0, c.inverted);
        const Bitmap out = flatten(s);
        // The streamed values name the failing case in the test output.
        EXPECT_EQ(out.pixel(1, 2), c.expectLeft) << c.left << " inverted " << c.inverted;
        EXPECT_EQ(out.pixel(6, 2), c.expectRight) << c.right << " inverted " << c.inverted;
    }
}

TEST(Masks, OutsideTheMaskBoxOrItsCoverageTheLayerIsHidden) {
    // Both polarities must agree: outside the mask's 4 x 2 box, and wherever its alpha is zero,
    // the red layer is hidden whichever way the mask is inverted.
    for (bool inverted : {false, true}) {
        LayerStack s = canvasOf(8, 6, kBlue);
        addSolid(s, 0, 0, 8, 6, kRed);
        // Opaque where the mask shows the layer, transparent on its right half.
        Bitmap m = solid(4, 2, inverted ? kBlack : kWhite);
        // Clears alpha in mask columns 2 and 3, which land on canvas columns 4 and 5 once the mask
        // is placed at (2, 1).
        for (int y = 0; y < 2; ++y) m.alpha().scanline(y)[2] = m.alpha().scanline(y)[3] = 0;
        addMask(s, m, 2, 1, inverted);
        const Bitmap out = flatten(s);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                // The mask box covers canvas x 2..5, y 1..2. Minus its transparent columns 4..5,
                // red remains only at x 2..3, y 1..2.
                const bool shown = y >= 1 && y <= 2 && x >= 2 && x <= 3;
                EXPECT_EQ(out.pixel(x, y), shown ? kRed : kBlue) << x << "," << y << " inverted " << inverted;
            }
    }
}

// The rectangle spans canvas 5..14 on both axes. Inverted black reveals red inside it, and outside
// the shape the layer stays hidden, as with bitmap masks.
TEST(Masks, AnInvertedBlackShapeShowsTheLayerInsideTheShapeOnly) {
    LayerStack s = canvasOf(20, 20, kBlue);
    addSolid(s, 0, 0, 20, 20, kRed);
    auto shape = std::make_unique<ShapeLayer>();
    shape->shape = iesRectangle;
    shape->fillColor = clBlack;
    shape->borderWidth = 0;
    shape->setRect(QRectF(5, 5, 10, 10));
    shape->isMask = true;
    shape->visible = false;
    shape->maskInverted = true;
    s.add(std::move(shape));
    const Bitmap out = flatten(s);
    EXPECT_EQ(out.pixel(10, 10), kRed);
    // (6, 13) is near the shape's lower-left corner but still inside it.
    EXPECT_EQ(out.pixel(6, 13), kRed);
    EXPECT_EQ(out.pixel(2, 2), kBlue);
    // x 17 and, below, y 17 fall past the shape's far edge at 15.
    EXPECT_EQ(out.pixel(17, 10), kBlue);
    EXPECT_EQ(out.pixel(10, 17), kBlue);
}

// The all-zero mask hides the 2 x 2 red layer entirely while the green layer beneath is untouched.
// If the mask itself were drawn, its black pixels would cover the whole 4 x 2 canvas instead of
// green.
TEST(Masks, AMaskIsNeverDrawnAndMasksOnlyTheLayerDirectlyBelow) {
    LayerStack s = canvasOf(4, 2, kBlue);
    addSolid(s, 0, 0, 4, 2, kGreen);
    addSolid(s, 0, 0, 2, 2, kRed); // masked away entirely
    Layer& m = addMask(s, halves(4, 2, 0, 0), 0, 0, false);
    m.visible = true; // even a visible mask is not drawn
    const Bitmap out = flatten(s);
    EXPECT_EQ(out.pixel(0, 0), kGreen);
    EXPECT_EQ(out.pixel(3, 1), kGreen);
}

TEST(Masks, MergeAllKeepsTheMaskedLook) {
    LayerStack s = canvasOf(8, 4, kBlue);
    addSolid(s, 0, 0, 8, 4, kRed);
    addMask(s, halves(8, 4, 255, 0), 0, 0, false);
    // Layer 1 and its mask share a fresh group index, which isMaskPair must then recognise before
    // mergeAll runs.
    s.layer(1).groupIndex = s.layer(2).groupIndex = s.newGroupIndex();
    ASSERT_TRUE(s.isMaskPair(1));
    const Bitmap before = flatten(s);
    // mergeAll folds everything into one image layer. A red left half and blue right half in that
    // bitmap show the mask was applied during the merge rather than dropped.
    s.mergeAll();
    ASSERT_EQ(s.count(), 1);
    const auto* bg = s.layerAs<ImageLayer>(0);
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->bitmap.pixel(1, 1), kRed);
    EXPECT_EQ(bg->bitmap.pixel(6, 1), kBlue);
    // Tolerance 0: the merged picture must be pixel-identical to the masked composite.
    EXPECT_TRUE(imagesClose(flatten(s), before, 0, "merge-all-mask"));
}

TEST(Masks, MergingAMaskedLayerTakesItsMaskAlong) {
    LayerStack s = canvasOf(8, 4, kBlue);
    addSolid(s, 0, 0, 8, 4, kRed);
    addMask(s, halves(8, 4, 255, 0), 0, 0, false);
    addSolid(s, 6, 2, 2, 2, kGreen);
    const Bitmap before = flatten(s);
    // Merging layers 1 and 3 leaves two layers out of four. So the mask at index 2 is consumed
    // with the layer it masks, not left over to mask something else.
    s.merge({1, 3});
    ASSERT_EQ(s.count(), 2);
    EXPECT_FALSE(s.layer(1).isMask);
    EXPECT_FALSE(s.hasMask(1));
    const Bitmap after = flatten(s);
    EXPECT_TRUE(imagesClose(after, before, 0, "merge-mask-pair"));
    EXPECT_EQ(after.pixel(1, 0), kRed);
    EXPECT_EQ(after.pixel(6, 0), kBlue);  // masked away
    EXPECT_EQ(after.pixel(7, 3), kGreen); // the unmasked layer merged above
}

// ---- effects ------------------------------------------------------------------------------------

TEST(Effects, SoftShadowLiesUnderTheLayerAtItsOffsetInItsColour) {
    LayerStack s = canvasOf(40, 40, kWhite);
    Layer& l = addSolid(s, 10, 10, 10, 10, kRed);
    // The fields are, in order: enabled, radius, x and y offset, intensity and colour. Radius 0
    // keeps the edge hard, so the 10 x 10 layer at 10..19 casts its shadow over 15..24.
    l.softShadow = SoftShadow{true, 0, 5, 5, 100, kBlue};
    const Bitmap out = flatten(s);
    EXPECT_EQ(out.pixel(15, 15), kRed);  // the layer covers its own shadow
    EXPECT_EQ(out.pixel(22, 22), kBlue); // shadow only
    // (16, 24) is in the shadow's last row and below the layer, so only shadow reaches it.
    EXPECT_EQ(out.pixel(16, 24), kBlue);
    EXPECT_EQ(out.pixel(12, 22), kWhite); // left of the shadow
    EXPECT_EQ(out.pixel(25, 20), kWhite); // right of the shadow

    // With effects turned off the shadow is gone, leaving white where it lay.
    CompositeOptions plain;
    plain.applyEffects = false;
    EXPECT_EQ(flatten(s, plain).pixel(22, 22), kWhite);
}

TEST(Effects, AShadowCastIntoTheCanvasByALayerOutsideItIsDrawn) {
    LayerStack s = canvasOf(60, 30, kWhite);
    // The 20 x 20 layer spans x -50..-31, wholly left of the canvas. An x offset of 60 moves its
    // shadow to 10..29, rows 5..24.
    Layer& l = addSolid(s, -50, 5, 20, 20, kRed);
    l.cropped = false;
    l.softShadow = SoftShadow{true, 0, 60, 0, 100, kBlue};
    const Bitmap out = flatten(s);
    EXPECT_EQ(out.pixel(15, 15), kBlue); // the shadow of x = -45 lands at 15
    // x 5 is left of the shadow and x 35 right of it.
    EXPECT_EQ(out.pixel(5, 15), kWhite);
    EXPECT_EQ(out.pixel(35, 15), kWhite);
}

TEST(Effects, AFarShadowCostsOnlyWhatIsSeen) {
    // A 4000 px drawn layer on a small canvas, its shadow thrown 3000 px away: the composite
    // must render the layer around the canvas and the shadow's source around the shifted
    // canvas, not one box spanning both.
    LayerStack s = canvasOf(40, 40, kWhite);
    // A 2 x 2 bitmap at (-1000, -1000), displayed at 4000 x 4000, covers the whole 40 x 40 canvas
    // in red.
    Layer& big = addLayer(s, solid(2, 2, kRed), -1000, -1000);
    big.width = 4000;
    big.height = 4000;
    // Offset 3000 puts the shadow at x 2000..6999, nowhere near the canvas, so none of it shows.
    big.softShadow = SoftShadow{true, 4, 3000, 0, 100, kBlack};
    size_t peak = 0;
    const Bitmap out = flattenMeasuringPeak(s, &peak);
    EXPECT_EQ(out.pixel(20, 20), kRed);
    // A single byte plane for the 4000 x 4000 layer would be 16,000,000 bytes, far over this 4 MiB
    // bound. Passing requires rendering only canvas-sized regions.
    EXPECT_LT(peak, size_t(4) << 20) << "rendered a box spanning the shadow offset";
}

TEST(Effects, SoftShadowRadiusBlursAndIntensityStrengthens) {
    // Renders a 10 x 10 layer at 4..13 on white with a black shadow offset by (20, 20). The points
    // read lie in the shadow, not under the red layer, so only the red channel is needed.
    auto shadowAt = [](double radius, int intensity, int x, int y) {
        LayerStack s = canvasOf(48, 48, kWhite);
        addSolid(s, 4, 4, 10, 10, kRed).softShadow = SoftShadow{true, radius, 20, 20, intensity, kBlack};
        return qRed(flatten(s).pixel(x, y)); // 255 = no shadow, 0 = full shadow
    };
    // The hard shadow covers 24..33.
    EXPECT_EQ(shadowAt(0, 100, 28, 28), 0);
    // x 35 is two pixels past the hard edge.
    EXPECT_EQ(shadowAt(0, 100, 35, 28), 255);
    // With radius 4, x 28 sits five pixels inside the shadow, x 34 one pixel outside, and x 44
    // eleven pixels outside, beyond the blur's reach.
    const int inside = shadowAt(4, 100, 28, 28), edge = shadowAt(4, 100, 34, 28), far = shadowAt(4, 100, 44, 28);
    EXPECT_LT(inside, 40);
    EXPECT_GT(edge, inside);
    EXPECT_LT(edge, 230); // blurred beyond the hard edge
    EXPECT_EQ(far, 255);
    // Intensity scales the shadow. At 250 the edge pixel must darken by more than 30 steps, and at
    // 50 the interior must lighten by more than 60.
    EXPECT_LT(shadowAt(4, 250, 34, 28), edge - 30); // intensity above 100 darkens
    EXPECT_GT(shadowAt(4, 50, 28, 28), inside + 60);
}

TEST(Effects, OuterGlowIsAShadowWithoutOffset) {
    LayerStack s = canvasOf(40, 40, kBlack);
    // A yellow (255, 255, 0) shadow with offset 0 and radius 6 around the layer at 15..24.
    addSolid(s, 15, 15, 10, 10, kRed).softShadow = SoftShadow{true, 6, 0, 0, 100, qRgb(255, 255, 0)};
    const Bitmap out = flatten(s);
    // One pixel beyond each side of the layer. Yellow over black keeps red equal to green and blue
    // at zero.
    for (QPoint p : {QPoint(14, 20), QPoint(25, 20), QPoint(20, 14), QPoint(20, 25)}) {
        const QRgb c = out.pixel(p.x(), p.y());
        EXPECT_GT(qRed(c), 60) << p.x() << "," << p.y();
        EXPECT_EQ(qRed(c), qGreen(c));
        EXPECT_EQ(qBlue(c), 0);
    }
    // (2, 2) is 13 pixels from the layer, beyond radius 6.
    EXPECT_EQ(out.pixel(2, 2), kBlack);
    EXPECT_EQ(out.pixel(20, 20), kRed);
}

TEST(Effects, InnerGlowColoursTheInsideEdgeOnly) {
    LayerStack s = canvasOf(40, 40, kBlack);
    Layer& l = addSolid(s, 10, 10, 20, 20, kRed);
    // A white glow of radius 4 inside the 20 x 20 layer at 10..29.
    l.innerGlow = SoftShadow{true, 4, 0, 0, 100, kWhite};
    const Bitmap out = flatten(s);
    const QRgb edge = out.pixel(10, 20), centre = out.pixel(20, 20), inward = out.pixel(13, 20);
    // White over red leaves red at 255 and raises green and blue equally. The rise is larger at
    // the edge column 10 than three pixels in, at 13.
    EXPECT_EQ(qRed(edge), 255);
    EXPECT_GT(qGreen(edge), 150);
    EXPECT_EQ(qGreen(edge), qBlue(edge));
    EXPECT_GT(qGreen(edge), qGreen(inward));
    EXPECT_EQ(centre, kRed);
    EXPECT_EQ(out.pixel(8, 20), kBlack); // nothing outside the layer
    QPoint org;
    // renderLayer yields the layer alone with its canvas origin. Its pixel (0, 10) is canvas (10,
    // 20), the glowing edge.
    const QImage img = renderLayer(s, 1, &org);
    EXPECT_EQ(org, QPoint(10, 10));
    EXPECT_EQ(qAlpha(img.pixel(0, 10)), 255); // alpha untouched
}

TEST(Effects, FeatheringFadesAlphaTowardsTheEdge) {
    LayerStack s = canvasOf(40, 40, kBlack);
    // Feathering 4 on a 20 x 20 layer at (10, 10).
    addSolid(s, 10, 10, 20, 20, kRed).alphaEdgeFeathering = 4;
    QPoint org;
    const QImage img = renderLayer(s, 1, &org);
    ASSERT_EQ(org, QPoint(10, 10));
    ASSERT_EQ(img.size(), QSize(20, 20));
    // Distance d from the edge keeps d / 5 of the alpha.
    const int expected[] = {51, 102, 153, 204, 255, 255};
    // d counts from 0, so column d is at distance d + 1. Column 2 keeps 3/5 of 255 = 153, and
    // columns 4 and 5 lie beyond the ramp at the full 255.
    for (int d = 0; d < 6; ++d) EXPECT_NEAR(qAlpha(img.pixel(d, 10)), expected[d], 1) << "distance " << d + 1;
    // Column 19 is the rightmost, again at distance 1.
    EXPECT_NEAR(qAlpha(img.pixel(19, 10)), 51, 1);
    // In the composite the faded edge shows the black backdrop through.
    EXPECT_NEAR(qRed(flatten(s).pixel(10, 20)), 51, 1);
}

// ---- geometry -----------------------------------------------------------------------------------

namespace {
// 4 x 2 layer whose every pixel has its own colour.
Bitmap numbered() {
    // Red steps 20, 60, 100, 140 by column and green 50, 150 by row, so all 8 pixels differ. Blue
    // 200 keeps every one of them non-black for the coverage count.
    Bitmap b(4, 2, PixelFormat::ie24RGB);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) b.setPixel(x, y, qRgb(40 * x + 20, 100 * y + 50, 200));
    return b;
}
} // namespace

// Rotation is in degrees, positive counter-clockwise, about a centre given as a fraction of the
// layer box. For 90 about the centre, the box 10..13 x 10..11 turns about (12, 11). Pixel (0, 0)
// has its middle at (-1.5, -0.5) from there, which turns to (-0.5, 1.5), i.e. canvas (11, 12),
// matching 11 + y, 12 - x.
TEST(Geometry, RotationAndFlipPlacePixelsWhereExpected) {
    struct Case {
        const char* name;
        double rotate, cx, cy;
        TFlipDir flip;
        QPoint (*to)(int x, int y); // canvas pixel of layer pixel (x, y); the layer box is at (10, 10)
    };
    const Case cases[] = {
        {"none", 0, 0.5, 0.5, fdNone, [](int x, int y) { return QPoint(10 + x, 10 + y); }},
        {"90 ccw about centre", 90, 0.5, 0.5, fdNone, [](int x, int y) { return QPoint(11 + y, 12 - x); }},
        {"90 cw about centre", -90, 0.5, 0.5, fdNone, [](int x, int y) { return QPoint(12 - y, 9 + x); }},
        {"180 about centre", 180, 0.5, 0.5, fdNone, [](int x, int y) { return QPoint(13 - x, 11 - y); }},
        {"90 ccw about top left", 90, 0, 0, fdNone, [](int x, int y) { return QPoint(10 + y, 9 - x); }},
        {"flip horizontal", 0, 0.5, 0.5, fdHorizontal, [](int x, int y) { return QPoint(13 - x, 10 + y); }},
        {"flip vertical", 0, 0.5, 0.5, fdVertical, [](int x, int y) { return QPoint(10 + x, 11 - y); }},
    };
    for (const Case& c : cases) {
        LayerStack s = canvasOf(24, 24, kBlack);
        Layer& l = addLayer(s, numbered(), 10, 10);
        l.rotate = c.rotate;
        l.rotateCenterX = c.cx;
        l.rotateCenterY = c.cy;
        l.flip = c.flip;
        const Bitmap out = flatten(s);
        // A second copy supplies the expected colours.
        const Bitmap src = numbered();
        int covered = 0;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const QPoint p = c.to(x, y);
                const QRgb got = out.pixel(p.x(), p.y()), want = src.pixel(x, y);
                EXPECT_NEAR(qRed(got), qRed(want), 2) << c.name << " pixel " << x << "," << y;
                EXPECT_NEAR(qGreen(got), qGreen(want), 2) << c.name << " pixel " << x << "," << y;
                EXPECT_NEAR(qBlue(got), qBlue(want), 2) << c.name << " pixel " << x << "," << y;
            }
        // Counts every non-black canvas pixel. Since 8 source pixels are mapped, exactly 8 means
        // the transform drew nothing anywhere else.
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) covered += out.pixel(x, y) != kBlack;
        EXPECT_EQ(covered, 8) << c.name; // nothing drawn anywhere else
    }
}

TEST(Geometry, DisplayedSizeStretchesTheBitmap) {
    LayerStack s = canvasOf(12, 12, kBlack);
    Bitmap b(2, 2, PixelFormat::ie24RGB);
    // Four distinct corners, so each quadrant of the stretched result can be checked.
    b.setPixel(0, 0, kRed); b.setPixel(1, 0, kGreen); b.setPixel(0, 1, kBlue); b.setPixel(1, 1, kWhite);
    Layer& l = addLayer(s, b, 2, 2);
    // Displayed at 8 x 8 from (2, 2), each source pixel spans a 4 x 4 block: red at 2..5, 2..5,
    // green at x 6..9 on top, and white at 6..9, 6..9.
    l.width = 8;
    l.height = 8;
    const Bitmap out = flatten(s);
    // Only the outer 2 x 2 corner of each block is compared, with tolerance 3, away from the
    // boundaries between blocks.
    EXPECT_TRUE(imagesClose(out.copy(QRect(2, 2, 2, 2)), solid(2, 2, kRed), 3, "stretch-tl"));
    EXPECT_TRUE(imagesClose(out.copy(QRect(8, 8, 2, 2)), solid(2, 2, kWhite), 3, "stretch-br"));
    EXPECT_TRUE(imagesClose(out.copy(QRect(8, 2, 2, 2)), solid(2, 2, kGreen), 3, "stretch-tr"));
    // Points just outside the stretched box, at x 1, x 10 and y 10, stay black.
    EXPECT_EQ(out.pixel(1, 5), kBlack);
    EXPECT_EQ(out.pixel(10, 5), kBlack);
    EXPECT_EQ(out.pixel(5, 10), kBlack);
}

TEST(Geometry, LayersPartlyOutsideTheCanvasAreClipped) {
    LayerStack s = canvasOf(6, 6, kWhite);
    // Red spans -2..1 and is cut to 0..1. Green spans 4..7 by 3..6 and is cut at the canvas's far
    // edges, while the output keeps the canvas size.
    addSolid(s, -2, -2, 4, 4, kRed);
    addSolid(s, 4, 3, 4, 4, kGreen);
    const Bitmap out = flatten(s);
    ASSERT_EQ(out.size(), QSize(6, 6));
    EXPECT_EQ(out.pixel(0, 0), kRed);
    EXPECT_EQ(out.pixel(1, 1), kRed);
    EXPECT_EQ(out.pixel(2, 2), kWhite);
    EXPECT_EQ(out.pixel(4, 3), kGreen);
    EXPECT_EQ(out.pixel(5, 5), kGreen);
    EXPECT_EQ(out.pixel(3, 5), kWhite);
}

TEST(Geometry, AnAreaBeyondTheCanvasShowsLayersUnlessCropped) {
    // An 8 x 4 area reaches 4 pixels past the 4 x 4 canvas, where the red layer at 5..6 x 1..2
    // lies entirely.
    for (bool cropped : {false, true}) {
        LayerStack s = canvasOf(4, 4, kWhite);
        addSolid(s, 5, 1, 2, 2, kRed).cropped = cropped;
        CompositeOptions opt;
        opt.area = QRect(0, 0, 8, 4);
        QImage img;
        // compositeInto is given an empty image, and the test expects it sized to the area.
        compositeInto(img, s, opt);
        ASSERT_EQ(img.size(), QSize(8, 4));
        // Uncropped, the layer shows beyond the canvas; cropped, that pixel is fully transparent
        // 0.
        EXPECT_EQ(img.pixel(5, 1), cropped ? 0u : kRed) << cropped;
        EXPECT_EQ(img.pixel(4, 1), 0u); // beyond the canvas nothing else is drawn
        // Inside the canvas the white background is unchanged.
        EXPECT_EQ(img.pixel(2, 2), kWhite);
    }
}

TEST(Compositor, DisplayImageMatchesTheFlattenedBitmap) {
    LayerStack s = canvasOf(16, 8, qRgb(10, 200, 30));
    // Opacity 0.6 on the background leaves its alpha at 0.6 x 255 = 153, so the flattened result
    // is not fully opaque.
    s.layer(0).opacity = 0.6;
    addSolid(s, 3, 2, 9, 5, qRgb(220, 40, 90)).opacity = 0.5;
    Layer& hidden = addSolid(s, 0, 0, 16, 8, kBlack);
    hidden.visible = false;
    const Bitmap flat = flatten(s);
    QImage disp;
    compositeInto(disp, s);
    ASSERT_EQ(disp.format(), QImage::Format_ARGB32_Premultiplied);
    // compositeInto produces premultiplied ARGB32. It is converted back to straight alpha and
    // compared with tolerance 1 to allow for the rounding of premultiplication.
    EXPECT_TRUE(imagesClose(Bitmap::fromQImage(disp.convertToFormat(QImage::Format_ARGB32)), flat, 1, "display"));
    EXPECT_NEAR(qAlpha(flat.pixel(0, 0)), 153, 1);
    EXPECT_FALSE(flat.alphaPlane()->isFull());

    // A sub-area is that part of the whole.
    CompositeOptions part;
    part.area = QRect(2, 1, 7, 4);
    // Compared with tolerance 0: compositing a sub-area gives exactly that crop of the whole.
    EXPECT_TRUE(imagesClose(flatten(s, part), flat.copy(part.area), 0, "sub-area"));

    // Hidden layers only on request.
    CompositeOptions all;
    all.includeHidden = true;
    // (5, 5) becomes black only when the hidden full-canvas black layer is included.
    EXPECT_EQ(flatten(s, all).pixel(5, 5), kBlack);
    // An opaque single-layer canvas yields a full alpha plane, unlike the 0.6-opacity background
    // above.
    EXPECT_TRUE(flatten(canvasOf(3, 3, kRed)).alphaPlane()->isFull());
}

// ---- values beyond what the renderer takes -----------------------------------------------------

// Layers given absurd values (from a damaged file or a script) render what can be shown; the
// compositor never fails with anything but an ImagingError.
TEST(HostileValues, ExtremeLayerValuesNeitherThrowNorOverflow) {
    // The bounds of a 32-bit int, as doubles for the double-typed layer fields.
    constexpr double kIntMin = -2147483648.0, kIntMax = 2147483647.0;
    struct Case {
        const char* name;
        std::function<void(Layer&)> set;
        enum { kCovers, kHidden, kAny } seen; // canvas pixel (10, 10) once clamped
    };
    // kCovers means the black shape must still darken (10, 10). kHidden means the shape must be
    // gone from it, leaving white. kAny checks only that nothing fails.
    const Case cases[] = {
        {"displayed 2,000,000 wide", [](Layer& l) { l.width = 2'000'000; }, Case::kCovers},
        {"height -2^31", [](Layer& l) { l.height = kIntMin; }, Case::kHidden},
        {"at -2^31", [](Layer& l) { l.posX = l.posY = kIntMin; }, Case::kHidden},
        {"at 2^31 - 1", [](Layer& l) { l.posX = l.posY = kIntMax; }, Case::kHidden},
        {"at 1e300", [](Layer& l) { l.posX = 1e300; }, Case::kHidden},
        {"rotation centre 1e300", [](Layer& l) { l.rotate = 90; l.rotateCenterX = 1e300; }, Case::kHidden},
        {"shadow radius 1e20", [](Layer& l) { l.softShadow = {true, 1e20, 0, 0, 100, kBlack}; }, Case::kCovers},
        {"shadow offset 1e20", [](Layer& l) { l.softShadow = {true, 3, 1e20, -1e20, 100, kBlack}; }, Case::kCovers},
        {"shadow intensity 2^31 - 1", [](Layer& l) { l.softShadow = {true, 3, 1, 1, INT_MAX, kBlack}; }, Case::kCovers},
        {"glow radius 1e20", [](Layer& l) { l.innerGlow = {true, 1e20, 0, 0, INT_MAX, kWhite}; }, Case::kAny},
        {"feathering 2^31 - 1", [](Layer& l) { l.alphaEdgeFeathering = INT_MAX; }, Case::kAny},
        {"border width 2^31 - 1", [](Layer& l) { l.borderWidth = INT_MAX; }, Case::kCovers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerStack s = canvasOf(40, 30, kWhite);
        auto shape = std::make_unique<ShapeLayer>();
        // A black shape at 5..24, covering canvas (10, 10) before any extreme value is applied.
        shape->setRect(QRectF(5, 5, 20, 20));
        shape->fillColor = clBlack;
        c.set(*shape);
        clampToRenderable(*shape); // as the project reader does
        s.add(std::move(shape));
        // Both passes start from a layer clamped once. The second pass clamps it again, then
        // checks the pixel at (10, 10).
        for (bool clampedFirst : {false, true}) {
            if (clampedFirst) clampToRenderable(s.layer(1));
            Bitmap flat;
            // Only ImagingError is caught, reported as a failure so the remaining passes still
            // run. Any other exception escapes to the test framework and fails the test.
            try {
                flat = flatten(s);
            } catch (const ImagingError& e) {
                ADD_FAILURE() << e.what();
                continue;
            }
            // Whatever the layer holds, the output keeps the 40 x 30 canvas size.
            ASSERT_EQ(flat.size(), QSize(40, 30));
            if (clampedFirst && c.seen == Case::kCovers) {
                // Red below 200 means the dark shape still covers the point.
                EXPECT_LT(qRed(flat.pixel(10, 10)), 200);
            }
            if (clampedFirst && c.seen == Case::kHidden) {
                EXPECT_EQ(flat.pixel(10, 10), kWhite);
            }
            QImage display;
            // The display path is checked on both passes.
            EXPECT_NO_THROW(compositeInto(display, s));
            if (clampedFirst) continue;
            // renderLayer runs only on the first pass, and an ImagingError from it is accepted.
            try {
                QPoint origin;
                renderLayer(s, 1, &origin);
            } catch (const ImagingError&) {
                // a layer too large to render on its own may say so
            }
        }
    }
}

TEST(HostileValues, ClampsKeepOrdinaryValuesAndBoundTheRest) {
    // A text layer with ordinary values must come through clamping unchanged; the copy below holds
    // the values to compare.
    TextLayer t;
    t.setRect(QRectF(-3.5, 7, 120, 40));
    t.softShadow = {true, 10, 10, -10, 90, kBlack};
    t.alphaEdgeFeathering = 12;
    const TextLayer before = t;
    clampToRenderable(t);
    EXPECT_EQ(t.rect(), before.rect());
    EXPECT_EQ(t.softShadow, before.softShadow);
    EXPECT_EQ(t.alphaEdgeFeathering, 12);

    // Each field below is out of range in its own way: too large, negative, far off the canvas or
    // NaN.
    t.width = 2e6;
    t.height = -5;
    t.posX = -1e12;
    t.posY = std::numeric_limits<double>::quiet_NaN();
    t.softShadow = {true, 1e20, 1e20, -1e20, -4, kBlack};
    t.innerGlow.radius = -1;
    t.alphaEdgeFeathering = -7;
    t.font.height = INT_MIN;
    clampToRenderable(t);
    // Out-of-range values go to the nearest bound: width 2e6 to kMaxDimension, height -5 to 0 and
    // posX -1e12 to -kMaxLayerPosition, while a NaN posY becomes 0.
    EXPECT_EQ(t.width, kMaxDimension);
    EXPECT_EQ(t.height, 0);
    EXPECT_EQ(t.posX, -kMaxLayerPosition);
    EXPECT_EQ(t.posY, 0);
    // Shadow radius 1e20 goes to kMaxEffectRadius, the offsets go to plus and minus kMaxDimension
    // keeping their signs, and intensity -4 goes to 0.
    EXPECT_EQ(t.softShadow.radius, kMaxEffectRadius);
    EXPECT_EQ(t.softShadow.offsetX, kMaxDimension);
    EXPECT_EQ(t.softShadow.offsetY, -kMaxDimension);
    EXPECT_EQ(t.softShadow.intensity, 0);
    EXPECT_EQ(t.innerGlow.radius, 0);
    EXPECT_EQ(t.alphaEdgeFeathering, 0);
    // A negative font height keeps its sign and is bounded to -kMaxFontHeight.
    EXPECT_EQ(t.font.height, -kMaxFontHeight);
}

// Drawn layers are held at once while compositing; many large ones are done in bands of rows,
// with the same result.
TEST(Compositor, ManyLargeDrawnLayersAreCompositedInBands) {
    constexpr int kW = 1000, kH = 1000, kLayers = 80; // 80 x 4 MB of drawn layers
    LayerStack s = canvasOf(kW, kH, kWhite);
    // Layer i sits at (i, 2i), sized (1000 - 2i) x (1000 - 3i), so all 80 overlap heavily; i = 79
    // gives 842 x 763 at (79, 158). Fill channels stay in range since 3i is at most 237.
    for (int i = 0; i < kLayers; ++i) {
        auto shape = std::make_unique<ShapeLayer>();
        shape->setRect(QRectF(i, 2 * i, kW - 2 * i, kH - 3 * i));
        shape->fillColor = RGB(i * 3, 255 - i * 3, 100);
        shape->borderWidth = 0;
        // Half opacity means every layer contributes to the final pixels.
        shape->opacity = 0.5;
        // Only layers 0, 10, ..., 70 get a shadow: eight of the 80.
        shape->softShadow = {i % 10 == 0, 4, 3, 3, 80, kBlack};
        s.add(std::move(shape));
    }
    size_t peak = 0;
    const Bitmap whole = flattenMeasuringPeak(s, &peak);
    // 80 layers of 1000 x 1000 x 4 bytes would total 320,000,000 bytes, over this 300 MiB bound,
    // so the composite must not hold them all at once.
    EXPECT_LT(peak, size_t(300) << 20) << "held every drawn layer at once";
    // Strips small enough to be composited in one go each give the same pixels.
    for (int y = 0; y < kH; y += 250) {
        CompositeOptions strip;
        strip.area = QRect(0, y, kW, 250);
        ASSERT_TRUE(imagesClose(flatten(s, strip), whole.copy(strip.area), 0, "strip"));
    }
}

// Effects read pixels around what they colour; a composite done in tiles must read the same
// pixels at every seam, feathered before the glow reads them.
TEST(Compositor, TilesGiveTheSamePixelsAsOneGoWithEveryEffect) {
    // Each case sets feathering, an inner glow and a soft shadow, plus a rotation in degrees.
    // Empty SoftShadow braces value-initialise that effect.
    struct Case {
        const char* name;
        int feather;
        SoftShadow glow, shadow;
        double rotate;
    };
    const Case cases[] = {
        {"feather", 12, {}, {}, 0},
        {"glow", 0, {true, 30, 0, 0, 100, kWhite}, {}, 0},
        {"feather and glow", 12, {true, 30, 0, 0, 100, kWhite}, {}, 0},
        {"everything", 9, {true, 20, 0, 0, 300, kGreen}, {true, 10, 7, -5, 150, kBlue}, 0},
        {"everything, rotated", 9, {true, 20, 0, 0, 300, kGreen}, {true, 10, -40, 30, 150, kBlue}, 33},
    };
    for (const Case& c : cases) {
        LayerStack s = canvasOf(300, 200, kBlack);
        // A ragged shape, so the feathered edge and the glow vary along every seam.
        auto shape = std::make_unique<ShapeLayer>();
        shape->shape = iesEllipse;
        // The ellipse's box runs from x -30 to 260 and y 20 to 250, past the canvas's left and
        // bottom edges, so tile seams cross its feathered rim.
        shape->setRect(QRectF(-30, 20, 290, 230));
        shape->fillColor = RGB(200, 40, 60);
        shape->borderWidth = 0;
        shape->cropped = false;
        shape->rotate = c.rotate;
        shape->alphaEdgeFeathering = c.feather;
        shape->innerGlow = c.glow;
        shape->softShadow = c.shadow;
        s.add(std::move(shape));
        // A second layer crossing the top edge (y -20..99), with the same feathering and glow but
        // no shadow.
        Layer& photo = addSolid(s, 150, -20, 120, 120, kRed);
        photo.alphaEdgeFeathering = c.feather;
        photo.innerGlow = c.glow;
        const Bitmap whole = flatten(s);
        CompositeOptions tiled;
        tiled.workingBytes = 150'000; // far below one layer's planes: the smallest tiles
        // Tolerance 0: the tiles must reproduce the one-go result exactly.
        EXPECT_TRUE(imagesClose(flatten(s, tiled), whole, 0, c.name));
        QImage display;
        // The display path under the same small budget must match too.
        compositeInto(display, s, tiled);
        EXPECT_TRUE(imagesClose(Bitmap::fromQImage(display.convertToFormat(QImage::Format_ARGB32)), whole, 0, c.name));
    }
}

// A layer as thin as a line but with the widest effects renders far more than it shows around
// it; the memory must follow the budget, not the layer's length times its effects' reach.
TEST(Compositor, TheWidestEffectsOnALongThinCanvasStayInTheBudget) {
    // A 2 x 4000 canvas covered entirely by a red layer of the same size.
    LayerStack s = canvasOf(2, 4'000, kWhite);
    Layer& line = addSolid(s, 0, 0, 2, 4'000, kRed);
    line.rotate = 45; // drawn, not read in place
    // Feathering, inner glow and soft shadow all at their maximums, so every effect reaches as far
    // as the limits allow.
    line.alphaEdgeFeathering = kMaxFeathering;
    line.innerGlow = SoftShadow{true, kMaxEffectRadius, 0, 0, 100, kWhite};
    line.softShadow = SoftShadow{true, kMaxEffectRadius, 0, 0, 100, kBlack};
    // The same measurement as flattenMeasuringPeak, here with options passed to flatten.
    auto& pool = PixelAllocator::instance();
    pool.setCacheLimit(0);
    pool.resetPeak();
    const size_t before = pool.stats().liveBytes;
    CompositeOptions opt;
    opt.workingBytes = 16u << 20; // a 64-row tile with these margins takes about 10 MB
    const Bitmap out = flatten(s, opt);
    const size_t peak = pool.stats().peakBytes - before;
    pool.setCacheLimit(size_t(1) << 30);
    EXPECT_EQ(out.width(), 2);
    // The peak must stay under 24 MiB with a 16 MiB working budget.
    EXPECT_LT(peak, size_t(24) << 20) << "rendered the effects' margins of the whole length at once";
}

namespace {

// A single visible, opaque 24-bit layer lets flattenShared hand back a bitmap that shares the
// layer's pixels while still matching flatten.
TEST(FlattenShared, OneOpaqueLayerIsItsOwnFlattenedPicture) {
    Bitmap photo(37, 23, PixelFormat::ie24RGB);
    // Varied pixel values make any difference from a real flatten show up in the comparison.
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) photo.setPixel(x, y, qRgb(x * 7, y * 11, (x ^ y) * 5));
    LayerStack stack;
    stack.add(std::make_unique<ImageLayer>(photo));
    const Bitmap shared = flattenShared(stack);
    EXPECT_TRUE(shared.sharesPixelsWith(stack.background()->bitmap));
    EXPECT_TRUE(shared.alphaIsFull());
    EXPECT_TRUE(imagesClose(shared, flatten(stack)));

    // Anything that changes the picture makes it a real flatten, with the same result as before.
    const std::vector<std::pair<const char*, std::function<void(LayerStack&)>>> changes = {
        {"half opacity", [](LayerStack& s) { s.layer(0).opacity = 0.5; }},
        {"a hole", [](LayerStack& s) { s.background()->bitmap.alpha().scanline(3)[4] = 10; }},
        {"off the canvas", [](LayerStack& s) {
             auto l = std::make_unique<ImageLayer>(s.background()->bitmap);
             l->posX = 3;
             s.layer(0).visible = false;
             s.add(std::move(l));
         }},
        {"a shadow", [](LayerStack& s) { s.layer(0).softShadow = {true, 3, 2, 2, 80, qRgb(0, 0, 0)}; }},
        {"grey pixels", [](LayerStack& s) { s.background()->bitmap.convertTo(PixelFormat::ie8g); }},
        {"a second layer", [](LayerStack& s) {
             auto l = std::make_unique<ImageLayer>(Bitmap(5, 5, PixelFormat::ie24RGB));
             s.add(std::move(l));
         }},
        {"multiply", [](LayerStack& s) { s.layer(0).operation = ielMul; }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        // Each change works on its own copy of the stack, so changes never accumulate.
        LayerStack s = stack;
        change(s);
        const Bitmap f = flattenShared(s);
        EXPECT_FALSE(f.sharesPixelsWith(s.background()->bitmap));
        // The last layer is the background when nothing was added, otherwise the added layer. The
        // result must share pixels with neither.
        EXPECT_FALSE(f.sharesPixelsWith(s.layerAs<ImageLayer>(s.count() - 1)->bitmap));
        EXPECT_TRUE(imagesClose(f, flatten(s)));
    }
    // A moved background moves the canvas with it; a hidden second layer does not count.
    LayerStack moved = stack;
    moved.layer(0).posX = 3;
    EXPECT_TRUE(flattenShared(moved).sharesPixelsWith(moved.background()->bitmap));
    LayerStack hidden = stack;
    hidden.add(std::make_unique<ImageLayer>(Bitmap(5, 5, PixelFormat::ie24RGB)));
    hidden.layer(1).visible = false;
    EXPECT_TRUE(flattenShared(hidden).sharesPixelsWith(hidden.background()->bitmap));
}

} // namespace
