// The layer commands done on a plain Image: new layers, layers from a selection, duplicates,
// background conversion, merging, locking, opacity and arrangement.
#include "imaging/image.h"
#include "imaging/layers/layerops.h"
#include "imaging/render/compositor.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::imagesClose;
using kv::test::solid;

namespace {

// Pure colours that the tests fill layers with and compare exactly against pixel values.
constexpr QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255), kGreen = qRgb(0, 255, 0);

// Builds a one-layer Image whose solid background is marked locked, as a new Image has; the format
// defaults to ie24RGB.
Image photo(int w, int h, QRgb c, PixelFormat f = PixelFormat::ie24RGB) {
    Image img;
    auto bg = std::make_unique<ImageLayer>(solid(w, h, c, f));
    bg->locked = true;
    img.layers.add(std::move(bg));
    return img;
}

// Adds a solid layer at (x, y) and returns it through the index add reports, so a caller can set
// further fields on it.
Layer& addSolid(LayerStack& s, int x, int y, int w, int h, QRgb c) {
    auto l = std::make_unique<ImageLayer>(solid(w, h, c));
    l->posX = x;
    l->posY = y;
    return s.layer(s.add(std::move(l)));
}

// Reads only alpha; the cast assumes l is an ImageLayer, which holds for every layer these tests
// pass.
int alphaAt(const Layer& l, int x, int y) { return qAlpha(static_cast<const ImageLayer&>(l).bitmap.pixel(x, y)); }

} // namespace

TEST(LayerOps, AnEmptyLayerOnAGreyBackgroundIsTransparentGreyOfTheSameSize) {
    Image img = photo(30, 20, qRgb(90, 90, 90), PixelFormat::ie8g);
    const int i = addEmptyLayer(img.layers);
    // The new layer goes on top of the single background, at index 1.
    ASSERT_EQ(i, 1);
    const auto* il = img.layers.layerAs<ImageLayer>(1);
    ASSERT_TRUE(il);
    EXPECT_EQ(il->bitmap.format(), PixelFormat::ie8g);
    EXPECT_EQ(il->bitmap.size(), QSize(30, 20));
    // Both corners are fully transparent, so the new layer hides nothing.
    EXPECT_EQ(alphaAt(*il, 0, 0), 0);
    EXPECT_EQ(alphaAt(*il, 29, 19), 0);
    EXPECT_EQ(flatten(img.layers).pixel(5, 5), qRgb(90, 90, 90)); // nothing shows yet

    LayerStack empty;
    // With no background there is nothing to take a size or format from, and -1 reports the
    // refusal.
    EXPECT_EQ(addEmptyLayer(empty), -1);
}

TEST(LayerOps, PixelFormatCorrectionFollowsTheBackgroundButNeverTouchesIt) {
    Image img = photo(8, 8, qRgb(10, 20, 30), PixelFormat::ie8g);
    addSolid(img.layers, 0, 0, 4, 4, kRed);
    // Index 0 is the background and is never converted.
    EXPECT_FALSE(correctPixelFormat(img.layers, 0));
    // Layer 1 is converted to the background's ie8g format and the call reports the change.
    EXPECT_TRUE(correctPixelFormat(img.layers, 1));
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(1)->bitmap.format(), PixelFormat::ie8g);
    EXPECT_FALSE(correctPixelFormat(img.layers, 1)); // already right
    // An index past the end returns false.
    EXPECT_FALSE(correctPixelFormat(img.layers, 7));
}

TEST(LayerOps, LayerViaCopyTakesTheSelectedPixelsAndLeavesTheSource) {
    Image img = photo(20, 10, kBlue);
    // The red layer covers canvas x 10..19 and is the current layer, since it was added last.
    addSolid(img.layers, 10, 0, 10, 10, kRed); // right half red, current
    // The selection covers x 8..13 and y 2..5, so its overlap with the red layer is x 10..13, the
    // box (10, 2, 4, 4).
    img.selection.selectRect({20, 10}, QRect(8, 2, 6, 4));
    const Bitmap before = flatten(img.layers);
    // The copy goes above the current layer, at index 2.
    const int i = createLayerFromSelection(img, false);
    ASSERT_EQ(i, 2);
    const Layer& nl = img.layers.layer(2);
    EXPECT_EQ(QRectF(nl.posX, nl.posY, nl.width, nl.height), QRectF(10, 2, 4, 4)); // only where the layer was
    EXPECT_EQ(static_cast<const ImageLayer&>(nl).bitmap.pixel(0, 0), kRed);
    // A copy laid exactly over its source leaves the flattened image as it was.
    EXPECT_TRUE(imagesClose(flatten(img.layers), before, 0, "via-copy"));
    // Layer pixel (0, 2) is canvas (10, 2), inside the selection, and it stays opaque because
    // copying does not clear the source.
    EXPECT_EQ(alphaAt(img.layers.layer(1), 0, 2), 255);
}

