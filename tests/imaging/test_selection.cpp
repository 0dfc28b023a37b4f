/*
 * Checks the selection model and the operations built on it, using a small 8 by 6 canvas and
 * larger synthetic photos. Table-driven cases build a Selection with one or more calls, render its
 * mask as text with one character per pixel, and compare it row by row with a hand-drawn grid in
 * which '?' accepts any character. Further tests cover emptiness, the stored polygon versus an
 * outline derived from the mask, and lasso closing. They also cover segmentation, object
 * detection, blur, crop, border stroking through a Version as one undo entry, fills, and building
 * a selection from path layers. Helper functions generate bitmaps with known shapes, so the
 * expected pixels can be worked out by hand.
 */
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/layers/layer.h"
#include "imaging/paint/brush.h"
#include "imaging/selection/selection.h"
#include "imaging/selection/selectionops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kv::imaging;

namespace {

// Every table case uses this canvas, and it matches the grids of 8 characters by 6 rows and the
// size of the twoColours bitmap.
const QSize kCanvas(8, 6);

// '#' selected (255), '.' not (0), '?' anything (an anti-aliased edge).
std::string maskText(const Selection& s) {
    // Fully selected pixels (255) become '#', unselected pixels (0) become '.', and any partial
    // value becomes '~'. Each row ends with a newline, so the 8x6 canvas yields 54 characters.
    std::string out;
    for (int y = 0; y < kCanvas.height(); ++y) {
        for (int x = 0; x < kCanvas.width(); ++x) {
            const int v = s.value(x, y);
            out += v == 255 ? '#' : v == 0 ? '.' : '~';
        }
        out += '\n';
    }
    return out;
}

// Expected rows are joined with the same trailing newlines as maskText, so a missing row or a
// wrong width fails the length check before any wildcard is considered.
bool matches(const std::string& actual, const std::vector<std::string>& expected) {
    std::string e;
    for (const auto& row : expected) e += row + '\n';
    if (e.size() != actual.size()) return false;
    for (size_t i = 0; i < e.size(); ++i)
        if (e[i] != '?' && e[i] != actual[i]) return false;
    return true;
}

Bitmap twoColours() {
    // Left half red, right half blue, a red island inside the blue at (6, 4), and a slightly
    // different red at (1, 1) that a tolerance of 10 takes in.
    Bitmap b(8, 6, PixelFormat::ie24RGB);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) b.setPixel(x, y, x < 4 ? qRgb(200, 0, 0) : qRgb(0, 0, 200));
    // The island is surrounded by blue and does not touch the left red region, so a contiguous
    // wand started on the left never reaches it.
    b.setPixel(6, 4, qRgb(200, 0, 0));
    // This pixel differs from (200, 0, 0) by 8 in red and 6 in green; the zero-tolerance case
    // expects it left out, and the tolerance-10 case expects it taken in.
    b.setPixel(1, 1, qRgb(192, 6, 0));
    return b;
}

// The test suffix comes from name; build is applied to a fresh Selection; expected holds six
// strings of eight characters.
struct Case {
    const char* name;
    std::function<void(Selection&)> build;
    std::vector<std::string> expected;
};

class SelectionKinds : public ::testing::TestWithParam<Case> {};

// Each case starts from a default-constructed Selection, so build must produce the whole result
// itself. On failure the actual mask is printed.
TEST_P(SelectionKinds, MaskMatchesHandComputedMask) {
    Selection s;
    GetParam().build(s);
    const std::string actual = maskText(s);
    EXPECT_TRUE(matches(actual, GetParam().expected)) << actual;
}

