// Folder tree: following the chosen folder while folders load, and leaving the user's scroll
// position alone when folders change on disk.
#include "waitfor.h"
#include "widgets/browser/foldertree.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <gtest/gtest.h>

using kv::widgets::FolderTree;

namespace {

bool inSight(FolderTree& tree, const QString& path) {
    const QRect r = tree.visualRect(tree.fileSystemModel()->index(path));
    return r.isValid() && r.top() >= 0 && r.bottom() < tree.viewport()->height();
}

// The row the model shows for `path`, looked up among its parent's rows: asking the model for
// a path it has not listed yet would make the row (unsorted) instead of waiting for it.
QModelIndex listed(FolderTree& tree, const QString& path) {
    const QFileInfo fi(path);
    const QModelIndex parent = tree.fileSystemModel()->index(fi.absolutePath());
    for (int row = 0; row < tree.fileSystemModel()->rowCount(parent); ++row) {
        const QModelIndex i = tree.fileSystemModel()->index(row, 0, parent);
        if (i.data().toString() == fi.fileName()) return i;
    }
    return {};
}

// The row of `a` is placed above the row of `b`: the model has listed and sorted both.
bool above(FolderTree& tree, const QString& a, const QString& b) {
    const QModelIndex ia = listed(tree, a), ib = listed(tree, b);
    if (!ia.isValid() || !ib.isValid()) return false;
    const QRect ra = tree.visualRect(ia), rb = tree.visualRect(ib);
    return ra.isValid() && rb.isValid() && ra.top() < rb.top();
}

// Lets queued work (loading, the model's delayed sort, the tree's follow-up) run.
void drainEvents() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

} // namespace

TEST(FolderTree, FoldersChangingOnDiskLeaveTheScrollPositionAlone) {
    QTemporaryDir dir;
    QDir d(dir.path());
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(d.mkpath(QString("m%1").arg(i, 2, 10, QChar('0'))));
    const QString chosen = QDir::cleanPath(d.filePath("m20"));
    FolderTree tree;
    tree.resize(300, 220);
    tree.show();
    ASSERT_TRUE(tree.setPath(chosen));
    QScrollBar* bar = tree.verticalScrollBar();
    // Loaded, sorted and brought into sight.
    ASSERT_TRUE(kv::test::waitUntil([&] {
        return above(tree, d.filePath("m00"), chosen) && above(tree, chosen, d.filePath("m39")) && inSight(tree, chosen);
    }));
    drainEvents();
    ASSERT_TRUE(inSight(tree, chosen));

    // Folders come and go in the watched folder, above and below the chosen one.
    const int before = bar->value();
    for (const char* name : {"a0", "a1", "a2", "z0"}) ASSERT_TRUE(d.mkpath(name));
    ASSERT_TRUE(kv::test::waitUntil([&] {
        return above(tree, d.filePath("a2"), d.filePath("m00")) && above(tree, d.filePath("m39"), d.filePath("z0"));
    }));
    drainEvents();
    EXPECT_EQ(bar->value(), before) << "the tree scrolled by itself";
    EXPECT_TRUE(inSight(tree, chosen));
    EXPECT_EQ(tree.path(), chosen);

    // The user scrolls the chosen folder out of sight: changes on disk keep it there.
    QWheelEvent wheel(QPointF(20, 20), tree.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, 120 * 10),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(tree.viewport(), &wheel);
    const int scrolled = bar->value();
    ASSERT_NE(scrolled, before);
    ASSERT_FALSE(inSight(tree, chosen));
    ASSERT_TRUE(d.rmdir("a1"));
    ASSERT_TRUE(d.mkpath("b0"));
    ASSERT_TRUE(kv::test::waitUntil([&] { return above(tree, d.filePath("b0"), d.filePath("m00")); }));
    drainEvents();
    EXPECT_EQ(bar->value(), scrolled);

    // Choosing a folder brings it into sight again.
    ASSERT_TRUE(tree.setPath(chosen));
    drainEvents();
    EXPECT_TRUE(inSight(tree, chosen));
}
