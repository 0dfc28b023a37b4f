/*
 * Exercises the painting engine: brush dabs through Stroke, the eraser kinds, clone, heal and
 * retouch strokes, flood fill, colour replacement, undo and the mapping from canvas to a moved,
 * scaled or turned layer. A Stroke is built on an image and a layer index with BrushSettings, then
 * moveTo and lineTo paint dabs at once and return or collect the changed rectangle; a heal stroke
 * writes nothing until finish. The strokePolyline and fillLayer forms that take a Version record
 * one undo entry and return false when the layer refuses, while the forms that take an Image
 * return the changed rectangle. Most checks read single pixels of the background against values
 * worked out from the tip geometry.
 */
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/layers/layer.h"
#include "imaging/layers/layermapping.h"
#include "imaging/paint/brush.h"
#include "imaging/paint/fill.h"
#include "imaging/paint/retouch.h"
#include "imaging/paint/stroke.h"
#include "imaging/render/blend.h"
#include "testutil.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace kv::imaging;

namespace {
// Makes an image whose background is filled black, so white paint reads as 255 in the red channel
// and black as 0.
Image blackImage(int w, int h) {
    Image img(w, h);
    img.layers.background()->bitmap.fill(qRgb(0, 0, 0));
    return img;
}
// The background's bitmap, which every test here paints on or reads.
Bitmap& layer0(Image& img) { return img.layers.background()->bitmap; }

// Brush settings for a white tip of the given shape and w x h size; every other setting is left at
// its default.
BrushSettings solid(BrushSettings::Shape shape, int w, int h, QRgb c = qRgb(255, 255, 255)) {
    BrushSettings b;
    b.shape = shape;
    b.width = w;
    b.height = h;
    b.color = c;
    return b;
}

// A smooth diagonal gradient, so inpainting has something exact to recover.
Bitmap gradient(int w, int h) {
    // Each channel changes by a fixed amount per pixel along x and y, so any recovered pixel can
    // be checked against its exact value.
    Bitmap b(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgb(40 + 2 * x, 60 + y, 100 + x + y));
    return b;
}
} // namespace

TEST(Paint, FeatheredEdgeFallsLinearlyOverTheFeatherWidth) {
    // A 21 x 21 rectangle with 4 pixels of feathering centred on pixel (20, 20): along the centre
    // row the outermost pixel centre lies 0.5 inside the edge, so coverage is d / 4 there.
    Image img = blackImage(41, 41);
    // The 21-pixel tip centred at 20.5 covers x 10..31; pixel 9's centre, 9.5, lies outside and
    // gets 0, while pixel 10's centre, 10.5, lies 0.5 inside for 0.5 / 4 x 255 = 32, then 96, 159
    // and 223, and from 4.5 inside on it is 255.
    BrushSettings b = solid(BrushSettings::Rectangle, 21, 21);
    b.feather = 4;
    Stroke s(img, 0, b);
    s.moveTo(QPointF(20.5, 20.5));
    const int expected[] = {0, 32, 96, 159, 223, 255, 255};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(qRed(layer0(img).pixel(9 + i, 20)), expected[i]) << "x=" << 9 + i;
        // Pixel 31's centre, 31.5, is just outside the right edge, so the row mirrors the left
        // side exactly.
        EXPECT_EQ(qRed(layer0(img).pixel(31 - i, 20)), expected[i]) << "mirror x=" << 31 - i;
    }
}

TEST(Paint, HardEdgesAndPencilCoverage) {
    // A 5 x 5 tip centred on pixel (10, 10) spans pixels 8..12.
    struct Case { BrushSettings::Shape shape; bool antialias; QPoint in, out; int outValue; };
    // Pixel (8, 8)'s centre lies 2.83 from the tip centre, beyond the circle's 2.5 radius, so a
    // hard circle leaves it black, while the rectangle reaches it and stops at column 7.
    const Case cases[] = {
        {BrushSettings::Rectangle, false, QPoint(8, 8), QPoint(7, 8), 0},
        {BrushSettings::Circle, false, QPoint(8, 10), QPoint(8, 8), 0},
        // Antialiased, the box's corner is 0.17 of a pixel inside the circle's edge.
        {BrushSettings::Circle, true, QPoint(8, 10), QPoint(8, 8), 44},
    };
    for (const Case& c : cases) {
        Image img = blackImage(21, 21);
        BrushSettings b = solid(c.shape, 5, 5);
        b.antialias = c.antialias;
        Stroke s(img, 0, b);
        s.moveTo(QPointF(10.5, 10.5));
        EXPECT_EQ(qRed(layer0(img).pixel(c.in.x(), c.in.y())), 255);
        EXPECT_EQ(qRed(layer0(img).pixel(c.out.x(), c.out.y())), c.outValue);
    }
}