const Case kCases[] = {
    {"Rectangle", [](Selection& s) { s.selectRect(kCanvas, QRect(1, 1, 3, 2)); },
     {"........", ".###....", ".###....", "........", "........", "........"}},
    {"ShiftAddsSecondRectangle",
     [](Selection& s) {
         s.selectRect(kCanvas, QRect(0, 0, 2, 2));
         // QRect(5, 3, 3, 3) covers x 5..7 and y 3..5, so Add unions a block in the bottom-right
         // corner.
         s.selectRect(kCanvas, QRect(5, 3, 3, 3), Selection::Add);
     },
     {"##......", "##......", "........", ".....###", ".....###", ".....###"}},
    {"CtrlSubtractsFromRectangle",
     [](Selection& s) {
         s.selectRect(kCanvas, QRect(0, 0, 8, 6));
         // The subtracted block covers x 2..5 and y 1..4, which leaves a frame two columns wide at
         // the sides and one row deep at the top and bottom.
         s.selectRect(kCanvas, QRect(2, 1, 4, 4), Selection::Subtract);
     },
     {"########", "##....##", "##....##", "##....##", "##....##", "########"}},
    {"SubtractWithoutSelectionSelectsNothing",
     [](Selection& s) { s.selectRect(kCanvas, QRect(2, 1, 4, 4), Selection::Subtract); },
     {"........", "........", "........", "........", "........", "........"}},
    {"Ellipse", [](Selection& s) { s.selectEllipse(kCanvas, QRect(0, 0, 8, 6)); },
     {"????????", "??####??", "?######?", "?######?", "??####??", "????????"}},
    {"PolygonTriangle", [](Selection& s) { s.selectPolygon(kCanvas, QPolygonF({{0, 0}, {8, 0}, {0, 6}})); },
     {"######??", "#####??.", "####??..", "##??....", "#??.....", "??......"}},
    {"LassoAddedToRectangle",
     [](Selection& s) {
         s.selectRect(kCanvas, QRect(0, 0, 2, 6));
         // Every vertex lies on a pixel boundary, so the shape covers exactly columns 4..7 of rows
         // 2..3, and the expected rows need no '?'.
         s.selectPolygon(kCanvas, QPolygonF({{4, 2}, {8, 2}, {8, 4}, {4, 4}}), Selection::Add);
     },
     {"##......", "##......", "##..####", "##..####", "##......", "##......"}},
    {"MagicWandContiguousWithTolerance", [](Selection& s) { s.magicWand(twoColours(), {0, 0}, 10, true); },
     {"####....", "####....", "####....", "####....", "####....", "####...."}},
    {"MagicWandZeroToleranceLeavesNearColour", [](Selection& s) { s.magicWand(twoColours(), {0, 0}, 0, true); },
     {"####....", "#.##....", "####....", "####....", "####....", "####...."}},
    {"MagicWandShiftAddsIsland",
     [](Selection& s) {
         s.magicWand(twoColours(), {5, 0}, 10, true);
         // The first wand takes the blue region, which is every right-half pixel except the red
         // island. Adding the wand at the island fills that hole and gives the full right half.
         // Each call builds its own twoColours bitmap.
         s.magicWand(twoColours(), {6, 4}, 10, true, Selection::Add);
     },
     {"....####", "....####", "....####", "....####", "....####", "....####"}},
    {"MagicWandCtrlSubtractsBlue",
     [](Selection& s) {
         s.selectAll(kCanvas);
         // Subtracting the blue region from everything leaves the left half plus the unconnected
         // red island at (6, 4), as in the row "####..#.".
         s.magicWand(twoColours(), {7, 0}, 10, true, Selection::Subtract);
     },
     {"####....", "####....", "####....", "####....", "####..#.", "####...."}},
    {"Invert",
     [](Selection& s) {
         s.selectRect(kCanvas, QRect(1, 1, 3, 2));
         // Inverting over kCanvas flips every pixel, so the 3x2 rectangle becomes the only
         // unselected area.
         s.invert(kCanvas);
     },
     {"########", "#...####", "#...####", "########", "########", "########"}},
    {"RectangleOutsideTheImage", [](Selection& s) { s.selectRect(kCanvas, QRect(20, 20, 5, 5)); },
     {"........", "........", "........", "........", "........", "........"}},
    {"ZeroAreaRectangle", [](Selection& s) { s.selectRect(kCanvas, QRect(2, 2, 0, 3)); },
     {"........", "........", "........", "........", "........", "........"}},
    {"MovedByDragging",
     [](Selection& s) {
         s.selectRect(kCanvas, QRect(0, 0, 3, 2));
         // The 3x2 block moves to x 6..8 and y 1..2. Column 8 lies past the 8-wide canvas, so only
         // two columns remain.
         s.translate(QPoint(6, 1));
     },
     {"........", "......##", "......##", "........", "........", "........"}},
};