TEST(LayerOps, LayerViaCutMakesTheSourceTransparentThere) {
    Image img = photo(20, 10, kBlue);
    img.selection.selectRect({20, 10}, QRect(2, 2, 5, 3));
    // Cutting from the background, which is locked against moving but not against losing pixels.
    img.layers.setCurrentIndex(0);
    const Bitmap before = flatten(img.layers);
    ASSERT_EQ(createLayerFromSelection(img, true), 1);
    // Pixel (3, 3) lies inside the selected x 2..6, y 2..4 and is cleared, while (1, 1) outside it
    // keeps full alpha.
    EXPECT_EQ(alphaAt(img.layers.layer(0), 3, 3), 0);
    EXPECT_EQ(alphaAt(img.layers.layer(0), 1, 1), 255);
    EXPECT_TRUE(imagesClose(flatten(img.layers), before, 0, "via-cut")); // the piece lies where it was
}

TEST(LayerOps, LayerFromSelectionRefusesWithoutPixelsToTake) {
    Image img = photo(20, 10, kBlue);
    EXPECT_EQ(createLayerFromSelection(img, false), -1); // no selection
    addSolid(img.layers, 0, 0, 4, 4, kRed);
    img.selection.selectRect({20, 10}, QRect(10, 5, 4, 4)); // nowhere near the current layer
    // The red layer covers x 0..3 and the selection x 10..13; with no overlap the cut refuses as
    // well.
    EXPECT_EQ(createLayerFromSelection(img, true), -1);
    EXPECT_EQ(img.layers.count(), 2);
    // A refused cut leaves the layer count and the source pixels unchanged.
    EXPECT_EQ(alphaAt(img.layers.layer(1), 0, 0), 255);
}

TEST(LayerOps, SelectNewLayerLeavesOnlyTheTopSelectedAndNoPixelSelection) {
    Image img = photo(10, 10, kBlue);
    addSolid(img.layers, 0, 0, 4, 4, kRed);
    addSolid(img.layers, 0, 0, 4, 4, kGreen);
    img.layers.selectAll();
    img.selection.selectRect({10, 10}, QRect(0, 0, 3, 3));
    // Both the layer selection and the pixel selection are set first, so the test sees both reset.
    selectNewLayer(img);
    EXPECT_TRUE(img.selection.isEmpty());
    // Only the topmost layer, index 2, stays selected and becomes current.
    EXPECT_EQ(img.layers.selectedIndexes(), std::vector<int>{2});
    EXPECT_EQ(img.layers.currentIndex(), 2);
}

TEST(LayerOps, DuplicateCopiesSelectedLayersAboveTheBackgroundSharingPixels) {
    Image img = photo(10, 10, kBlue);
    addSolid(img.layers, 1, 1, 4, 4, kRed);
    addSolid(img.layers, 2, 2, 4, 4, kGreen);
    // The background and the top layer are selected, so the test sees the background skipped.
    img.layers.layer(0).selected = true;
    img.layers.layer(2).selected = true;
    const auto copies = duplicateSelectedLayers(img.layers);
    // Only layer 2 is copied; its copy lands at index 3, above it, and becomes the only selected
    // layer.
    ASSERT_EQ(copies, std::vector<int>{3});
    EXPECT_EQ(img.layers.selectedIndexes(), std::vector<int>{3});
    EXPECT_NE(img.layers.layer(3).id, img.layers.layer(2).id);
    // The copy gets a new id but shares its pixels with the source until one is written.
    EXPECT_TRUE(img.layers.layerAs<ImageLayer>(3)->bitmap.sharesPixelsWith(img.layers.layerAs<ImageLayer>(2)->bitmap));

    img.layers.selectOnly(0);
    // With only the background selected nothing is copied and the count stays at 4.
    EXPECT_TRUE(duplicateSelectedLayers(img.layers).empty());
    EXPECT_EQ(img.layers.count(), 4);
}