TEST(Paint, OpacityHalfGivesHalfStrength) {
    Image img = blackImage(10, 10);
    BrushSettings b = solid(BrushSettings::Rectangle, 4, 4);
    // A transparency of 128 over black gives white at 128 / 255 strength, which reads as 128.
    b.transparency = 128; // 50 %
    Stroke s(img, 0, b);
    s.moveTo(QPointF(5, 5));
    EXPECT_EQ(qRed(layer0(img).pixel(5, 5)), 128);
}

TEST(Paint, BlendOperationAppliesToTheDab) {
    Image img(10, 10);
    layer0(img).fill(qRgb(200, 100, 50));
    BrushSettings b = solid(BrushSettings::Rectangle, 4, 4, qRgb(60, 60, 60));
    // Under this operation 200 - 60 = 140 and 100 - 60 = 40, and 50 - 60 gives 10, the size of the
    // difference.
    b.operation = ielSub; // difference
    Stroke s(img, 0, b);
    s.moveTo(QPointF(5, 5));
    EXPECT_EQ(layer0(img).pixel(5, 5) & 0xFFFFFF, qRgb(140, 40, 10) & 0xFFFFFF);
    // Outside the tip the background keeps its own colour.
    EXPECT_EQ(layer0(img).pixel(0, 0) & 0xFFFFFF, qRgb(200, 100, 50) & 0xFFFFFF);
}

TEST(Paint, FastDiagonalStrokeLeavesNoGaps) {
    Image img = blackImage(100, 100);
    Stroke s(img, 0, solid(BrushSettings::Circle, 4, 4));
    s.moveTo(QPointF(5.5, 5.5));
    // Dabs are spaced along the whole segment, so every diagonal pixel from 5 to 94 must be white.
    s.lineTo(QPointF(94.5, 94.5)); // one mouse event across the whole image
    for (int i = 5; i <= 94; ++i) EXPECT_EQ(qRed(layer0(img).pixel(i, i)), 255) << i;
    // The changed rectangle grows by the tip's radius around both ends.
    EXPECT_TRUE(s.changedRect().contains(QRect(QPoint(4, 4), QPoint(95, 95))));
}

TEST(Paint, SprayPaintsItsDensityOfThePixels) {
    Image img = blackImage(100, 100);
    // A 100 x 100 tip over the 100 x 100 image covers all 10000 pixels, so a density of 0.25
    // expects 2500 painted.
    BrushSettings b = solid(BrushSettings::Rectangle, 100, 100);
    b.fill = BrushSettings::Spray;
    b.sprayDensity = 0.25;
    Stroke s(img, 0, b);
    s.moveTo(QPointF(50, 50));
    int painted = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) painted += qRed(layer0(img).pixel(x, y)) == 255;
    // Binomial: 2500 expected, standard deviation about 43; five of them either way.
    EXPECT_NEAR(painted, 2500, 217);
}

TEST(Paint, GradientFillRunsAcrossTheTip) {
    Image img = blackImage(40, 10);
    BrushSettings b = solid(BrushSettings::Rectangle, 40, 10, qRgb(0, 0, 0));
    // The gradient runs from the black colour at the left edge of the tip to color2 at the right
    // edge.
    b.fill = BrushSettings::Gradient;
    b.color2 = qRgb(255, 255, 255);
    b.gradient = gpgHorizontal;
    Stroke s(img, 0, b);
    s.moveTo(QPointF(20, 5));
    EXPECT_LT(qRed(layer0(img).pixel(1, 5)), 20);
    EXPECT_GT(qRed(layer0(img).pixel(38, 5)), 235);
    EXPECT_LT(qRed(layer0(img).pixel(10, 5)), qRed(layer0(img).pixel(30, 5)));
}

TEST(Paint, RotationTurnsTheTip) {
    Image img = blackImage(41, 41);
    BrushSettings b = solid(BrushSettings::Rectangle, 21, 3);
    // Turned by 90 degrees, the 21 x 3 tip stands upright, reaching from y 10 to 30 on column 20
    // while row 20 stays narrow.
    b.angle = 90;
    Stroke s(img, 0, b);
    s.moveTo(QPointF(20.5, 20.5));
    EXPECT_EQ(qRed(layer0(img).pixel(20, 11)), 255); // now vertical
    EXPECT_EQ(qRed(layer0(img).pixel(11, 20)), 0);
}

TEST(Paint, StrokeStaysInsideTheSelection) {
    Image img = blackImage(40, 20);
    // Only the left half, x 0..19, is selected, so the stroke's right part paints nothing.
    img.selection.selectRect(QSize(40, 20), QRect(0, 0, 20, 20));
    Stroke s(img, 0, solid(BrushSettings::Rectangle, 6, 6));
    s.moveTo(QPointF(2, 10));
    s.lineTo(QPointF(38, 10));
    EXPECT_EQ(qRed(layer0(img).pixel(10, 10)), 255);
    EXPECT_EQ(qRed(layer0(img).pixel(19, 10)), 255);
    for (int x = 20; x < 40; ++x) EXPECT_EQ(qRed(layer0(img).pixel(x, 10)), 0) << x;
}