// The lambda turns each case's name into the test name, so names must be unique and usable as
// gtest identifiers.
INSTANTIATE_TEST_SUITE_P(Table, SelectionKinds, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Two ways of ending with no selected pixels must both report isEmpty(): a rectangle wholly off
// the canvas, and a translation that carries every pixel off it.
TEST(Selection, EmptyResultsCountAsNoSelection) {
    Selection s;
    s.selectRect(kCanvas, QRect(20, 20, 5, 5));
    EXPECT_TRUE(s.isEmpty());
    s.selectRect(kCanvas, QRect(0, 0, 2, 2));
    // The 2x2 square at x 0..1 moves to x 100..101, far beyond the 8-pixel width.
    s.translate(QPoint(100, 0));
    EXPECT_TRUE(s.isEmpty());
}

// While the selection comes from a single polygon, polygon() returns it exactly and translate
// shifts it. Once another shape is combined with it, the outline is taken from the mask.
TEST(Selection, PolygonIsTheDrawnShapeThenTheMaskContour) {
    Selection s;
    const QPolygonF lasso({{1, 1}, {6, 1}, {6, 5}, {2, 4}});
    s.selectPolygon(kCanvas, lasso);
    EXPECT_EQ(s.polygon(), lasso);
    s.translate(QPoint(1, 0));
    EXPECT_EQ(s.polygon(), lasso.translated(1, 0));
    // A combination is no longer one drawn shape: the outline comes from the mask.
    s.selectRect(kCanvas, QRect(0, 0, 1, 1), Selection::Add);
    const QPolygonF p = s.polygon();
    ASSERT_GE(p.size(), 3);
    // (2, 1) is the lasso's (1, 1) corner after the one-pixel shift; the check expects the
    // returned contour's aligned bounding box to start there.
    EXPECT_EQ(p.boundingRect().toAlignedRect().topLeft(), QPoint(2, 1));
}

// With two points, even a cursor one pixel from the first point does not close the polygon. With
// three points, (12, 12) is 2 pixels off in each axis and within 4, while (15, 10) is 5 pixels off
// and outside.
TEST(Selection, PolygonClosesNearItsFirstPointOnlyWithThreePoints) {
    const QPolygonF two({{10, 10}, {50, 10}});
    EXPECT_FALSE(Selection::closesPolygon(two, {11, 11}, 4));
    const QPolygonF three({{10, 10}, {50, 10}, {50, 50}});
    EXPECT_TRUE(Selection::closesPolygon(three, {12, 12}, 4));
    EXPECT_FALSE(Selection::closesPolygon(three, {15, 10}, 4));
}

// ---- operations -----------------------------------------------------------------------------

Image photoOf(int w, int h, QRgb c) {
    // The fill goes to layer 0 as an ImageLayer, so a new Image must hold one there. The returned
    // image has no selection.
    Image img(w, h);
    img.layers.layerAs<ImageLayer>(0)->bitmap.fill(c);
    return img;
}

// The rectangle is shrunk by one pixel on every side only when it equals the whole image, so
// 100x80 becomes (1, 1, 98, 78). A rectangle one pixel narrower, or an interior one, comes back
// unchanged.
TEST(SelectionOps, GrabCutRectIsInsetOnlyWhenItCoversTheImage) {
    EXPECT_EQ(grabCutRect(QRect(0, 0, 100, 80), QSize(100, 80)), QRect(1, 1, 98, 78));
    EXPECT_EQ(grabCutRect(QRect(0, 0, 99, 80), QSize(100, 80)), QRect(0, 0, 99, 80));
    EXPECT_EQ(grabCutRect(QRect(10, 5, 30, 20), QSize(100, 80)), QRect(10, 5, 30, 20));
}

// A dark disc on a light, slightly noisy background.
Bitmap discPhoto(int w, int h, QPoint centre, int radius) {
    Bitmap b(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // n runs from 0 to 10 and varies with position, giving repeatable noise without a
            // random generator.
            const int n = (x * 7 + y * 13) % 11;
            // The squared-distance test avoids a square root, and pixels exactly at the radius
            // count as inside. iouWithDisc uses the same rule.
            const bool in = (x - centre.x()) * (x - centre.x()) + (y - centre.y()) * (y - centre.y()) <= radius * radius;
            // The colour ranges do not overlap: red is 30..40 inside and 220..230 outside.
            b.setPixel(x, y, in ? qRgb(30 + n, 60 + n, 150) : qRgb(230 - n, 220 - n, 190));
        }
    return b;
}

// Returns intersection over union between mask bytes above 127 and the ideal disc. When both sets
// are empty it returns 0 rather than dividing by zero. The mask is read one byte per pixel through
// constScanline.
double iouWithDisc(const Bitmap& mask, QPoint c, int r) {
    long inter = 0, uni = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            const bool a = mask.constScanline(y)[x] > 127;
            const bool b = (x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()) <= r * r;
            inter += a && b;
            uni += a || b;
        }
    return uni ? double(inter) / double(uni) : 0;
}

