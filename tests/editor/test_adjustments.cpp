// Colors commands: the preview dialog's scoping (one layer, several merged), cancel, the
// rasterize prompt, "Select single layer.", the black-and-white dialog and the channel swaps.
#include "editor/app/documenttabs.h"
#include "editor/imageops/adjustcommands.h"
#include "editor/imageops/convertbw.h"
#include "editor/document/versionview.h"
#include "editor/services/translation.h"
#include "editorform.h"
#include "imaging/document/version.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::imaging;
using kv::test::ScriptedPrompts;
using kv::widgets::PreviewDialog;

namespace {

// Adds `lift` to the red channel.
class LiftEffect : public EffectBase<LiftEffect> {
public:
    // The parameter name "lift" is also the object name setLift passes to findChild<QSpinBox*>, so
    // the two strings have to match for the dialog script to find its spin box.
    LiftEffect() { addInt("lift", 0, -255, 255); }
    // Same string as the page key in kPages.
    QString id() const override { return "lift"; }

protected:
    // Only red changes. intValue reads the current "lift" setting, and forEachRow hands out rows
    // with progress. Each pixel from r.left() to r.right() inclusive gets red + lift clamped to
    // 0..255, while green and blue pass through unchanged. For example background red 10 with lift
    // 40 gives 50, layer-1 red 100 gives 140, and red 250 would clamp at 255. The bool from
    // forEachRow is run's result.
    bool run(Bitmap& bmp, const QRect& r, Progress* progress) const override {
        const int lift = intValue("lift");
        return forEachRow(r, progress, [&](int y) {
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb c = bmp.pixel(x, y);
                bmp.setPixel(x, y, qRgb(std::clamp(qRed(c) + lift, 0, 255), qGreen(c), qBlue(c)));
            }
        });
    }
};

// Built once, on the first call, as a function-local static that every test shares; it holds only
// LiftEffect.
const EffectRegistry& registry() {
    static EffectRegistry r = [] {
        EffectRegistry reg;
        // The last string is what the single-layer test later finds as the undo caption.
        reg.add<LiftEffect>("Lift", "Colors", "ActionLift", "Lift Red");
        return reg;
    }();
    return r;
}

// One page, keyed "lift" like LiftEffect::id().
const QList<kv::widgets::PreviewPageSpec> kPages = {{"lift", "Lift"}};

// A dialog script: sets the lift on the shown page, records what the preview showed, answers.
std::function<int(QDialog&)> setLift(int lift, int answer, Bitmap* previewSource = nullptr) {
    // Captures by value, so the script stays valid after setLift returns; previewSource is a raw
    // pointer that has to outlive the dialog run. The source is copied before the spin box
    // changes, so it holds what the preview starts from. The dynamic_cast on a reference throws
    // std::bad_cast if a dialog of another type is shown. The returned answer becomes the dialog's
    // result code.
    return [=](QDialog& d) {
        auto& dialog = dynamic_cast<PreviewDialog&>(d);
        if (previewSource) *previewSource = dialog.session().source();
        dialog.currentPage()->findChild<QSpinBox*>("lift")->setValue(lift);
        return answer;
    };
}

ImageLayer* imageLayer(Image& img, int i) { return img.layers.layerAs<ImageLayer>(i); }

// Background 8x8 (10, 20, 30); layer 1: 4x4 (100, 0, 0) at (2, 2); layer 2: 2x2 (0, 0, 200) at (0, 0).
Image threeLayers() {
    // Image(8, 8) starts with one layer at index 0, which the tests treat as the background.
    Image img(8, 8);
    imageLayer(img, 0)->bitmap.fill(qRgb(10, 20, 30));
    // Each tuple is side length, position and colour. Layer 1 is 4x4 at (2, 2), so it covers
    // canvas 2..5 on both axes; layer 2 is 2x2 at the origin. The index used is whatever
    // addImageLayer returns.
    for (auto [w, pos, c] : {std::tuple{4, 2, qRgb(100, 0, 0)}, std::tuple{2, 0, qRgb(0, 0, 200)}}) {
        const int i = img.layers.addImageLayer(w, w);
        imageLayer(img, i)->bitmap.fill(c);
        img.layers.layer(i).posX = pos;
        img.layers.layer(i).posY = pos;
    }
    return img;
}

} // namespace