TEST(Paint, LockedOrVectorLayerRefusesTheStroke) {
    Image img = blackImage(20, 20);
    const int top = img.layers.addImageLayer(20, 20);
    img.layers.layerAs<ImageLayer>(top)->bitmap.fill(qRgb(0, 0, 0));
    img.layers.layer(top).locked = true;
    Stroke s(img, top, solid(BrushSettings::Rectangle, 6, 6));
    // A locked image layer makes the stroke invalid, and moveTo then paints nothing and returns an
    // empty rectangle.
    EXPECT_FALSE(s.isValid());
    EXPECT_TRUE(s.moveTo(QPointF(10, 10)).isEmpty());
    EXPECT_EQ(qRed(img.layers.layerAs<ImageLayer>(top)->bitmap.pixel(10, 10)), 0);
    // The background is locked in place, not against painting.
    ASSERT_TRUE(img.layers.layer(0).locked);
    // The background is locked as well but still accepts a stroke.
    EXPECT_TRUE(Stroke(img, 0, solid(BrushSettings::Rectangle, 6, 6)).isValid());

    Version v(std::move(img));
    // With a Version, refusals on the locked layer and on a shape layer return false and leave no
    // undo entry behind.
    EXPECT_FALSE(strokePolyline(v, "Brush", top, QPolygonF({QPointF(2, 2), QPointF(18, 18)}), solid(BrushSettings::Circle, 4, 4)));
    EXPECT_FALSE(fillLayer(v, "Fill", top, QPointF(3, 3), FillSettings{}));
    const int shape = v.image().layers.add(std::make_unique<ShapeLayer>());
    EXPECT_FALSE(strokePolyline(v, "Brush", shape, QPolygonF({QPointF(2, 2)}), solid(BrushSettings::Circle, 4, 4)));
    EXPECT_FALSE(v.image().history.canUndo());
}

TEST(Paint, PaintsOnALayerByItsPosition) {
    Image img = blackImage(40, 40);
    const int top = img.layers.addImageLayer(10, 10);
    auto* il = img.layers.layerAs<ImageLayer>(top);
    il->bitmap.fill(qRgb(0, 0, 0));
    il->posX = 20;
    il->posY = 20;
    // The layer sits at (20, 20), so the canvas point (25, 25) is layer pixel (5, 5), and the 2 x
    // 2 tip covers canvas pixels 24..25.
    const QRect changed = strokePolyline(img, top, QPolygonF({QPointF(25, 25)}), solid(BrushSettings::Rectangle, 2, 2));
    EXPECT_EQ(changed, QRect(24, 24, 2, 2));
    EXPECT_EQ(qRed(il->bitmap.pixel(5, 5)), 255);
    // Only the layer is painted; the background below keeps black.
    EXPECT_EQ(qRed(layer0(img).pixel(25, 25)), 0);
}

TEST(Paint, EraserMakesPixelsTransparent) {
    Image img = blackImage(20, 20);
    BrushSettings b = solid(BrushSettings::Rectangle, 6, 6);
    b.fill = BrushSettings::Eraser;
    b.eraserOpacity = 1.0;
    strokePolyline(img, 0, QPolygonF({QPointF(5, 10)}), b);
    // Half eraser opacity takes away half of 255, leaving 127.
    b.eraserOpacity = 0.5;
    strokePolyline(img, 0, QPolygonF({QPointF(15, 10)}), b);
    EXPECT_EQ(qAlpha(layer0(img).pixel(5, 10)), 0);
    EXPECT_EQ(qAlpha(layer0(img).pixel(15, 10)), 127);
    EXPECT_EQ(qAlpha(layer0(img).pixel(10, 10)), 255);
}

TEST(Paint, BackgroundEraserTakesOnlyColoursNearTheCentre) {
    Image img(20, 20);
    Bitmap& b = layer0(img);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) b.setPixel(x, y, x < 10 ? qRgb(20, 200, 20) : qRgb(200, 30, 30));
    // This pixel sits within the tolerance of the green at the tip's centre, so it is erased along
    // with the plain green.
    b.setPixel(8, 10, qRgb(40, 180, 40)); // close to green, within a tolerance of 0.1 (25)
    BrushSettings e = solid(BrushSettings::Rectangle, 8, 8);
    e.fill = BrushSettings::SmartEraser;
    e.chromaTolerance = 0.1;
    strokePolyline(img, 0, QPolygonF({QPointF(8.5, 10.5)}), e);
    EXPECT_EQ(qAlpha(b.pixel(6, 10)), 0);
    EXPECT_EQ(qAlpha(b.pixel(8, 10)), 0);
    // Red pixels inside the tip are too far from the centre's green and keep full alpha.
    EXPECT_EQ(qAlpha(b.pixel(11, 10)), 255);
}