TEST(SelectionOps, SegmentationFindsTheDiscAtFullAndReducedSize) {
    const Bitmap photo = discPhoto(160, 120, {80, 60}, 30);
    // The disc spans x 50..110 and y 30..90, inside the rectangle (40, 20, 80, 80). A limit of
    // 1,000,000 exceeds the photo's 19,200 pixels.
    const Bitmap direct = segmentForeground(photo, QRect(40, 20, 80, 80), 5, 1'000'000);
    ASSERT_FALSE(direct.isNull());
    EXPECT_GT(iouWithDisc(direct, {80, 60}, 30), 0.95);
    // Reduced to a sixteenth of the pixels, then refined at full size.
    const Bitmap reduced = segmentForeground(photo, QRect(40, 20, 80, 80), 5, 160 * 120 / 16);
    ASSERT_FALSE(reduced.isNull());
    EXPECT_GT(iouWithDisc(reduced, {80, 60}, 30), 0.95);
}

// The selection is the whole canvas, yet detectObject must still isolate the disc with an IoU
// above 0.9.
TEST(SelectionOps, DetectObjectWithWholeImageSelectedStillFindsTheSubject) {
    Image img(120, 100);
    img.layers.layerAs<ImageLayer>(0)->setBitmap(discPhoto(120, 100, {60, 50}, 25));
    img.selection.selectAll(img.layers.canvasSize());
    ASSERT_TRUE(detectObject(img));
    ASSERT_FALSE(img.selection.isEmpty());
    EXPECT_GT(iouWithDisc(img.selection.mask(), {60, 50}, 25), 0.9);
}

// A new image has no selection, so detectObject returns false and leaves the selection empty.
TEST(SelectionOps, DetectObjectNeedsASelection) {
    Image img = photoOf(40, 30, qRgb(1, 2, 3));
    EXPECT_FALSE(detectObject(img));
    EXPECT_TRUE(img.selection.isEmpty());
}

TEST(SelectionOps, BlurOutsideKeepsTheInsideSharpAndTheSelection) {
    Image img(40, 40);
    Bitmap& b = img.layers.layerAs<ImageLayer>(0)->bitmap;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) b.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    img.selection.selectRect(QSize(40, 40), QRect(10, 10, 20, 20));
    // This copy is taken before the blur so the selection's bounds can be compared afterwards.
    const Selection before = img.selection;
    ASSERT_TRUE(blurOutsideSelection(img, 8));
    // Inside: the checkerboard untouched; outside: grey.
    EXPECT_EQ(b.pixel(15, 15), qRgb(0, 0, 0));
    EXPECT_EQ(b.pixel(16, 15), qRgb(255, 255, 255));
    EXPECT_NEAR(qRed(b.pixel(2, 2)), 128, 30);
    EXPECT_NEAR(qRed(b.pixel(35, 3)), 128, 30);
    EXPECT_EQ(img.selection.bounds(), before.bounds());
    EXPECT_EQ(img.selection.value(10, 10), 255);
    // The selection edge must stay sharp: (10, 10) is its corner, and (9, 10) lies one pixel
    // outside.
    EXPECT_EQ(img.selection.value(9, 10), 0);
}