// The selection covers x 0..3, so (3, 7) is inside and its red goes from 10 to 10 + 40 = 50, while
// (4, 7) is the first column outside and keeps its colour. The single history entry carries the
// registry's caption "Lift Red", not the "Color Adjustments" passed in, and the version becomes
// modified.
TEST(Adjustments, OneLayerAppliesTheConfirmedEffectInsideTheSelectionUnderItsOwnCaption) {
    ScriptedPrompts prompts;
    Version v(threeLayers());
    Image& img = v.image();
    // selectOnly together with setCurrentIndex makes layer 0 the single target, so layer 1 has to
    // stay untouched.
    img.layers.selectOnly(0);
    img.layers.setCurrentIndex(0);
    img.selection.selectRect(img.layers.canvasSize(), QRect(0, 0, 4, 8));
    prompts.dialogs.push_back(setLift(40, QDialog::Accepted));
    ASSERT_TRUE(runAdjustment(v, kPages, "Color Adjustments", nullptr, registry()));
    EXPECT_EQ(imageLayer(img, 0)->bitmap.pixel(3, 7), qRgb(50, 20, 30));
    EXPECT_EQ(imageLayer(img, 0)->bitmap.pixel(4, 7), qRgb(10, 20, 30)) << "outside the selection";
    EXPECT_EQ(imageLayer(img, 1)->bitmap.pixel(0, 0), qRgb(100, 0, 0)) << "other layers stay";
    ASSERT_EQ(img.history.undoCount(), 1);
    EXPECT_EQ(img.history.undoCaption(0), "Lift Red");
    EXPECT_TRUE(v.modified());
}

// Runs once with the default layer selection and once with every layer selected. This checks both
// the single-layer and the several-layer path against a Rejected answer: false return, unchanged
// pixels, no history entry, not modified, and still three layers.
TEST(Adjustments, CancelChangesNothingAndRecordsNothing) {
    for (bool several : {false, true}) {
        SCOPED_TRACE(several);
        ScriptedPrompts prompts;
        Version v(threeLayers());
        Image& img = v.image();
        if (several) img.layers.selectAll();
        prompts.dialogs.push_back(setLift(90, QDialog::Rejected));
        EXPECT_FALSE(runAdjustment(v, kPages, "Color Adjustments", nullptr, registry()));
        EXPECT_EQ(imageLayer(img, 0)->bitmap.pixel(0, 0), qRgb(10, 20, 30));
        EXPECT_EQ(imageLayer(img, 1)->bitmap.pixel(0, 0), qRgb(100, 0, 0));
        EXPECT_EQ(img.history.undoCount(), 0);
        EXPECT_FALSE(v.modified());
        EXPECT_EQ(img.layers.count(), 3);
    }
}