TEST(Paint, CloneCopiesFromTheOffsetAsItWas) {
    Image img(60, 20);
    Bitmap& b = layer0(img);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) b.setPixel(x, y, qRgb(x * 4, y * 10, 7));
    const Bitmap orig = b.copy(b.rect());
    Stroke s(img, 0, solid(BrushSettings::Rectangle, 6, 6), Stroke::Kind::Clone);
    // Clone reads from 30 pixels to the left of each dab, so canvas x 37..51 must show the
    // original pixels 7..21.
    s.setCloneOffset(QPointF(-30, 0)); // the source lies 30 pixels to the left
    s.moveTo(QPointF(40, 10));
    s.lineTo(QPointF(50, 10));
    for (int x = 37; x <= 51; ++x) EXPECT_EQ(b.pixel(x, 10), orig.pixel(x - 30, 10)) << x;
    // The source area itself is only read, never written.
    EXPECT_EQ(b.pixel(30, 10), orig.pixel(30, 10));
}

TEST(Paint, HealingRemovesADarkSpotFromASmoothGradient) {
    for (int method : {0, 1}) {
        Image img(64, 64);
        const Bitmap clean = gradient(64, 64);
        layer0(img) = clean;
        for (int y = 30; y < 35; ++y)
            for (int x = 30; x < 35; ++x) layer0(img).setPixel(x, y, qRgb(5, 5, 5));
        // The 9 x 9 tip centred at 32.5 starts at 32.5 - 4.5 = 28, which gives the changed
        // rectangle (28, 28, 9, 9) that finish reports.
        Stroke s(img, 0, solid(BrushSettings::Rectangle, 9, 9), Stroke::Kind::Heal);
        // Both heal methods run with the same second argument, 4, and must meet the same bound.
        s.setHeal(method, 4);
        s.moveTo(QPointF(32.5, 32.5));
        EXPECT_EQ(qRed(layer0(img).pixel(32, 32)), 5); // nothing until the stroke ends
        const QRect changed = s.finish();
        EXPECT_EQ(changed, QRect(28, 28, 9, 9));
        int worst = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb a = layer0(img).pixel(x, y), c = clean.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(c)), std::abs(qGreen(a) - qGreen(c)), std::abs(qBlue(a) - qBlue(c))});
            }
        // After healing, no channel of any pixel may differ from the clean gradient by more than
        // 12.
        EXPECT_LE(worst, 12) << "method " << method;
    }
}

TEST(Paint, RetouchModesUnderTheTip) {
    struct Case { RetouchSettings r; QRgb before, after; };
    RetouchSettings darken;
    darken.mode = RetouchSettings::Brightness;
    darken.brightness = -40;
    RetouchSettings lighten = darken;
    lighten.brightness = 30;
    RetouchSettings grey;
    grey.mode = RetouchSettings::Saturation;
    grey.saturation = -100;
    // Brightness -40 takes 100, 150, 30 to 60, 110 and a clamped 0; +30 clamps 240 to 255;
    // saturation -100 turns pure blue into the grey 29, about 0.114 x 255.
    const Case cases[] = {
        {darken, qRgb(100, 150, 30), qRgb(60, 110, 0)},
        {lighten, qRgb(100, 150, 240), qRgb(130, 180, 255)},
        {grey, qRgb(0, 0, 255), qRgb(29, 29, 29)},
    };
    for (const Case& c : cases) {
        Image img(20, 20);
        layer0(img).fill(c.before);
        Stroke s(img, 0, solid(BrushSettings::Rectangle, 6, 6), Stroke::Kind::Retouch);
        s.setRetouch(c.r);
        s.moveTo(QPointF(10, 10));
        EXPECT_EQ(layer0(img).pixel(10, 10) & 0xFFFFFF, c.after & 0xFFFFFF);
        EXPECT_EQ(layer0(img).pixel(1, 1) & 0xFFFFFF, c.before & 0xFFFFFF);
    }
}

TEST(Paint, PixelizeMakesBlocksOnTheLayerGrid) {
    Image img(40, 40);
    layer0(img) = gradient(40, 40);
    RetouchSettings r;
    r.mode = RetouchSettings::Pixelize;
    // Blocks of 8 fall on the layer's own grid, so pixels 16..23 form one block and pixel 24
    // starts the next.
    r.pixelizeBlockSize = 8;
    Stroke s(img, 0, solid(BrushSettings::Rectangle, 20, 20), Stroke::Kind::Retouch);
    s.setRetouch(r);
    s.moveTo(QPointF(20, 20));
    for (int y = 16; y < 24; ++y)
        for (int x = 16; x < 24; ++x) EXPECT_EQ(layer0(img).pixel(x, y), layer0(img).pixel(16, 16));
    EXPECT_NE(layer0(img).pixel(16, 16), layer0(img).pixel(24, 16));
}