TEST(SelectionOps, CropToEllipseMakesTheCornersTransparent) {
    Image img = photoOf(60, 40, qRgb(10, 200, 30));
    img.selection.selectEllipse(QSize(60, 40), QRect(10, 5, 30, 20));
    // The canvas shrinks to the ellipse's 30x20 bounding box. The corner (0, 0) lies outside the
    // ellipse and must become transparent, while the centre (15, 10) keeps the original colour at
    // full alpha.
    ASSERT_TRUE(cropToSelection(img));
    EXPECT_EQ(img.layers.canvasSize(), QSize(30, 20));
    const Bitmap& b = img.layers.layerAs<ImageLayer>(0)->bitmap;
    ASSERT_TRUE(b.hasAlpha());
    EXPECT_EQ(qAlpha(b.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(b.pixel(15, 10)), 255);
    EXPECT_EQ(b.pixel(15, 10), qRgba(10, 200, 30, 255));
}

TEST(SelectionOps, CropToRectangleKeepsTheLayerOpaqueAndMovesOtherLayers) {
    Image img = photoOf(60, 40, qRgb(10, 200, 30));
    // addImageLayer returns the new layer's index, which is used after the crop to read its
    // position.
    const int top = img.layers.addImageLayer(10, 10);
    img.layers.layer(top).posX = 30;
    img.layers.layer(top).posY = 20;
    img.layers.setCurrentIndex(0);
    img.selection.selectRect(QSize(60, 40), QRect(20, 10, 30, 25));
    ASSERT_TRUE(cropToSelection(img));
    EXPECT_EQ(img.layers.canvasSize(), QSize(30, 25));
    EXPECT_FALSE(img.layers.layerAs<ImageLayer>(0)->bitmap.hasAlpha());
    // The crop moves the origin by (-20, -10), so the layer at (30, 20) ends up at (10, 10).
    EXPECT_DOUBLE_EQ(img.layers.layer(top).posX, 10);
    EXPECT_DOUBLE_EQ(img.layers.layer(top).posY, 10);
}

namespace {
// Builds a solid square brush of side size, leaving every other setting at its default.
BrushSettings borderBrush(QRgb color, int size) {
    BrushSettings b;
    b.fill = BrushSettings::Solid;
    b.color = color;
    b.width = b.height = size;
    return b;
}

// Distance of pixel (x, y)'s centre from the outline of the rectangle r (corners at r's edges).
double distanceToRectOutline(const QRectF& r, int x, int y) {
    const double px = x + 0.5, py = y + 0.5;
    const double dx = std::max({r.left() - px, 0.0, px - r.right()});
    const double dy = std::max({r.top() - py, 0.0, py - r.bottom()});
    if (dx > 0 || dy > 0) return std::hypot(dx, dy);
    return std::min({px - r.left(), r.right() - px, py - r.top(), r.bottom() - py});
}
} // namespace

TEST(SelectionOps, BorderStrokesTheOutlineAcrossTheEdgeAsOneUndoEntry) {
    Image img = photoOf(50, 50, qRgb(255, 255, 255));
    img.selection.selectRect(QSize(50, 50), QRect(10, 10, 30, 30));
    Version v(std::move(img));
    const Selection before = v.image().selection;
    // The 4-pixel brush is centred on the outline at x and y 10 and 40. Pixels within 1.0 of it
    // must be red and pixels 3.5 or more away untouched; the band in between is not checked.
    ASSERT_TRUE(strokeSelectionBorder(v, QStringLiteral("Border"), selectionOutlinePolygons(v.image().selection),
                                      borderBrush(qRgb(255, 0, 0), 4)));
    const Bitmap& b = v.image().layers.layerAs<ImageLayer>(0)->bitmap;
    const QRectF outline = QPolygonF(before.polygon()).boundingRect();
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            const double d = distanceToRectOutline(outline, x, y);
            const QRgb p = b.pixel(x, y);
            if (d <= 1.0) {
                EXPECT_EQ(p, qRgb(255, 0, 0)) << x << "," << y; // both sides of the edge
            }
            if (d >= 3.5) {
                EXPECT_EQ(p, qRgb(255, 255, 255)) << x << "," << y;
            }
        }
    EXPECT_EQ(v.image().history.undoCount(), 1);
    EXPECT_EQ(v.image().history.undoCaption(0), QStringLiteral("Border"));
    // The stroke must be one undo step captioned "Border", and the selection's revision must be
    // unchanged.
    EXPECT_EQ(v.image().selection.revision(), before.revision()); // the selection is back as it was
    v.undo();
    // (25, 10) lies 0.5 below the top edge and was red before undo.
    EXPECT_EQ(v.image().layers.layerAs<ImageLayer>(0)->bitmap.pixel(25, 10), qRgb(255, 255, 255));
}