// Layers 0 and 1 are selected and layer 2 is not; current is 1. The 1x1 pixel selection covers
// only (0, 0), yet layer 0's (7, 7) also becomes 50, which shows each selected layer is adjusted
// whole.
TEST(Adjustments, TwoSelectedLayersPreviewTheirMergeAndAreEachProcessedWholeUnderOneEntry) {
    ScriptedPrompts prompts;
    Version v(threeLayers());
    Image& img = v.image();
    img.layers.deselectAll();
    img.layers.layer(0).selected = true;
    img.layers.layer(1).selected = true;
    img.layers.setCurrentIndex(1);
    // A pixel selection does not confine the per-layer run.
    img.selection.selectRect(img.layers.canvasSize(), QRect(0, 0, 1, 1));
    Bitmap shown;
    prompts.dialogs.push_back(setLift(40, QDialog::Accepted, &shown));
    // The caption with line breaks comes back as the history caption with " / " between its parts.
    ASSERT_TRUE(runAdjustment(v, kPages, "Brightness\nContrast\nExposure", nullptr, registry()));

    // The preview is the background with layer 1 on it; layer 2 (not selected) is left out.
    ASSERT_EQ(shown.size(), QSize(8, 8));
    // (0, 0) shows the background rather than layer 2's blue, so the unselected layer is absent
    // from the preview; (3, 3) lies in layer 1's 2..5 square and shows its red.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(10, 20, 30));
    EXPECT_EQ(shown.pixel(3, 3), qRgb(100, 0, 0));
    EXPECT_EQ(shown.pixel(7, 7), qRgb(10, 20, 30));

    EXPECT_EQ(img.layers.count(), 3) << "the layers are not merged";
    EXPECT_EQ(imageLayer(img, 0)->bitmap.pixel(7, 7), qRgb(50, 20, 30));
    EXPECT_EQ(imageLayer(img, 0)->bitmap.pixel(0, 0), qRgb(50, 20, 30));
    EXPECT_EQ(imageLayer(img, 1)->bitmap.pixel(3, 3), qRgb(140, 0, 0));
    EXPECT_EQ(imageLayer(img, 2)->bitmap.pixel(0, 0), qRgb(0, 0, 200));
    ASSERT_EQ(img.history.undoCount(), 1);
    EXPECT_EQ(img.history.undoCaption(0), "Brightness / Contrast / Exposure");
    // One undo restores both layers, since both layer runs went into a single history entry.
    v.undo();
    EXPECT_EQ(imageLayer(img, 0)->bitmap.pixel(7, 7), qRgb(10, 20, 30));
    EXPECT_EQ(imageLayer(img, 1)->bitmap.pixel(3, 3), qRgb(100, 0, 0));
}

// The text layer lands at index 3, after the three image layers, and forces a question before the
// adjustment. Answering mrCancel makes runAdjustment return false after exactly one question.
// History stays empty and the layer is still not an image layer.
TEST(Adjustments, DecliningTheRasterizePromptEndsBeforeTheDialog) {
    ScriptedPrompts prompts;
    Version v(threeLayers());
    Image& img = v.image();
    auto text = createLayer(ielkText);
    text->selected = true;
    img.layers.add(std::move(text));
    img.layers.selectAll();
    prompts.answers = {mrCancel};
    EXPECT_FALSE(runAdjustment(v, kPages, "Color Adjustments", nullptr, registry()));
    EXPECT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.dialogs.empty());
    EXPECT_EQ(img.history.undoCount(), 0);
    EXPECT_FALSE(img.layers.layer(3).isImage());
}

// Threshold cases. "128" reads 128. " 7 " reads 7, so surrounding spaces are ignored. "abc" and
// "12.5" both read 0 because neither is a whole number. With Auto down the value is -1 whatever
// the text. The edit and its label are disabled exactly while Auto is down.
TEST(ConvertBW, OpensWithItsDefaultsAndReadsTheThresholdAsTold) {
    TfrmConvertBW d;
    EXPECT_EQ(d.windowTitle(), "Convert to Black and White");
    EXPECT_EQ(d.ditheringIndex(), 0);
    EXPECT_TRUE(d.edThreshold->text().isEmpty());
    EXPECT_FALSE(d.btnAuto->isChecked());
    EXPECT_TRUE(d.gbThresholdOptions->isEnabled());
    EXPECT_EQ(d.threshold(), 0) << "an empty edit is 0";
    struct Case {
        const char* text;
        bool autoDown;
        int expected;
    };
    for (const Case& c : {Case{"128", false, 128}, Case{" 7 ", false, 7}, Case{"abc", false, 0}, Case{"12.5", false, 0},
                          Case{"128", true, -1}}) {
        d.edThreshold->setText(c.text);
        d.btnAuto->setChecked(c.autoDown);
        EXPECT_EQ(d.threshold(), c.expected) << c.text;
        EXPECT_EQ(d.edThreshold->isEnabled(), !c.autoDown);
        EXPECT_EQ(d.lblThreshold->isEnabled(), !c.autoDown);
    }
    // Choosing ordered dithering disables the whole threshold options group.
    d.rbOrdered->setChecked(true);
    EXPECT_TRUE(d.ordered());
    EXPECT_FALSE(d.gbThresholdOptions->isEnabled());
}