TEST(Paint, BlurSmoothsAnEdgeUnderTheTipOnly) {
    Image img(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) layer0(img).setPixel(x, y, x < 20 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    RetouchSettings r;
    r.mode = RetouchSettings::Blur;
    r.blurRadius = 2;
    // The 10 x 4 tip centred at (20, 10) covers rows 8..11, so row 2 keeps its hard edge.
    Stroke s(img, 0, solid(BrushSettings::Rectangle, 10, 4), Stroke::Kind::Retouch);
    s.setRetouch(r);
    s.moveTo(QPointF(20, 10));
    const int left = qRed(layer0(img).pixel(19, 10)), right = qRed(layer0(img).pixel(20, 10));
    // Blur lifts the black side and lowers the white side of the edge at x 19 and x 20.
    EXPECT_GT(left, 40);
    EXPECT_LT(right, 215);
    EXPECT_EQ(qRed(layer0(img).pixel(19, 2)), 0);
}

TEST(Paint, FloodFillFollowsTheTolerance) {
    // Three vertical bands 100 | 108 | 200, and an island of 100 inside the 200 band.
    Bitmap b(30, 10, PixelFormat::ie24RGB);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 30; ++x) {
            const int v = x < 10 ? 100 : x < 20 ? 108 : 200;
            b.setPixel(x, y, qRgb(v, v, v));
        }
    b.setPixel(25, 5, qRgb(100, 100, 100));
    struct Case { int tolerance; QRect bounds; int count; };
    // The seed is 100: tolerance 7 stops at the 108 band, 8 takes it in, and only 100 reaches the
    // 200 band, 300 pixels in all.
    const Case cases[] = {{0, QRect(0, 0, 10, 10), 100}, {7, QRect(0, 0, 10, 10), 100}, {8, QRect(0, 0, 20, 10), 200},
                          {100, QRect(0, 0, 30, 10), 300}};
    for (const Case& c : cases) {
        QRect bounds;
        const Bitmap m = floodRegion(b, QPoint(2, 2), c.tolerance, &bounds);
        int count = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 30; ++x) count += m.constScanline(y)[x] == 255;
        EXPECT_EQ(bounds, c.bounds) << c.tolerance;
        EXPECT_EQ(count, c.count) << c.tolerance;
        // The island of 100 inside the 200 band is reached only when the fill spreads through the
        // band itself.
        EXPECT_EQ(m.constScanline(5)[25] == 255, c.tolerance >= 100) << "the island is not connected";
    }
}

TEST(Paint, FillAndAlphaFillOnALayer) {
    Image img(20, 20);
    Bitmap& b = layer0(img);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) b.setPixel(x, y, x < 10 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    FillSettings f;
    f.color = qRgb(255, 0, 0);
    // The fill stops at the white half and reports the 10 x 20 region it changed.
    EXPECT_EQ(fillLayer(img, 0, QPointF(2, 2), f), QRect(0, 0, 10, 20));
    EXPECT_EQ(b.pixel(9, 19) & 0xFFFFFF, qRgb(255, 0, 0) & 0xFFFFFF);
    EXPECT_EQ(b.pixel(10, 0) & 0xFFFFFF, qRgb(255, 255, 255) & 0xFFFFFF);
    f.alphaFill = true;
    f.alpha = 77;
    // With alphaFill only the alpha changes, set to 77 over the white region, while the red half
    // keeps 255.
    fillLayer(img, 0, QPointF(15, 5), f);
    EXPECT_EQ(qAlpha(b.pixel(15, 5)), 77);
    EXPECT_EQ(qAlpha(b.pixel(5, 5)), 255);
}

TEST(Paint, ReplaceColorWithinTolerance) {
    Bitmap b(3, 1, PixelFormat::ie24RGB);
    b.setPixel(0, 0, qRgb(100, 100, 100));
    b.setPixel(1, 0, qRgb(103, 97, 100));
    b.setPixel(2, 0, qRgb(104, 100, 100));
    // With tolerance 3 the pixel off by 3 in a channel is replaced and the one off by 4 is not, so
    // the rectangle covers the first two pixels.
    EXPECT_EQ(replaceColor(b, qRgb(100, 100, 100), qRgb(1, 2, 3), 3), QRect(0, 0, 2, 1));
    EXPECT_EQ(b.pixel(1, 0) & 0xFFFFFF, qRgb(1, 2, 3) & 0xFFFFFF);
    EXPECT_EQ(b.pixel(2, 0) & 0xFFFFFF, qRgb(104, 100, 100) & 0xFFFFFF);
}