TEST(LayerOps, ConvertBackgroundPutsATransparentBaseOfTheSameFormatBelow) {
    Image img = photo(12, 8, kRed, PixelFormat::ie8g);
    // The background's box is hidden first, to see that this state moves to the new base.
    img.layers.layer(0).visibleBox = false;
    ASSERT_TRUE(convertBackgroundToLayer(img.layers));
    ASSERT_EQ(img.layers.count(), 2);
    const auto* base = img.layers.layerAs<ImageLayer>(0);
    EXPECT_EQ(base->bitmap.format(), PixelFormat::ie8g);
    EXPECT_EQ(base->bitmap.size(), QSize(12, 8));
    EXPECT_EQ(alphaAt(*base, 6, 4), 0);
    // The base takes over the hidden box, while the former background, now at index 1, shows its
    // box and is unlocked.
    EXPECT_FALSE(base->visibleBox);
    EXPECT_FALSE(img.layers.layer(1).locked);
    EXPECT_TRUE(img.layers.layer(1).visibleBox);
    EXPECT_EQ(img.layers.currentIndex(), 1);
    // The former background becomes current and no layer stays selected.
    EXPECT_EQ(img.layers.selectedCount(), 0);

    LayerStack empty;
    // An empty stack has no background to convert, so the call returns false.
    EXPECT_FALSE(convertBackgroundToLayer(empty));
}

TEST(LayerOps, MergeAllKeepsTheLookOfAMaskDirectlyAboveTheBackground) {
    Image img = photo(8, 4, kRed);
    // The mask keeps the left four columns (255) and removes the right four (0).
    Bitmap m(8, 4, PixelFormat::ie8g);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) m.scanline(y)[x] = x < 4 ? 255 : 0;
    auto mask = std::make_unique<ImageLayer>(m);
    mask->isMask = true;
    // The mask layer is hidden, yet the merge still applies it.
    mask->visible = false;
    img.layers.add(std::move(mask));
    // A shared group index of 1000 makes the background and the mask directly above it a mask
    // pair.
    img.layers.layer(0).groupIndex = img.layers.layer(1).groupIndex = 1000;
    // The green strip covers x 6..7 and lies above the pair, so the mask does not reach it.
    addSolid(img.layers, 6, 0, 2, 4, kGreen);

    ASSERT_TRUE(mergeAllLayers(img.layers));
    ASSERT_EQ(img.layers.count(), 1);
    const auto* bg = img.layers.background();
    EXPECT_EQ(bg->bitmap.pixel(1, 1), kRed);    // kept by the mask
    EXPECT_EQ(qAlpha(bg->bitmap.pixel(4, 1)), 0); // masked away: transparent
    EXPECT_EQ(bg->bitmap.pixel(7, 1), kGreen);  // above the mask pair
    EXPECT_TRUE(bg->locked);
    // The single merged layer is a locked background and is current.
    EXPECT_EQ(img.layers.currentIndex(), 0);
}

TEST(LayerOps, MergeAllLeavesPathsOutAndDoesNothingOnOneLayer) {
    Image img = photo(10, 10, kBlue);
    auto path = std::make_unique<PolylineLayer>();
    path->isPath = true;
    path->borderColor = clWhite;
    path->borderWidth = 3;
    path->setCanvasPoints({{0, 0}, {9, 9}});
    img.layers.add(std::move(path));
    // A half-transparent green 2 x 2 corner, then set to half opacity with the multiply operation.
    addSolid(img.layers, 0, 0, 2, 2, qRgba(0, 255, 0, 128));
    img.layers.layer(2).opacity = 0.5;
    img.layers.layer(2).operation = ielMul;
    ASSERT_TRUE(mergeAllLayers(img.layers));
    const auto* bg = img.layers.background();
    // Pixel (5, 5) lies on the path's diagonal, yet keeps the background blue.
    EXPECT_EQ(bg->bitmap.pixel(5, 5), kBlue); // the path line did not enter the pixels
    EXPECT_NE(bg->bitmap.pixel(1, 1), kBlue); // the multiplied corner did
    // A second merge has nothing left to merge and returns false.
    EXPECT_FALSE(mergeAllLayers(img.layers));
}

TEST(LayerOps, MergeSelectedNeedsTwoAndSelectsTheResult) {
    Image img = photo(10, 10, kBlue);
    addSolid(img.layers, 0, 0, 3, 3, kRed);
    addSolid(img.layers, 5, 5, 3, 3, kGreen);
    img.layers.selectOnly(2);
    // One selected layer is too few to merge.
    EXPECT_FALSE(mergeSelectedLayers(img.layers));
    img.layers.layer(1).selected = true;
    const Bitmap before = flatten(img.layers);
    ASSERT_TRUE(mergeSelectedLayers(img.layers));
    EXPECT_EQ(img.layers.count(), 2);
    // The merged result sits at index 1 and is the only selected layer.
    EXPECT_EQ(img.layers.selectedIndexes(), std::vector<int>{1});
    // Merging keeps the flattened image exactly as it was.
    EXPECT_TRUE(imagesClose(flatten(img.layers), before, 0, "merge-selected"));
}

