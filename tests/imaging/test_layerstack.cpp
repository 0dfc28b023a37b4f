/*
 * Checks LayerStack on its own: group numbering, arranging above the background, selection counts
 * and flags, removal, copy-on-write copies, canvas cropping, mask pairs and grouping. Most tests
 * build a stack of plain image layers named by index, change it through one LayerStack call and
 * compare the order by name, the current index or the canvas geometry. Index 0 is the background
 * throughout, and several tests check that a call leaves it where it is. The copy test reads
 * PixelAllocator's live byte count before and after copying, so it depends on nothing else
 * allocating pixels between the two reads.
 */
#include "imaging/bitmap/allocator.h"
#include "imaging/image.h"
#include "imaging/layers/layerstack.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {
// Builds n image layers of w x h named L0, L1, ..., so a later order can be read back by name;
// layer 0 is the background.
LayerStack stackOf(int n, int w = 8, int h = 6) {
    LayerStack s;
    for (int i = 0; i < n; ++i) {
        s.addImageLayer(w, h);
        s.layer(i).name = QString("L%1").arg(i);
    }
    return s;
}
// Lists the names bottom to top, in the form the arrange cases expect.
QStringList names(const LayerStack& s) {
    QStringList out;
    for (int i = 0; i < s.count(); ++i) out << s.layer(i).name;
    return out;
}
} // namespace

TEST(LayerStack, NewGroupIndexIsLargestPlusOneButAtLeast1000) {
    struct Case { std::vector<int> groups; int expected; };
    // The expected value is the largest index plus one, raised to 1000 when lower: {0, 5, 999}
    // gives 999 + 1 = 1000, {1003, 0, 1001} gives 1004 and {0, 2500, 1200} gives 2501, whatever
    // order the layers hold them in.
    const Case cases[] = {
        {{0, 0, 0}, 1000},
        {{0, 5, 999}, 1000},
        {{0, 1000}, 1001},
        {{1003, 0, 1001}, 1004},
        {{0, 2500, 1200}, 2501},
    };
    for (const auto& c : cases) {
        LayerStack s = stackOf(int(c.groups.size()));
        // Each case gets a fresh stack, so one case's group indexes never reach the next.
        for (size_t i = 0; i < c.groups.size(); ++i) s.layer(int(i)).groupIndex = c.groups[i];
        EXPECT_EQ(s.newGroupIndex(), c.expected);
    }
}

TEST(LayerStack, ArrangeNeverMovesBelowTheBackground) {
    struct Case { int index; Arrange how; QStringList expected; int current; };
    // Four layers, L0 the background: bringing L1 to the front puts it at 3, sending L3 to the
    // back stops at 1 above L0, and sending L1 backward or arranging L0 leaves the order and the
    // current index as they were.
    const Case cases[] = {
        {1, Arrange::BringToFront, {"L0", "L2", "L3", "L1"}, 3},
        {1, Arrange::BringForward, {"L0", "L2", "L1", "L3"}, 2},
        {3, Arrange::SendBackward, {"L0", "L1", "L3", "L2"}, 2},
        {3, Arrange::SendToBack, {"L0", "L3", "L1", "L2"}, 1},
        {1, Arrange::SendBackward, {"L0", "L1", "L2", "L3"}, 1},
        {0, Arrange::BringToFront, {"L0", "L1", "L2", "L3"}, 0},
    };
    for (const auto& c : cases) {
        LayerStack s = stackOf(4);
        s.setCurrentIndex(c.index);
        // The index to move is passed in explicitly; the current index is set to it first so the
        // test can see the current index follow the moved layer.
        s.arrange(c.index, c.how);
        EXPECT_EQ(names(s), c.expected) << c.index << " " << int(c.how);
        EXPECT_EQ(s.currentIndex(), c.current);
    }
}

TEST(LayerStack, SelectedCountsWithAndWithoutBackground) {
    LayerStack s = stackOf(4);
    s.layer(0).selected = true;
    s.layer(2).selected = true;
    // Passing true counts the selected background as well; false leaves it out, which gives 2 and
    // 1 here.
    EXPECT_EQ(s.selectedCount(true), 2);
    EXPECT_EQ(s.selectedCount(false), 1);
    // The flags are a snapshot of every layer's selected state, so setSelectedFlags can undo the
    // selectAll below exactly.
    const auto flags = s.selectedFlags();
    s.selectAll();
    EXPECT_EQ(s.selectedCount(), 4);
    s.setSelectedFlags(flags);
    EXPECT_EQ(s.selectedIndexes(), (std::vector<int>{0, 2}));
    // Resolving kSelectedLayers keeps the background when it is selected, unlike
    // selectedCount(false).
    EXPECT_EQ(s.resolve(kSelectedLayers), (std::vector<int>{0, 2}));
    EXPECT_EQ(s.resolve(kAllLayers).size(), 4u);
}

TEST(LayerStack, RemoveSelectedKeepsTheLastLayerAndAValidCurrent) {
    LayerStack s = stackOf(3);
    s.selectAll();
    s.setCurrentIndex(2);
    // Every layer is selected, but one is kept, and the current index 2 no longer exists, so it
    // falls back to 0.
    s.removeSelected();
    ASSERT_EQ(s.count(), 1);
    EXPECT_EQ(s.currentIndex(), 0);
}

