// Effect commands: one command per registered effect, applied through the edit path.
#include "editor/services/commands.h"
#include "editor/imageops/effectcommands.h"
#include "imaging/effects/coloreffects.h"
#include "testutil.h"

#include <QAction>
#include <gtest/gtest.h>

using namespace kv::editor;
using namespace kv::imaging;

namespace {

// The edit callback does what the editor's edit helper does: it records the caption, saves one
// undo entry, runs the change and marks the image modified; active stays null until a test sets
// it.
struct Fixture {
    CommandRegistry commands;
    Image* active = nullptr;
    QStringList captions; // one per edit
    Fixture() {
        // The first lambda supplies the active image, and the second receives each edit's caption
        // and change.
        installEffectCommands(commands, [this] { return active; },
                              [this](const QString& caption, const std::function<void(Image&)>& change) {
                                  // What the editor's edit helper does: one entry, then the change.
                                  captions << caption;
                                  // Reached only with an active image: the test without one shows
                                  // that no caption is recorded.
                                  active->history.saveUndo(*active, caption);
                                  change(*active);
                                  active->modified = true;
                              });
    }
};

// Pixel (x, y) is (x * 20, y * 30, 200 - x * 10), so (7, 7) is (140, 210, 130) and (1, 1) is (20,
// 30, 190).
Bitmap colourful(int w, int h) {
    Bitmap b(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgb(x * 20, y * 30, 200 - x * 10));
    return b;
}

} // namespace

TEST(EffectCommands, OneCommandPerEffectWithItsCategoryAndCaption) {
    Fixture f;
    for (const EffectInfo& info : EffectRegistry::builtin().all()) {
        QAction* a = f.commands.action(info.command);
        ASSERT_TRUE(a) << info.command.toStdString();
        EXPECT_EQ(CommandRegistry::category(a), info.category);
        EXPECT_EQ(CommandRegistry::englishCaption(a), info.caption);
    }
    // With the names counted, the registry holds one command per built-in effect and nothing else.
    EXPECT_EQ(f.commands.names().size(), qsizetype(EffectRegistry::builtin().all().size()));
}

TEST(EffectCommands, CommandAppliesItsEffectAsOneEdit) {
    struct Case {
        const char* command;
        const char* caption;
        QRgb expected; // of qRgb(100, 150, 200)
    };
    // The expected grey is luma itself, so Grayscale must reproduce luma exactly.
    const int g = luma(100, 150, 200);
    // Negative takes each channel from 255: (100, 150, 200) gives (155, 105, 55).
    for (const Case& c : {Case{"ActionNegative", "Negative", qRgb(155, 105, 55)}, Case{"ActionGrayscale", "Grayscale", qRgb(g, g, g)}}) {
        SCOPED_TRACE(c.command);
        Fixture f;
        Image img(6, 4);
        img.layers.background()->bitmap.fill(qRgb(100, 150, 200));
        // The selection covers columns 0 to 2, so (2, 3) changes and (3, 0) does not.
        img.selection.selectRect(img.layers.canvasSize(), QRect(0, 0, 3, 4));
        f.active = &img;
        ASSERT_TRUE(f.commands.trigger(c.command));
        EXPECT_EQ(f.captions, QStringList{c.caption});
        const Bitmap& b = img.layers.background()->bitmap;
        EXPECT_EQ(b.pixel(2, 3), c.expected);
        EXPECT_EQ(b.pixel(3, 0), qRgb(100, 150, 200)) << "outside the selection";
        // The only entry is the fixture's saveUndo, and one undo brings back the original pixel.
        ASSERT_EQ(img.history.undoCount(), 1) << "the edit's entry only";
        img.history.undo(img);
        EXPECT_EQ(img.layers.background()->bitmap.pixel(2, 3), qRgb(100, 150, 200));
    }
}

TEST(EffectCommands, SeveralSelectedLayersAreEachProcessedUnderOneEntry) {
    Fixture f;
    Image img(8, 8);
    img.layers.background()->bitmap = colourful(8, 8);
    img.layers.addImageLayer(4, 4);
    img.layers.layerAs<ImageLayer>(1)->bitmap = colourful(4, 4);
    img.layers.addImageLayer(4, 4); // not selected
    img.layers.layerAs<ImageLayer>(2)->bitmap = colourful(4, 4);
    // Layers 0 and 1 are selected, so layer 0 at (7, 7) becomes (115, 45, 125) while layer 2 keeps
    // (20, 30, 190).
    img.layers.setSelectedFlags({true, true, false});
    img.layers.setCurrentIndex(1);
    f.active = &img;
    ASSERT_TRUE(f.commands.trigger("ActionNegative"));
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(0)->bitmap.pixel(7, 7), qRgb(255 - 140, 255 - 210, 255 - 130));
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(1)->bitmap.pixel(1, 1), qRgb(255 - 20, 255 - 30, 255 - 190));
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(2)->bitmap.pixel(1, 1), qRgb(20, 30, 190));
    // Running the effect leaves both the current layer and the selection flags as they were.
    EXPECT_EQ(img.layers.currentIndex(), 1);
    EXPECT_EQ(img.layers.selectedFlags(), (std::vector<bool>{true, true, false}));
    // Both changed layers share one undo entry, and a single undo restores both.
    EXPECT_EQ(img.history.undoCount(), 1);
    img.history.undo(img);
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(0)->bitmap.pixel(7, 7), qRgb(140, 210, 130));
    EXPECT_EQ(img.layers.layerAs<ImageLayer>(1)->bitmap.pixel(1, 1), qRgb(20, 30, 190));
}

TEST(EffectCommands, WithoutAnActiveImageNothingIsEdited) {
    Fixture f;
    // trigger still reports success: the command exists and runs, but no edit is made.
    EXPECT_TRUE(f.commands.trigger("ActionNegative"));
    EXPECT_TRUE(f.captions.isEmpty());
}

TEST(EffectCommands, CommandsTheMenuRegisteredEarlierGetTheHandler) {
    CommandRegistry commands;
    // A QAction already registered under the name is reused: installEffectCommands attaches its
    // handler rather than adding a second action.
    QAction* placed = commands.add("ActionNegative", "Colors", "Negative");
    Image img(2, 2);
    img.layers.background()->bitmap.fill(qRgb(0, 0, 0));
    int edits = 0;
    installEffectCommands(commands, [&] { return &img; },
                          [&](const QString&, const std::function<void(Image&)>& change) {
                              ++edits;
                              change(img);
                          });
    EXPECT_EQ(commands.action("ActionNegative"), placed);
    ASSERT_TRUE(commands.trigger("ActionNegative"));
    EXPECT_EQ(edits, 1);
    // Negative turns black into white.
    EXPECT_EQ(img.layers.background()->bitmap.pixel(0, 0), qRgb(255, 255, 255));
}