TEST(SelectionOps, BorderFollowsEveryIslandOfTheSelection) {
    Image img = photoOf(60, 30, qRgb(255, 255, 255));
    img.selection.selectRect(QSize(60, 30), QRect(5, 5, 15, 15));
    img.selection.selectRect(QSize(60, 30), QRect(35, 5, 15, 15), Selection::Add);
    Version v(std::move(img));
    const QList<QPolygonF> polygons = selectionOutlinePolygons(v.image().selection);
    // Two disjoint squares give one outline polygon each.
    ASSERT_EQ(polygons.size(), 2);
    ASSERT_TRUE(strokeSelectionBorder(v, QStringLiteral("Border"), polygons, borderBrush(qRgb(0, 0, 255), 3)));
    const Bitmap& b = v.image().layers.layerAs<ImageLayer>(0)->bitmap;
    EXPECT_EQ(b.pixel(12, 5), qRgb(0, 0, 255));
    EXPECT_EQ(b.pixel(42, 5), qRgb(0, 0, 255));
    // (12, 5) and (42, 5) lie on the top edges, (12, 12) is 7 pixels inside the first square
    // beyond the 3-pixel brush, and (27, 12) lies in the gap between x 20 and 35.
    EXPECT_EQ(b.pixel(12, 12), qRgb(255, 255, 255));
    EXPECT_EQ(b.pixel(27, 12), qRgb(255, 255, 255)); // between the islands
    EXPECT_EQ(v.image().history.undoCount(), 1);
}

TEST(SelectionOps, BorderOpacityAndOperationMix) {
    const struct {
        int transparency;
        TIERenderOperation op;
        bool unchanged, full;
    } rows[] = {
        {255, ielNormal, false, true},
        {128, ielNormal, false, false},
        {255, ielAdd, true, false}, // black added changes nothing
    };
    for (const auto& r : rows) {
        Image img = photoOf(30, 30, qRgb(200, 100, 50));
        img.selection.selectRect(QSize(30, 30), QRect(5, 5, 20, 20));
        Version v(std::move(img));
        BrushSettings brush = borderBrush(qRgb(0, 0, 0), 6);
        brush.transparency = r.transparency;
        brush.operation = r.op;
        strokeSelectionBorder(v, QStringLiteral("Border"), selectionOutlinePolygons(v.image().selection), brush);
        const int red = qRed(v.image().layers.layerAs<ImageLayer>(0)->bitmap.pixel(15, 5));
        if (r.unchanged) EXPECT_EQ(red, 200) << r.transparency;
        else if (r.full) EXPECT_EQ(red, 0);
        else {
            EXPECT_GT(red, 0);
            EXPECT_LT(red, 200);
        }
    }
}

TEST(SelectionOps, BorderNeedsAnImageLayerAndAnOutline) {
    Version v(photoOf(20, 20, qRgb(0, 0, 0)));
    // With an empty list of polygons the call fails and pushes no undo entry.
    EXPECT_FALSE(strokeSelectionBorder(v, QStringLiteral("Border"), {}, borderBrush(qRgb(255, 0, 0), 3)));
    EXPECT_EQ(v.image().history.undoCount(), 0);
}