TEST(LayerStack, CopySharesPixelsAndWritingTheCopyLeavesTheOriginal) {
    LayerStack a;
    // Two 2000 x 1500 layers, so a copy that duplicated their pixels would show clearly in the
    // allocator's live byte count.
    a.addImageLayer(2000, 1500);
    a.addImageLayer(2000, 1500);
    a.layerAs<ImageLayer>(1)->bitmap.fill(qRgb(1, 2, 3));
    const size_t live = PixelAllocator::instance().stats().liveBytes;
    LayerStack b = a;
    // An unchanged live byte count means the copy took no new pixel memory.
    EXPECT_EQ(PixelAllocator::instance().stats().liveBytes, live) << "copy allocated pixels";
    EXPECT_TRUE(b.layerAs<ImageLayer>(1)->bitmap.sharesPixelsWith(a.layerAs<ImageLayer>(1)->bitmap));
    // Writing one pixel into the copy must give it pixels of its own; the original keeps the fill
    // colour (1, 2, 3).
    b.layerAs<ImageLayer>(1)->bitmap.setPixel(0, 0, qRgb(9, 9, 9));
    b.layer(1).name = "changed";
    EXPECT_EQ(a.layerAs<ImageLayer>(1)->bitmap.pixel(0, 0), qRgb(1, 2, 3));
    // Names are independent too: renaming the copy's layer leaves the original's empty.
    EXPECT_EQ(a.layer(1).name, "");
    // Layer 0 was never written in the copy, so it still shares its pixels with the original.
    EXPECT_TRUE(b.layerAs<ImageLayer>(0)->bitmap.sharesPixelsWith(a.layerAs<ImageLayer>(0)->bitmap));
}

TEST(LayerStack, CropBackgroundGrowsCanvasToShowEveryLayer) {
    LayerStack s;
    s.addImageLayer(10, 10);
    s.layerAs<ImageLayer>(0)->bitmap.fill(qRgb(255, 0, 0));
    s.addImageLayer(4, 4);
    // The 4 x 4 layer at (-3, 8) covers x -3..0 and y 8..11; joined with the 10 x 10 background
    // this spans x -3..9 and y 0..11, a 13 x 12 canvas shifted 3 to the right.
    s.layer(1).posX = -3;
    s.layer(1).posY = 8;
    s.cropBackground(kAllLayers);
    EXPECT_EQ(s.canvasSize(), QSize(13, 12));
    EXPECT_EQ(s.layer(1).posX, 0);
    EXPECT_EQ(s.layer(1).posY, 8);
    const Bitmap& bg = s.layerAs<ImageLayer>(0)->bitmap;
    // The old background's pixel (0, 0) now sits at (3, 0) after the 3-pixel shift.
    EXPECT_EQ(bg.pixel(3, 0), qRgb(255, 0, 0)) << "old background moved by the offset";
    // The strip the canvas grew by, on the left and at the bottom, is transparent.
    EXPECT_EQ(qAlpha(bg.pixel(0, 0)), 0) << "new area is transparent";
    EXPECT_EQ(qAlpha(bg.pixel(12, 11)), 0);
}

TEST(LayerStack, CropBackgroundToOneLayerShrinksTheCanvas) {
    LayerStack s;
    s.addImageLayer(20, 20);
    s.addImageLayer(5, 6);
    s.layer(1).posX = 7;
    s.layer(1).posY = 3;
    // Cropping to layer 1 makes the canvas that layer's 5 x 6 box, and the layer moves to (0, 0).
    s.cropBackground(1);
    EXPECT_EQ(s.canvasSize(), QSize(5, 6));
    EXPECT_EQ(s.layer(1).posX, 0);
    EXPECT_EQ(s.layer(1).posY, 0);
}

TEST(LayerStack, MaskPairNeedsTheMaskDirectlyAboveAndTheSameGroup) {
    LayerStack s = stackOf(4);
    s.layer(2).isMask = true;
    // Layer 2 is a mask directly above layer 1, so layer 1 has a mask.
    EXPECT_TRUE(s.hasMask(1));
    // A mask pair also needs the two layers to share a group index, which they do not yet.
    EXPECT_FALSE(s.isMaskPair(1));
    s.layer(1).groupIndex = s.layer(2).groupIndex = s.newGroupIndex();
    EXPECT_TRUE(s.isMaskPair(1));
    // The mask itself has no mask, and layer 3 has none above it.
    EXPECT_FALSE(s.hasMask(2));
    EXPECT_FALSE(s.hasMask(3));
}

TEST(LayerStack, GroupSelectedUsesNewGroupIndex) {
    LayerStack s = stackOf(4);
    // Layer 3's 1200 is the largest index, so the new group gets 1201.
    s.layer(3).groupIndex = 1200;
    s.layer(1).selected = s.layer(2).selected = true;
    s.groupSelected();
    EXPECT_EQ(s.layer(1).groupIndex, 1201);
    EXPECT_EQ(s.layer(2).groupIndex, 1201);
    s.ungroupSelected();
    EXPECT_EQ(s.layer(1).groupIndex, 0);
    // Ungrouping resets only the selected layers to 0; layer 3 keeps 1200.
    EXPECT_EQ(s.layer(3).groupIndex, 1200);
}

TEST(Image, NewImageHasALockedBackground) {
    // A new Image always starts with one locked background of the given size and pixel format.
    Image img(30, 20, PixelFormat::ie8g);
    ASSERT_EQ(img.layers.count(), 1);
    EXPECT_TRUE(img.layers.layer(0).locked);
    EXPECT_EQ(img.layers.canvasSize(), QSize(30, 20));
    EXPECT_EQ(img.layers.background()->bitmap.format(), PixelFormat::ie8g);
}