TEST(Paint, OneStrokeIsOneSmallUndoEntryThatRestoresExactly) {
    Image start(300, 200);
    Bitmap& b = layer0(start);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x) b.setPixel(x, y, qRgb((x * 7) & 255, (y * 13) & 255, (x * y) & 255));
    const Bitmap orig = b.copy(b.rect());
    Version v(start);
    BrushSettings brush = solid(BrushSettings::Circle, 10, 10, qRgb(250, 10, 10));
    brush.feather = 2;
    // The polyline spans x 20..80 and y 20..40 with a tip about 10 wide, roughly 70 x 30 pixels of
    // change.
    ASSERT_TRUE(strokePolyline(v, "Brush", 0, QPolygonF({QPointF(20, 20), QPointF(60, 40), QPointF(80, 30)}), brush));
    ASSERT_EQ(v.image().history.undoCount(), 1);
    EXPECT_EQ(v.image().history.undoCaption(0), "Brush");
    // Only the stroke's rectangle is kept: 70 x 30 pixels or so, not the 300 x 200 layer.
    EXPECT_LT(v.image().history.ownedPixelBytes(), size_t(80 * 40 * 3));
    const Bitmap painted = layer0(v.image()).copy(orig.rect());
    EXPECT_NE(painted.pixel(60, 40), orig.pixel(60, 40));
    v.undo();
    const Bitmap& back = layer0(v.image());
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(std::memcmp(back.constScanline(y), orig.constScanline(y), 300 * 3), 0) << "row " << y;
    // The undone layer has no alpha channel again.
    EXPECT_FALSE(back.hasAlpha());
    v.redo();
    // Redo must give back exactly the pixels copied after the stroke.
    for (int y = 0; y < 200; ++y)
        ASSERT_EQ(std::memcmp(layer0(v.image()).constScanline(y), painted.constScanline(y), 300 * 3), 0) << "row " << y;
}

TEST(Paint, EraserStrokeUndoesToOpaque) {
    Version v(blackImage(30, 30));
    BrushSettings e = solid(BrushSettings::Circle, 8, 8);
    e.fill = BrushSettings::Eraser;
    ASSERT_TRUE(strokePolyline(v, "Eraser", 0, QPolygonF({QPointF(15, 15)}), e));
    EXPECT_EQ(qAlpha(layer0(v.image()).pixel(15, 15)), 0);
    v.undo();
    // Undo brings the erased pixel back to full alpha.
    EXPECT_EQ(qAlpha(layer0(v.image()).pixel(15, 15)), 255);
}

TEST(Paint, BuiltInShapeMasks) {
    const Bitmap rect = builtInShapeMask(BrushSettings::Rectangle, 5, 4);
    // Every pixel of the rectangle mask is painted, corners included.
    EXPECT_EQ(qRed(rect.pixel(0, 0)), 255);
    const Bitmap circle = builtInShapeMask(BrushSettings::Circle, 20, 20);
    // The circle's corner lies outside it and its centre inside.
    EXPECT_EQ(qRed(circle.pixel(0, 0)), 0);
    EXPECT_EQ(qRed(circle.pixel(10, 10)), 255);
    // A 3 x 3 rounded rectangle has a corner ellipse of 0 x 0: every pixel painted.
    const Bitmap tiny = builtInShapeMask(BrushSettings::RoundRect, 3, 3);
    EXPECT_EQ(qRed(tiny.pixel(0, 0)), 255);
}

TEST(Paint, SmudgeDragsColourAlong) {
    Image img(40, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x) layer0(img).setPixel(x, y, x < 10 ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
    RetouchSettings r;
    r.mode = RetouchSettings::Smudge;
    // With no smudge blur the pressure alone carries the red from the left band into the white.
    r.smudgePressure = 18;
    r.smudgeBlur = 0;
    Stroke s(img, 0, solid(BrushSettings::Rectangle, 6, 6), Stroke::Kind::Retouch);
    s.setRetouch(r);
    s.moveTo(QPointF(5, 10));
    s.lineTo(QPointF(22, 10));
    EXPECT_LT(qGreen(layer0(img).pixel(18, 10)), 128); // red carried into the white
    // The stroke ends at x 22, so x 35 keeps white; row 2 lies outside the 6-pixel tip's rows.
    EXPECT_EQ(qGreen(layer0(img).pixel(35, 10)), 255);
    EXPECT_EQ(qGreen(layer0(img).pixel(18, 2)), 255);
}

TEST(Paint, CloneReadsTheOldPixelsWhereTheStrokeAlreadyPainted) {
    // Moving right with the source 4 pixels to the left, every dab's source lies partly under the
    // dabs before it: it must be read as it was before the stroke, across tile borders too.
    Image img(200, 20);
    Bitmap& b = layer0(img);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x) b.setPixel(x, y, qRgb((x * 37) & 255, (x * 11) & 255, y * 9));
    const Bitmap orig = b.copy(b.rect());
    Stroke s(img, 0, solid(BrushSettings::Rectangle, 6, 6), Stroke::Kind::Clone);
    s.setCloneOffset(QPointF(-4, 0));
    s.moveTo(QPointF(40, 10));
    s.lineTo(QPointF(100, 10));
    // Each written pixel equals the original 4 to its left, even where earlier dabs had already
    // painted that source.
    for (int x = 40; x <= 98; ++x) EXPECT_EQ(b.pixel(x, 10), orig.pixel(x - 4, 10)) << x;
    // The kept pixels are the undo entry's.
    const Bitmap before = s.before();
    for (int x = s.changedRect().left(); x <= s.changedRect().right(); ++x)
        EXPECT_EQ(before.pixel(x, 10), orig.pixel(x, 10)) << x;
}