TEST(SelectionOps, FillColourOnlyInsideTheSelection) {
    Image img = photoOf(20, 20, qRgb(0, 0, 0));
    img.selection.selectRect(QSize(20, 20), QRect(5, 5, 5, 5));
    FillParams p;
    p.color = QColor(0, 0, 255);
    ASSERT_TRUE(fillSelection(img, p));
    const Bitmap& b = img.layers.layerAs<ImageLayer>(0)->bitmap;
    // (7, 7) lies inside the 5x5 block at (5, 5), and (4, 7) lies one column to its left.
    EXPECT_EQ(b.pixel(7, 7), qRgb(0, 0, 255));
    EXPECT_EQ(b.pixel(4, 7), qRgb(0, 0, 0));
}

TEST(SelectionOps, AlphaGradientRunsFromStartToEnd) {
    // No selection is made, and the gradient still spans all 11 columns: alpha is 255 at x 0, 0 at
    // x 10, and about 127.5 at x 5, hence 128 within 1.
    Image img = photoOf(11, 3, qRgb(9, 9, 9));
    FillParams p;
    p.kind = FillParams::AlphaGradient;
    p.startAlpha = 255;
    p.endAlpha = 0;
    ASSERT_TRUE(fillSelection(img, p));
    const Bitmap& b = img.layers.layerAs<ImageLayer>(0)->bitmap;
    EXPECT_EQ(qAlpha(b.pixel(0, 1)), 255);
    EXPECT_NEAR(qAlpha(b.pixel(5, 1)), 128, 1);
    EXPECT_EQ(qAlpha(b.pixel(10, 1)), 0);
}

TEST(SelectionOps, PathPointToBitmapScalesByTheLayerBox) {
    // (30, 20) lies (20, 10) into the box. The scale is 80/40 = 2 in x and 40/20 = 2 in y, giving
    // (40, 20). A box only 0.5 wide still yields (20, 10).
    EXPECT_EQ(pathPointToBitmap({30, 20}, QRectF(10, 10, 40, 20), QSize(80, 40)), QPoint(40, 20));
    EXPECT_EQ(pathPointToBitmap({30, 20}, QRectF(10, 10, 0.5, 20), QSize(80, 20)), QPoint(20, 10));
}

// Builds a closed, selected path layer from canvas points.
std::unique_ptr<PolylineLayer> pathLayer(const std::vector<QPointF>& pts) {
    auto p = std::make_unique<PolylineLayer>();
    p->isPath = true;
    p->closed = true;
    p->setCanvasPoints(pts);
    p->selected = true;
    return p;
}

TEST(SelectionOps, SelectionFromPathsUsesTheImageLayerBelowThePaths) {
    Image img = photoOf(20, 20, qRgb(0, 0, 0));
    // The layer stack is the base image layer, this added image layer, and two path squares on
    // top. The top path layer is made current.
    const int image = img.layers.addImageLayer(20, 20);
    img.layers.add(pathLayer({{2, 2}, {10, 2}, {10, 10}, {2, 10}}));
    img.layers.add(pathLayer({{12, 12}, {18, 12}, {18, 18}, {12, 18}}));
    ASSERT_TRUE(img.layers.layer(img.layers.count() - 1).isPath());
    img.layers.setCurrentIndex(img.layers.count() - 1);
    ASSERT_TRUE(selectionFromPaths(img));
    // Both squares are unioned, and the image layer directly below the paths becomes current and
    // the only selected layer.
    EXPECT_EQ(img.layers.currentIndex(), image);
    EXPECT_EQ(img.layers.selectedIndexes(), std::vector<int>{image});
    EXPECT_EQ(img.selection.value(5, 5), 255);
    EXPECT_EQ(img.selection.value(15, 15), 255);
    // (11, 5) lies between the squares, and (5, 15) lies below the first square and left of the
    // second.
    EXPECT_EQ(img.selection.value(11, 5), 0);
    EXPECT_EQ(img.selection.value(5, 15), 0);
}

TEST(SelectionOps, SelectionFromPathsWithoutPathsSelectsNothing) {
    Image img = photoOf(20, 20, qRgb(0, 0, 0));
    img.selection.selectAll(QSize(20, 20));
    // Without any path layer the call fails and clears the earlier select-all.
    EXPECT_FALSE(selectionFromPaths(img));
    EXPECT_TRUE(img.selection.isEmpty());
}

} // namespace
