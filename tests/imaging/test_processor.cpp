/*
 * Tests how Processor::apply runs an operation on the current layer's bitmap, and how Selection
 * builds its masks. With no selection the operation gets the whole layer. With a rectangular
 * selection it gets a bitmap the size of the selected area, given in canvas coordinates. A
 * feathered mask mixes the result with the old pixels in proportion to the mask value. Each apply
 * records one undo entry under its caption unless automatic undo is switched off, and
 * Image::history.undo restores the snapshot.
 */
#include "imaging/image.h"
#include "imaging/proc/processor.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {
// Ignores the area argument and fills whatever bitmap it is handed, so the test's pixel checks
// show exactly which pixels the Processor passed in and wrote back.
const Processor::Operation paintRed = [](Bitmap& b, const QRect&) { b.fill(qRgb(255, 0, 0)); };
}

// (19,9) is the last pixel of the 20x10 canvas, so turning it red shows the operation got the
// whole layer; the undo then brings back the blue fill.
TEST(Processor, WithoutSelectionChangesTheWholeLayerAndRecordsUndo) {
    Image img(20, 10);
    img.layers.background()->bitmap.fill(qRgb(0, 0, 255));
    Processor proc(img);
    ASSERT_TRUE(proc.apply("Red", paintRed));
    EXPECT_EQ(img.layers.background()->bitmap.pixel(19, 9), qRgb(255, 0, 0));
    EXPECT_TRUE(img.modified);
    ASSERT_EQ(img.history.undoCount(), 1);
    EXPECT_EQ(img.history.undoCaption(0), "Red");
    img.history.undo(img);
    EXPECT_EQ(img.layers.background()->bitmap.pixel(19, 9), qRgb(0, 0, 255));
}

TEST(Processor, SelectionConfinesTheOperationAndItsUndoRectangle) {
    Image img(20, 10);
    img.layers.background()->bitmap.fill(qRgb(0, 0, 255));
    // QRect(2, 3, 4, 2) covers x 2..5 and y 3..4, so (5,4) is the last pixel inside, while (6,4)
    // and (2,5) are the first pixels outside on the right and below.
    img.selection.selectRect(img.layers.canvasSize(), QRect(2, 3, 4, 2));
    Processor proc(img);
    QRect seen;
    // The operation receives a bitmap exactly the size of the selected area, not the layer's
    // 20x10, and the area in canvas coordinates.
    ASSERT_TRUE(proc.apply("Red", [&](Bitmap& b, const QRect& area) {
        seen = area;
        EXPECT_EQ(b.size(), area.size());
        b.fill(qRgb(255, 0, 0));
    }));
    EXPECT_EQ(seen, QRect(2, 3, 4, 2));
    const Bitmap& bmp = img.layers.background()->bitmap;
    EXPECT_EQ(bmp.pixel(2, 3), qRgb(255, 0, 0));
    EXPECT_EQ(bmp.pixel(5, 4), qRgb(255, 0, 0));
    EXPECT_EQ(bmp.pixel(6, 4), qRgb(0, 0, 255));
    EXPECT_EQ(bmp.pixel(2, 5), qRgb(0, 0, 255));
    // The snapshot holds only 4x2 pixels; a copy of the whole 20x10 layer would go well past this
    // bound.
    EXPECT_LT(img.history.ownedPixelBytes(), 100u) << "only the selected rectangle is kept";
    img.history.undo(img);
    EXPECT_EQ(img.layers.background()->bitmap.pixel(3, 4), qRgb(0, 0, 255));
}

// Layer 1 is 10x10 placed at (10,10), so the canvas rectangle (12,12,2,2) lands on layer pixels
// (2,2)..(3,3) and layer pixel (4,4) keeps its initial black.
TEST(Processor, SelectionOfAnOffsetLayerUsesCanvasCoordinates) {
    Image img(20, 20);
    img.layers.addImageLayer(10, 10);
    img.layers.layer(1).posX = 10;
    img.layers.layer(1).posY = 10;
    img.selection.selectRect(img.layers.canvasSize(), QRect(12, 12, 2, 2));
    Processor proc(img);
    ASSERT_TRUE(proc.apply("Red", paintRed));
    const Bitmap& b = img.layers.layerAs<ImageLayer>(1)->bitmap;
    EXPECT_EQ(b.pixel(2, 2), qRgb(255, 0, 0));
    EXPECT_EQ(b.pixel(4, 4), qRgb(0, 0, 0));
    // The rectangle (0,0,5,5) lies wholly left of and above a layer that starts at (10,10): apply
    // returns false and adds no undo entry, so the count stays at the first apply's 1.
    img.selection.selectRect(img.layers.canvasSize(), QRect(0, 0, 5, 5));
    EXPECT_FALSE(proc.apply("Red", paintRed)) << "selection misses the layer";
    EXPECT_EQ(img.history.undoCount(), 1);
}