TEST(Paint, BackgroundEraserFollowsItsRuleOnEveryPixelOfTheTip) {
    // A feathered, odd-sized tip at half strength over noise and a graded alpha, with and without
    // a soft selection: each pixel within the tolerance of the centre's colour keeps
    // alpha x (1 - coverage x selection x opacity), every other pixel keeps its alpha.
    for (const PixelFormat f : {PixelFormat::ie24RGB, PixelFormat::ie32RGB})
        for (const bool withSelection : {false, true}) {
            Image img(90, 70);
            Bitmap& b = layer0(img);
            b = Bitmap(90, 70, f);
            uint32_t noise = 12345;
            for (int y = 0; y < 70; ++y)
                for (int x = 0; x < 90; ++x) {
                    // A linear congruential step; the same seed gives the same noise in every run.
                    noise = noise * 1664525u + 1013904223u;
                    const int n = int(noise >> 26); // 0..63
                    b.setPixel(x, y, qRgb(100 + n, 120 + n / 2, 90 + (n & 31)));
                }
            Bitmap& a = b.alpha();
            for (int y = 0; y < 70; ++y)
                for (int x = 0; x < 90; ++x) a.scanline(y)[x] = uint8_t(255 - ((x * 7 + y * 3) & 127));
            if (withSelection) {
                img.selection.selectEllipse(QSize(90, 70), QRect(20, 15, 40, 30));
                // The feathered ellipse gives a soft selection whose value scales the coverage at
                // each pixel.
                img.selection.feather(4);
            }
            const Bitmap before = b.copy(b.rect());
            BrushSettings e = solid(BrushSettings::Circle, 37, 29);
            e.feather = 6;
            e.fill = BrushSettings::SmartEraser;
            e.chromaTolerance = 0.1;
            e.eraserOpacity = 0.6;
            const QPointF centre(40.3, 33.7);
            strokePolyline(img, 0, QPolygonF({centre}), e);

            // A Dab built from the same settings gives the tip's box and coverage that the stroke
            // used.
            const Dab tip(e);
            const QPoint o = tip.origin(centre);
            // The key colour is the original pixel at the middle of the tip's box.
            const QRgb key = before.pixel(o.x() + tip.boxWidth() / 2, o.y() + tip.boxHeight() / 2);
            // tol is the test's channel tolerance for chromaTolerance 0.1 of 255 (25.5), and k is
            // eraserOpacity 0.6 x 255 = 153.
            const int tol = 26, k = 153;
            int wrong = 0, erased = 0;
            for (int y = 0; y < 70; ++y)
                for (int x = 0; x < 90; ++x) {
                    const QRgb p = before.pixel(x, y);
                    int want = qAlpha(p);
                    const bool inTip = x >= o.x() && y >= o.y() && x < o.x() + tip.boxWidth() && y < o.y() + tip.boxHeight();
                    const bool near = std::abs(qRed(p) - qRed(key)) <= tol && std::abs(qGreen(p) - qGreen(key)) <= tol &&
                                      std::abs(qBlue(p) - qBlue(key)) <= tol;
                    if (inTip && near) {
                        // Coverage is indexed row by row within the tip's box.
                        int c = tip.coverage()[(y - o.y()) * tip.boxWidth() + (x - o.x())];
                        if (withSelection) c = div255(c * img.selection.value(x, y));
                        // The expected alpha is alpha x (255 - coverage x strength / 255) / 255,
                        // with each product taken through div255.
                        want = div255(want * (255 - div255(c * k)));
                    }
                    erased += want != qAlpha(p);
                    wrong += qAlpha(b.pixel(x, y)) != want;
                    // The colour channels must be untouched; only alpha may change.
                    wrong += (b.pixel(x, y) & 0xFFFFFF) != (p & 0xFFFFFF);
                }
            EXPECT_EQ(wrong, 0) << int(f) << " selection " << withSelection;
            // The case must erase at least 100 pixels, so it cannot pass by leaving the layer
            // untouched.
            EXPECT_GT(erased, 100) << "the case must erase something";
        }
}