TEST(LayerOps, LockNeverTouchesTheBackground) {
    Image img = photo(10, 10, kBlue);
    addSolid(img.layers, 0, 0, 3, 3, kRed);
    img.layers.selectAll();
    // The selection includes the background, but only layer 1 changes, and that change makes the
    // call return true.
    EXPECT_TRUE(setLockOfSelected(img.layers, true));
    EXPECT_TRUE(img.layers.layer(1).locked);
    // Locking what is already locked changes nothing and returns false.
    EXPECT_FALSE(setLockOfSelected(img.layers, true));
    EXPECT_TRUE(setLockOfSelected(img.layers, false));
    EXPECT_TRUE(img.layers.layer(0).locked); // still the locked background
    EXPECT_FALSE(img.layers.layer(1).locked);
}

TEST(LayerOps, OpacityAndOperationReportOnlyTheAreaThatChanged) {
    Image img = photo(100, 100, kBlue);
    addSolid(img.layers, 10, 20, 30, 5, kRed);
    addSolid(img.layers, 60, 60, 10, 10, kGreen);
    img.layers.selectOnly(1);
    // The returned rectangle is layer 1's canvas box, (10, 20, 30, 5), the area whose look
    // changed.
    EXPECT_EQ(setOpacityOfSelected(img.layers, 0.5), QRect(10, 20, 30, 5));
    EXPECT_DOUBLE_EQ(img.layers.layer(1).opacity, 0.5);
    // Setting the same opacity again changes nothing and returns an empty rectangle.
    EXPECT_TRUE(setOpacityOfSelected(img.layers, 0.5).isEmpty()); // unchanged
    EXPECT_EQ(setOperationOfSelected(img.layers, ielScreen), QRect(10, 20, 30, 5));
    EXPECT_EQ(img.layers.layer(1).operation, ielScreen);
    // Operation value 44 also gives an empty rectangle.
    EXPECT_TRUE(setOperationOfSelected(img.layers, TIERenderOperation(44)).isEmpty());
    img.layers.deselectAll(); // none selected: the current layer
    img.layers.setCurrentIndex(2);
    // 2.0 is clamped to 1, which layer 2 already has, so nothing changes.
    EXPECT_EQ(setOpacityOfSelected(img.layers, 2.0), QRect()); // clamped to 1, as it was
    // With no layer selected the call acts on the current layer, index 2, and reports its box.
    EXPECT_EQ(setOpacityOfSelected(img.layers, 0.0), QRect(60, 60, 10, 10));
}

TEST(LayerOps, GroupUngroupAndArrange) {
    Image img = photo(10, 10, kBlue);
    // Three layers named L1..L3 at indexes 1..3, above the background.
    for (int i = 0; i < 3; ++i) addSolid(img.layers, 0, 0, 2, 2, kRed).name = QString("L%1").arg(i + 1);
    img.layers.selectOnly(1);
    // A single selected layer does not form a group.
    EXPECT_FALSE(groupSelectedLayers(img.layers));
    img.layers.layer(3).selected = true;
    ASSERT_TRUE(groupSelectedLayers(img.layers));
    // No layer has a group index yet, so the first group gets the minimum of 1000.
    EXPECT_EQ(img.layers.layer(1).groupIndex, 1000);
    EXPECT_EQ(img.layers.layer(3).groupIndex, 1000);
    // The unselected layer between them stays ungrouped.
    EXPECT_EQ(img.layers.layer(2).groupIndex, 0);
    EXPECT_TRUE(ungroupSelectedLayers(img.layers));
    // Once the layers are ungrouped there is nothing left to ungroup, so the call returns false.
    EXPECT_FALSE(ungroupSelectedLayers(img.layers));

    // With the top at index 3, no layer moves below index 1, and the background at 0 never moves.
    const struct { int current; Arrange how; int expected; bool moved; } cases[] = {
        {1, Arrange::BringToFront, 3, true}, {1, Arrange::BringForward, 2, true},
        {3, Arrange::SendToBack, 1, true},   {2, Arrange::SendBackward, 1, true},
        {1, Arrange::SendBackward, 1, false}, {3, Arrange::BringForward, 3, false},
        {0, Arrange::BringToFront, 0, false},
    };
    for (const auto& c : cases) {
        // Each case works on its own copy of the image, so every case starts from the same order.
        Image copy = img;
        copy.layers.setCurrentIndex(c.current);
        const QString name = copy.layers.layer(c.current).name;
        EXPECT_EQ(arrangeCurrentLayer(copy.layers, c.how), c.moved) << c.current << int(c.how);
        // The moved layer is found by name at the expected index, and the current index follows
        // it.
        EXPECT_EQ(copy.layers.layer(c.expected).name, name) << c.current << int(c.how);
        EXPECT_EQ(copy.layers.currentIndex(), c.expected);
    }
}