TEST(ChannelSwaps, TagsFormatsAndCaptions) {
    // Each entry reads command:tag:format. Tags run 1 to 5 in table order, and the format column
    // is what a swap command puts after "RGB->" in its caption.
    const QStringList expected = {"ActionRGB_RBG:1:GBR", "ActionRGB_BGR:2:RGB", "ActionRGB_BRG:3:RBG",
                                  "ActionRGB_GRB:4:BRG", "ActionRGB_GBR:5:GRB"};
    QStringList got;
    for (const ChannelSwap& s : channelSwaps()) got << QString("%1:%2:%3").arg(s.command).arg(s.tag).arg(s.format);
    EXPECT_EQ(got, expected);
    // swapCaption puts "Swap Colors: RGB->" in front of its argument.
    EXPECT_EQ(swapCaption("RGB"), "Swap Colors: RGB->RGB");
}

// before is read after the "Add" edit, so the last check shows the refused command recorded
// nothing itself. The warning has to carry this exact text and the mtWarning type, and it is
// answered with mrOk.
TEST(AdjustCommands, SeveralLayersAndColorChangePickWarnsSelectSingleLayer) {
    QTemporaryDir dir;
    auto form = kv::test::makeShownEditorForm(dir);
    ScriptedPrompts prompts;
    VersionView* view = form->newDocument("Test", 20, 10, 0, Qt::white, 72);
    ASSERT_TRUE(view);
    Version* v = view->version();
    v->edit("Add", [](Image& img) {
        img.layers.addImageLayer(4, 4);
        img.layers.selectAll();
    });
    const int before = v->image().history.undoCount();
    prompts.answers = {mrOk};
    ASSERT_TRUE(form->commands().trigger("ActionAdjustColorChange_Pick"));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, "Select single layer.");
    EXPECT_EQ(prompts.asked[0].type, int(mtWarning));
    EXPECT_EQ(v->image().history.undoCount(), before);
}

// Accepting the dialog untouched leaves Auto off and the edit empty, which the dialog reads as
// threshold 0. So (1, 1, 1) is above the threshold and turns white, while (0, 0, 0) stays black.
TEST(ConvertBW, ThresholdWithAutoUpAndAnEmptyEditThresholdsAtZero) {
    ScriptedPrompts prompts;
    Image img(3, 1);
    Bitmap& b = imageLayer(img, 0)->bitmap;
    b.setPixel(0, 0, qRgb(0, 0, 0));
    b.setPixel(1, 0, qRgb(1, 1, 1)); // black with any automatic threshold of these three
    b.setPixel(2, 0, qRgb(200, 200, 200));
    Version v(std::move(img));
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Accepted); }); // the defaults
    ASSERT_TRUE(ActionConvertBWExecute(v));
    const Bitmap& out = imageLayer(v.image(), 0)->bitmap;
    EXPECT_EQ(out.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(out.pixel(1, 0), qRgb(255, 255, 255)) << "above 0";
    EXPECT_EQ(out.pixel(2, 0), qRgb(255, 255, 255));
    ASSERT_EQ(v.image().history.undoCount(), 1);
    EXPECT_EQ(v.image().history.undoCaption(0), "Convert to Black and White");

    // Auto down: the automatic threshold puts the dark grey with black.
    prompts.dialogs.push_back([](QDialog& d) {
        dynamic_cast<TfrmConvertBW&>(d).btnAuto->setChecked(true);
        return int(QDialog::Accepted);
    });
    // Undo runs first, so the second run starts from the original pixels and history again holds
    // one entry afterwards.
    v.undo();
    ASSERT_TRUE(ActionConvertBWExecute(v));
    EXPECT_EQ(imageLayer(v.image(), 0)->bitmap.pixel(1, 0), qRgb(0, 0, 0));
    // Cancel: nothing.
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    // A Rejected dialog returns false, and the count stays at the one entry left by the second
    // run.
    EXPECT_FALSE(ActionConvertBWExecute(v));
    EXPECT_EQ(v.image().history.undoCount(), 1);
}