// The painting engine's canvas-to-layer mapping: box, scale, rotation and flip.
TEST(LayerMappingTest, RotatedAndFlippedLayersMapLikeTheyAreShown) {
    ImageLayer l(20, 10);
    l.posX = 20;
    l.posY = 25;
    // Plain: an offset and the box's scale (the bitmap shown at twice its size).
    l.width = 40;
    l.height = 20;
    LayerMapping plain(l, QSize(20, 10));
    // The 20 x 10 bitmap is shown 40 x 20 at (20, 25), so canvas (30, 35) maps to ((30 - 20) / 2,
    // (35 - 25) / 2) = (5, 5).
    EXPECT_EQ(plain.toLayer(QPointF(30, 35)), QPointF(5, 5));
    // Layer pixel (0, 0)'s centre, 0.5, scales to 1, giving canvas pixel (21, 26).
    EXPECT_EQ(plain.canvasPixelOf(0, 0), QPoint(21, 26));
    EXPECT_EQ(plain.toCanvas(QRect(0, 0, 20, 10)), QRect(20, 25, 40, 20));
    l.width = 20;
    l.height = 10;
    // A quarter turn counter-clockwise about the centre (30, 30): layer x runs up the canvas.
    l.rotate = 90;
    LayerMapping turned(l, QSize(20, 10));
    const QPointF right = turned.toCanvas(QPointF(20, 5)), left = turned.toCanvas(QPointF(0, 5));
    // The right-middle point lies 10 right of the centre (30, 30); a quarter turn
    // counter-clockwise puts it 10 above, at (30, 20).
    EXPECT_NEAR(right.x(), 30, 1e-9);
    EXPECT_NEAR(right.y(), 20, 1e-9);
    EXPECT_NEAR(left.y(), 40, 1e-9);
    // Mapping a canvas point to the layer and back must give the same point.
    const QPointF back = turned.toLayer(QPointF(27.5, 33));
    EXPECT_NEAR(turned.toCanvas(back).x(), 27.5, 1e-9);
    EXPECT_NEAR(turned.toCanvas(back).y(), 33, 1e-9);
    // The turned 20 x 10 box becomes a 10 x 20 box about the centre, from (25, 20).
    EXPECT_EQ(turned.toCanvas(QRect(0, 0, 20, 10)), QRect(25, 20, 10, 20));
    // Flipped horizontally, unrotated: layer x runs right to left.
    l.rotate = 0;
    l.flip = fdHorizontal;
    LayerMapping flipped(l, QSize(20, 10));
    // Canvas x 21 is 1 into the unflipped box; flipped, that reads as layer x 19.
    EXPECT_NEAR(flipped.toLayer(QPointF(21, 30)).x(), 19, 1e-9);
}

TEST(StrokeTest, PaintsARotatedLayerWhereItIsShown) {
    Image img(60, 60);
    int index = 0;
    ImageLayer* layer = &kv::test::addTurnedLayer(img, qRgb(0, 0, 0), &index);
    BrushSettings b;
    b.shape = BrushSettings::Rectangle;
    b.width = b.height = 2;
    b.color = qRgb(255, 255, 255);
    b.antialias = false;
    // Canvas (30, 22) lies 8 pixels above the centre: layer pixel (18, 5) of the turned layer.
    const QRect changed = strokePolyline(img, index, QPolygonF({QPointF(30, 22)}), b);
    EXPECT_TRUE(changed.contains(QPoint(30, 22)));
    EXPECT_EQ(layer->bitmap.pixel(18, 5) & 0xFFFFFF, 0xFFFFFFu);
    // Layer pixel (2, 5) is where the canvas point would land without the turn; it must stay
    // black.
    EXPECT_EQ(layer->bitmap.pixel(2, 5) & 0xFFFFFF, 0u); // where the unturned box would have been
    int painted = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) painted += (layer->bitmap.pixel(x, y) & 0xFFFFFF) != 0;
    // At most nine painted pixels, so the 2 x 2 tip paints only near the mapped point.
    EXPECT_LE(painted, 9);
}

// The bucket finds the pixel under the click and the selection over each pixel through the
// layer's turn, as the brush does.
TEST(Paint, FillFollowsATurnedLayer) {
    for (const bool selected : {false, true}) {
        Image img(60, 60);
        int index = 0;
        ImageLayer* layer = &kv::test::addTurnedLayer(img, qRgb(0, 0, 0), &index);
        for (int y = 0; y < 10; ++y)
            for (int x = 10; x < 20; ++x) layer->bitmap.setPixel(x, y, qRgb(90, 90, 90));
        // Layer x 15..19 shows over canvas y 20..24.
        if (selected) img.selection.selectRect(QSize(60, 60), QRect(0, 20, 60, 5));
        FillSettings fs;
        fs.color = qRgb(255, 255, 255);
        // Canvas (30, 22): layer pixel (18, 5), in the grey end.
        EXPECT_FALSE(fillLayer(img, index, QPointF(30, 22), fs).isEmpty());
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // Layer x below 10 stays black; with the selection, layer x 10..14 keeps its grey.
                const QRgb want = x < 10 ? qRgb(0, 0, 0) : selected && x < 15 ? qRgb(90, 90, 90) : fs.color;
                ASSERT_EQ(layer->bitmap.pixel(x, y) & 0xFFFFFF, want & 0xFFFFFF) << x << "," << y << " selected " << selected;
            }
    }
}
