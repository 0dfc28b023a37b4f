/*
 * Checks the undo history an Image carries: the captions of undo and redo entries, stepping
 * several entries at once, the entry limit, entries that keep only a rectangle of one layer, and
 * whole-state entries that copy no unchanged pixels. Each change calls saveUndo first and only
 * then alters the image, so an undo returns to the state before that change. top() reads that
 * state back through the name of the last layer.
 */
#include "imaging/bitmap/allocator.h"
#include "imaging/image.h"
#include "testutil.h"

#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {
// Each "change" adds a layer named after the caption, so the state is easy to read back.
void change(Image& img, const QString& caption) {
    // Saved before the change, so the entry holds the state an undo returns to.
    img.history.saveUndo(img, caption);
    img.layers.addImageLayer(4, 4);
    img.layers.layer(img.layers.count() - 1).name = caption;
}
QString top(const Image& img) { return img.layers.layer(img.layers.count() - 1).name; }
// Index 0 is the newest entry, so after changes A, B and C the list reads C, B, A.
QStringList undoCaptions(const History& h) {
    QStringList l;
    for (int i = 0; i < h.undoCount(); ++i) l << h.undoCaption(i);
    return l;
}
QStringList redoCaptions(const History& h) {
    QStringList l;
    for (int i = 0; i < h.redoCount(); ++i) l << h.redoCaption(i);
    return l;
}
} // namespace

TEST(History, UndoRedoWalkTheStatesWithCaptions) {
    Image img(4, 4);
    img.layers.layer(0).name = "bg";
    for (const char* c : {"A", "B", "C"}) change(img, c);
    EXPECT_EQ(undoCaptions(img.history), (QStringList{"C", "B", "A"}));
    img.history.undo(img);
    img.history.undo(img);
    EXPECT_EQ(top(img), "A");
    EXPECT_EQ(undoCaptions(img.history), (QStringList{"A"}));
    EXPECT_EQ(redoCaptions(img.history), (QStringList{"B", "C"}));
    img.history.redoAt(img, 1); // up to and including redo index 1: both
    EXPECT_EQ(top(img), "C");
    EXPECT_FALSE(img.history.canRedo());
    // Index 2 takes three steps, undoing C, B and A, back to the starting layer; all three become
    // redo entries.
    img.history.undoAt(img, 2);
    EXPECT_EQ(top(img), "bg");
    EXPECT_EQ(img.history.redoCount(), 3);
    change(img, "D");
    EXPECT_EQ(img.history.redoCount(), 0) << "a new change drops the redo entries";
}

TEST(History, LimitDropsTheOldestEntries) {
    Image img(4, 4);
    for (int i = 1; i <= 25; ++i) change(img, QString("E%1").arg(i));
    // Twenty entries are kept, so E1 to E5 are gone and E6 is the oldest.
    ASSERT_EQ(img.history.undoCount(), 20);
    EXPECT_EQ(img.history.undoCaption(0), "E25");
    EXPECT_EQ(img.history.undoCaption(19), "E6");
    img.history.undoAt(img, 19);
    EXPECT_EQ(top(img), "E5") << "the state before the oldest remembered change";
    // Lowering the limit to 3 also cuts the twenty redo entries left by the undo down to three.
    img.history.setLimit(3);
    EXPECT_EQ(img.history.redoCount(), 3);
}

TEST(History, RectEntryRestoresOnlyTheRectangleAndRedoesIt) {
    Image img(40, 30);
    auto* bg = img.layers.layerAs<ImageLayer>(0);
    bg->bitmap.fill(qRgb(10, 10, 10));
    const QRect r(5, 6, 7, 8);
    img.history.saveUndoRect(img, 0, r, "Brush");
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) bg->bitmap.setPixel(x, y, qRgba(200, 0, 0, 100));
    const Bitmap painted = bg->bitmap;
    img.history.undo(img);
    EXPECT_TRUE(kv::test::imagesClose(bg->bitmap, kv::test::solid(40, 30, qRgb(10, 10, 10)), 0, "undone"));
    img.history.redo(img);
    EXPECT_TRUE(kv::test::imagesClose(bg->bitmap, painted, 0, "redone"));
}

TEST(History, RectEntriesKeepOnlyTheChangedArea) {
    Image img(3000, 2000);
    for (int i = 0; i < 20; ++i) {
        const QRect r(i * 10, i * 10, 50, 50);
        img.history.saveUndoRect(img, 0, r, "Stroke");
        img.layers.layerAs<ImageLayer>(0)->bitmap.setPixel(r.x(), r.y(), qRgb(255, 255, 255));
    }
    const size_t layerBytes = img.layers.layerAs<ImageLayer>(0)->bitmap.byteCount();
    // Twenty 50 x 50 entries hold 50,000 pixels, while a fiftieth of the 6,000,000-pixel layer is
    // 120,000, so entries that kept whole layers would fail here.
    EXPECT_LT(img.history.ownedPixelBytes(), layerBytes / 50);
}

TEST(History, WholeEntriesShareUnchangedLayers) {
    Image img(2000, 1500);
    img.layers.addImageLayer(2000, 1500);
    auto& alloc = PixelAllocator::instance();
    // Live pixel bytes of the allocator before the save; an unchanged count afterwards means the
    // entry shares the layers' pixels instead of copying them.
    const size_t before = alloc.stats().liveBytes;
    img.history.saveUndo(img, "Props");
    img.layers.layer(1).name = "renamed";
    EXPECT_EQ(alloc.stats().liveBytes, before) << "a property change copied pixels";
    img.history.undo(img);
    EXPECT_EQ(img.layers.layer(1).name, "");
}