TEST(AdjustCommands, SwapCommandsPassTheirFormatAndRecordItInTheCaption) {
    QTemporaryDir dir;
    auto form = kv::test::makeShownEditorForm(dir);
    ScriptedPrompts prompts;
    struct Case {
        const char* command;
        QRgb expected; // of (10, 20, 30)
        const char* caption;
    };
    // Each case opens a fresh 4x4 document filled with (10, 20, 30). BGR reverses it to (30, 20,
    // 10), RBG swaps green and blue, and GBR rotates the channels. Each caption carries the format
    // from channelSwaps rather than the command's own letters, so ActionRGB_BGR records "RGB".
    for (const Case& c : {Case{"ActionRGB_BGR", qRgb(30, 20, 10), "Swap Colors: RGB->RGB"},
                          Case{"ActionRGB_RBG", qRgb(10, 30, 20), "Swap Colors: RGB->GBR"},
                          // red goes to green, green to blue, blue to red
                          Case{"ActionRGB_GBR", qRgb(30, 10, 20), "Swap Colors: RGB->GRB"}}) {
        SCOPED_TRACE(c.command);
        VersionView* view = form->newDocument("Test", 4, 4, nibCustomColor, QColor(10, 20, 30), 72);
        ASSERT_TRUE(view);
        ASSERT_TRUE(form->commands().trigger(c.command));
        const Image& img = view->version()->image();
        EXPECT_EQ(img.layers.background()->bitmap.pixel(1, 1), c.expected);
        ASSERT_EQ(img.history.undoCount(), 1);
        EXPECT_EQ(img.history.undoCaption(0), c.caption);
    }
}

// The page list is read inside the script, while the dialog is shown. The current effect has to be
// brightness_contrast. Brightness 50 on grey (100, 100, 100) must leave red above 100, with one
// history entry.
TEST(AdjustCommands, AllAdjustmentsOffersElevenPagesAndAppliesTheShownOne) {
    QTemporaryDir dir;
    auto form = kv::test::makeShownEditorForm(dir);
    ScriptedPrompts prompts;
    VersionView* view = form->newDocument("Test", 40, 30, 0, QColor(100, 100, 100), 72);
    ASSERT_TRUE(view);
    QStringList captions;
    prompts.dialogs.push_back([&](QDialog& d) {
        auto& dialog = dynamic_cast<PreviewDialog&>(d);
        auto* list = dialog.findChild<QListWidget*>("pageList");
        for (int i = 0; i < list->count(); ++i) captions << list->item(i)->text();
        EXPECT_EQ(dialog.effect()->id(), "brightness_contrast");
        dialog.currentPage()->findChild<QSpinBox*>("brightness")->setValue(50);
        return int(QDialog::Accepted);
    });
    ASSERT_TRUE(form->commands().trigger("ActionAllAdjustments"));
    EXPECT_EQ(captions, QStringList({"Brightness / Exposure / Contrast", "Temp / Tint / Saturation", "Color Change (Range)",
                                     "Color Balance", "Equalization", "Grayscale Balance", "Colorization", "Auto-Enhance",
                                     "Color Curve", "Levels", "Color Change (Pick)"}));
    const Image& img = view->version()->image();
    EXPECT_GT(qRed(img.layers.background()->bitmap.pixel(5, 5)), 100) << "brighter";
    ASSERT_EQ(img.history.undoCount(), 1);
}
