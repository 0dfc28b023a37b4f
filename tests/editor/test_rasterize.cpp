// The rasterize prompt every pixel operation runs first.
#include "editor/imageops/rasterize.h"
#include "editor/services/translation.h"
#include "imaging/document/version.h"
#include "imaging/render/compositor.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::imaging;

namespace {

// White background, a flipped image layer (selected) and a red ellipse shape (not selected).
Image sample() {
    // Layers: 0 the background, 1 the 4x2 image moved to x 5, 2 the ellipse. The green pixel at
    // layer column 0 shows, once flipped, at column 3, which is canvas x 8.
    Image img(40, 30);
    img.layers.layerAs<ImageLayer>(0)->bitmap.fill(qRgb(255, 255, 255));
    auto il = std::make_unique<ImageLayer>(4, 2);
    il->bitmap.fill(qRgb(0, 0, 255));
    il->bitmap.setPixel(0, 0, qRgb(0, 255, 0));
    il->flip = fdHorizontal;
    il->selected = true;
    il->posX = 5;
    img.layers.add(std::move(il));
    auto sh = std::make_unique<ShapeLayer>();
    sh->shape = iesEllipse;
    sh->fillColor = RGB(255, 0, 0);
    sh->setRect(QRectF(10, 8, 20, 14));
    img.layers.add(std::move(sh));
    img.layers.layer(0).selected = false;
    return img;
}

// Pixels whose channels differ by more than `tolerance`.
int differing(const Bitmap& a, const Bitmap& b, int tolerance) {
    // Compares over a's size and takes the largest of the red, green and blue differences per
    // pixel; alpha is not compared.
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            n += std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                           std::abs(qBlue(p) - qBlue(q))}) > tolerance;
        }
    return n;
}

} // namespace

// rdYesCancel and rdYesNo ask different questions with matching buttons, and only Yes proceeds;
// rdSilent rasterizes without asking.
TEST(RasterizePrompt, AsksAsTheDialogTypeSaysAndOnlyYesProceeds) {
    struct Case {
        int dialogType;
        int answer; // -1: no question expected
        bool proceeds;
        const char* question;
    };
    const char* mustAsk = "Non-image layers must be rasterized before to process this operation. Rasterize and continue?";
    const char* alsoAsk = "Rasterize non-image layers and process them as well?";
    for (const Case& c : {Case{rdYesCancel, mrYes, true, mustAsk}, Case{rdYesCancel, mrCancel, false, mustAsk},
                          Case{rdYesNo, mrYes, true, alsoAsk}, Case{rdYesNo, mrNo, false, alsoAsk},
                          Case{rdSilent, -1, true, nullptr}}) {
        // Folds the type and the answer into one number so a failure names its case.
        SCOPED_TRACE(c.dialogType * 100 + c.answer);
        kv::test::ScriptedPrompts prompts;
        if (c.answer >= 0) prompts.answers.push_back(c.answer);
        Version v(sample());
        const Bitmap before = flatten(v.image().layers);
        EXPECT_EQ(CheckNonImageLayersAndAskToRasterize(&v, false, c.dialogType), c.proceeds);
        if (c.question) {
            ASSERT_EQ(prompts.asked.size(), 1u);
            EXPECT_EQ(prompts.asked[0].text, QString::fromUtf8(c.question));
            EXPECT_EQ(prompts.asked[0].type, int(mtConfirmation));
            EXPECT_EQ(prompts.asked[0].buttons, c.dialogType == rdYesNo ? int(mbYesNo) : int(mbYesCancel));
        } else {
            EXPECT_TRUE(prompts.asked.empty());
        }
        const LayerStack& s = v.image().layers;
        // On proceeding every layer is an image, and one undo step "Rasterize layers" holds the
        // whole change.
        if (c.proceeds) {
            for (int i = 0; i < s.count(); ++i) EXPECT_TRUE(s.layer(i).isImage()) << i;
            EXPECT_EQ(v.image().history.undoCount(), 1);
            EXPECT_EQ(v.image().history.undoCaption(0), QStringLiteral("Rasterize layers"));
            // The look is kept: the flip went into the pixels, the shape into a bitmap.
            EXPECT_EQ(s.layer(1).flip, fdNone);
            // Only antialiased pixels of the ellipse's thin outline may move.
            const Bitmap after = flatten(s);
            // No channel moves by more than 100, and fewer than 110 pixels move by more than 10.
            // The ellipse's inside at (20, 15) is unchanged, and the green pixel sits at x 5 plus
            // its flipped column 3.
            EXPECT_EQ(differing(after, before, 100), 0);
            EXPECT_LT(differing(after, before, 10), 110); // about the outline's length
            EXPECT_EQ(after.pixel(20, 15), before.pixel(20, 15));
            EXPECT_EQ(after.pixel(8, 0), qRgb(0, 255, 0)); // the flipped layer's green corner
        } else {
            // A refused prompt leaves the shape, the flip, the history and the modified flag as
            // they were.
            EXPECT_FALSE(s.layer(2).isImage());
            EXPECT_EQ(s.layer(1).flip, fdHorizontal);
            EXPECT_EQ(v.image().history.undoCount(), 0);
            EXPECT_FALSE(v.modified());
        }
    }
}

// With only-selected set, the unselected ellipse is not looked at, so nothing is asked or changed.
// Once layer 2 is selected too, Yes rasterizes it and bakes layer 1's flip into its pixels, moving
// green from column 0 to column 3 of the 4-wide bitmap. The selection flags are kept, and one undo
// restores both.
TEST(RasterizePrompt, OnlySelectedLooksAtTheSelectedLayersAndKeepsTheSelection) {
    kv::test::ScriptedPrompts prompts; // no question expected: the shape is not selected
    Version v(sample());
    EXPECT_TRUE(CheckNonImageLayersAndAskToRasterize(&v, true, rdYesCancel));
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(v.image().history.undoCount(), 0);
    EXPECT_FALSE(v.image().layers.layer(2).isImage());

    v.image().layers.layer(2).selected = true;
    prompts.answers.push_back(mrYes);
    EXPECT_TRUE(CheckNonImageLayersAndAskToRasterize(&v, true, rdYesCancel));
    const LayerStack& s = v.image().layers;
    EXPECT_TRUE(s.layer(2).isImage());
    EXPECT_EQ(s.layer(1).flip, fdNone);
    // The flipped pixels: the green corner moved to the right.
    EXPECT_EQ(s.layerAs<ImageLayer>(1)->bitmap.pixel(3, 0), qRgb(0, 255, 0));
    EXPECT_EQ(s.selectedFlags(), (std::vector<bool>{false, true, true}));
    // Undo gives back the vector layer and the flip.
    v.undo();
    EXPECT_FALSE(v.image().layers.layer(2).isImage());
    EXPECT_EQ(v.image().layers.layer(1).flip, fdHorizontal);
}

// A null version, and a version with only its image background, both give true, ask nothing and
// record no undo step.
TEST(RasterizePrompt, NoVersionOrOnlyImageLayersProceedsWithoutAsking) {
    kv::test::ScriptedPrompts prompts;
    EXPECT_TRUE(CheckNonImageLayersAndAskToRasterize(nullptr, false, rdYesCancel));
    Version v(Image(8, 8));
    EXPECT_TRUE(CheckNonImageLayersAndAskToRasterize(&v, false, rdYesCancel));
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(v.image().history.undoCount(), 0);
}