TEST(Processor, AutomaticUndoCanBeSwitchedOffForOneSnapshotOverSeveralLayers) {
    Image img(8, 8);
    img.layers.addImageLayer(8, 8);
    Processor proc(img);
    // One named snapshot is taken first; with automatic undo off, the applies to layers 0 and 1
    // push nothing, and the single undo returns both layers to black.
    proc.SaveUndo("Both");
    proc.setAutoUndo(false);
    for (int i : {0, 1}) {
        img.layers.setCurrentIndex(i);
        proc.apply("ignored", paintRed);
    }
    proc.setAutoUndo(true);
    ASSERT_EQ(img.history.undoCount(), 1);
    img.history.undo(img);
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(1)->bitmap.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(0)->bitmap.pixel(0, 0), qRgb(0, 0, 0));
}

// On a one-channel format the mask values 0, 64, 128 and 255 act as selection strength: white
// (255) painted over black (0) leaves each pixel at its mask value, for example 0 + 255 * 64 / 255
// = 64.
TEST(Processor, FeatheredSelectionMixesInProportion) {
    Image img(4, 1, PixelFormat::ie8g);
    Bitmap mask(4, 1, PixelFormat::ie8g);
    const uint8_t k[4] = {0, 64, 128, 255};
    for (int x = 0; x < 4; ++x) mask.scanline(0)[x] = k[x];
    img.selection.fromMask(mask);
    Processor proc(img);
    proc.apply("White", [](Bitmap& b, const QRect&) { b.fill(qRgb(255, 255, 255)); });
    const uint8_t* p = img.layers.background()->bitmap.constScanline(0);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 64);
    EXPECT_EQ(p[2], 128);
    EXPECT_EQ(p[3], 255);
}

// Trace: the union of (0,0,6,6) and (4,4,6,6) spans all 10x10; removing rows 0..4 leaves row 5 in
// full plus x 4..9 below it, so the bounds are (0,5,10,5); intersecting with columns 0..2 keeps
// only row 5, x 0..2; invert flips each value; subtracting everything empties it.
TEST(Selection, ModesCombineMasks) {
    const QSize c(10, 10);
    Selection s;
    s.selectRect(c, QRect(0, 0, 6, 6));
    s.selectRect(c, QRect(4, 4, 6, 6), Selection::Add);
    EXPECT_EQ(s.bounds(), QRect(0, 0, 10, 10));
    s.selectRect(c, QRect(0, 0, 10, 5), Selection::Subtract);
    EXPECT_EQ(s.bounds(), QRect(0, 5, 10, 5));
    s.selectRect(c, QRect(0, 0, 3, 10), Selection::Intersect);
    EXPECT_EQ(s.bounds(), QRect(0, 5, 3, 1));
    s.invert(c);
    EXPECT_EQ(s.value(0, 5), 0);
    EXPECT_EQ(s.value(9, 9), 255);
    s.selectRect(c, QRect(0, 0, 10, 10), Selection::Subtract);
    EXPECT_TRUE(s.isEmpty());
}

// Column 4 is a black wall; pixel (7,1) differs from the grey seed by at most 5 in any channel, so
// a tolerance of 10 takes it in and a tolerance of 2 leaves it out.
TEST(Selection, MagicWandContiguousStopsAtEdges) {
    Bitmap b(9, 3, PixelFormat::ie24RGB);
    b.fill(qRgb(100, 100, 100));
    for (int y = 0; y < 3; ++y) b.setPixel(4, y, qRgb(0, 0, 0)); // a wall
    b.setPixel(7, 1, qRgb(105, 98, 100));
    Selection s;
    // Contiguous fill from (0,0) cannot cross the wall and stops at x = 3, giving bounds
    // (0,0,4,3).
    s.magicWand(b, {0, 0}, 10, true);
    EXPECT_EQ(s.bounds(), QRect(0, 0, 4, 3));
    // Non-contiguous mode takes every similar pixel on the bitmap, so the bounds reach x = 8 while
    // the wall itself stays unselected.
    s.magicWand(b, {0, 0}, 10, false);
    EXPECT_EQ(s.bounds(), QRect(0, 0, 9, 3));
    EXPECT_EQ(s.value(4, 1), 0);
    EXPECT_EQ(s.value(7, 1), 255);
    s.magicWand(b, {0, 0}, 2, false);
    EXPECT_EQ(s.value(7, 1), 0);
}
