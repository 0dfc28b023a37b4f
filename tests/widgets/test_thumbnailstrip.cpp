// Thumbnail strip: listing, sort orders, type mask, checks, thumbnails made off the window's
// thread, the red corner of open files.
#include "imaging/io/jpegcodec.h"
#include "waitfor.h"
#include "widgets/browser/thumbnailstrip.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kv;
using widgets::ThumbnailStrip;
using Order = ThumbnailStrip::SortOrder;

namespace {

void writeBytes(const QString& path, qint64 size, const QDateTime& modified = {}) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(size, 'x'));
    f.flush(); // before the time is set, or the write would set it again
    if (modified.isValid()) {
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }
}

void writePhoto(const QString& path, QRgb colour, int w = 320, int h = 200) {
    imaging::Bitmap b(w, h, imaging::PixelFormat::ie24RGB);
    b.fill(colour);
    imaging::writeJpegFile(b, path, {});
}

QStringList names(const ThumbnailStrip& s) {
    QStringList out;
    for (int i = 0; i < s.count(); ++i) out << QFileInfo(s.fileName(i)).fileName();
    return out;
}

// A shown strip of `n` small files f0.jpg, f1.jpg, ...
struct ShownStrip {
    QTemporaryDir dir;
    ThumbnailStrip strip;
    ShownStrip(int n, int height) {
        for (int i = 0; i < n; ++i) writeBytes(dir.filePath(QString("f%1.jpg").arg(i)), 10);
        strip.resize(600, height);
        strip.setThumbnailSize(100);
        strip.show();
        strip.setFolder(dir.path());
    }
    QRect cell(int i) const { return strip.visualRect(strip.model()->index(i, 0)); }
};

} // namespace

// Each order re-sorts one listing. In None, digits compare as characters, so "img10" comes before
// "img2" because '1' < '2', and IMG1 still lands among the img names. FileName puts img2 before
// img10. FileExtension groups gif, jpg, png, tif. FileSize runs 100, 200, 300, 400, 500. EditDate
// runs day 1 to day 5.
TEST(ThumbnailStrip, SortOrdersIncludingNaturalNames) {
    QTemporaryDir dir;
    // Starting ten days back keeps every modification time, the latest being t0 plus five days, in
    // the past.
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-10);
    // name, size, modified (days after t0)
    writeBytes(dir.filePath("img10.jpg"), 300, t0.addDays(1));
    writeBytes(dir.filePath("img2.jpg"), 500, t0.addDays(4));
    writeBytes(dir.filePath("IMG1.png"), 100, t0.addDays(3));
    writeBytes(dir.filePath("b.gif"), 400, t0.addDays(2));
    writeBytes(dir.filePath("a.tif"), 200, t0.addDays(5));
    ThumbnailStrip strip;
    strip.setFolder(dir.path());
    const struct { Order order; QStringList expected; } cases[] = {
        {Order::None, {"a.tif", "b.gif", "IMG1.png", "img10.jpg", "img2.jpg"}}, // digits as characters
        {Order::FileName, {"a.tif", "b.gif", "IMG1.png", "img2.jpg", "img10.jpg"}},
        {Order::FileExtension, {"b.gif", "img2.jpg", "img10.jpg", "IMG1.png", "a.tif"}},
        {Order::FileSize, {"IMG1.png", "a.tif", "img10.jpg", "b.gif", "img2.jpg"}},
        {Order::EditDate, {"img10.jpg", "b.gif", "IMG1.png", "img2.jpg", "a.tif"}},
    };
    // The strip is listed once above; each case only changes the sort order of that same listing.
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.order));
        strip.setSortOrder(c.order);
        // The names are joined into std::string so a failure prints both orders readably.
        EXPECT_EQ(names(strip).join(" ").toStdString(), c.expected.join(" ").toStdString());
    }
}

// Creation and modification order are made to disagree, so each sort key is shown to be read on
// its own.
TEST(ThumbnailStrip, CreationDateOrder) {
    QTemporaryDir dir;
    // Made z, m, a; modified the other way round.
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-1);
    const QStringList made{"z.jpg", "m.jpg", "a.jpg"};
    // A new QFileInfo is built on each call, so the loop below sees the birth time of the file as
    // just rewritten.
    const auto born = [&](int i) { return QFileInfo(dir.filePath(made[i])).birthTime(); };
    for (int i = 0; i < 3; ++i) {
        // The file system's clock is coarse: make the file again until its birth time is later.
        do {
            QFile::remove(dir.filePath(made[i]));
            // The modification time is t0 plus 3600 * (3 - i) seconds: z gets +3 h, m +2 h and a
            // +1 h. Edit order is therefore a, m, z, the reverse of creation order.
            writeBytes(dir.filePath(made[i]), 10, t0.addSecs(3600 * (3 - i)));
            // An invalid birth time means the file system keeps none, so the whole test is skipped
            // rather than failed.
            if (!born(i).isValid()) GTEST_SKIP() << "no creation times on this file system";
            QThread::yieldCurrentThread();
        } while (i > 0 && born(i) <= born(i - 1));
    }
    ThumbnailStrip strip;
    strip.setFolder(dir.path());
    strip.setSortOrder(Order::CreateDate);
    EXPECT_EQ(names(strip).join(" ").toStdString(), "z.jpg m.jpg a.jpg");
    strip.setSortOrder(Order::EditDate);
    EXPECT_EQ(names(strip).join(" ").toStdString(), "a.jpg m.jpg z.jpg");
}

// The directory named folder.jpg matches "*.jpg" yet must never be listed. Video files stay out
// under every mask.
TEST(ThumbnailStrip, TypeMaskFoldersAndVideos) {
    QTemporaryDir dir;
    for (const char* n : {"a.jpg", "b.PNG", "c.mp4", "d.MOV", "e.avi", "f.m2v", "g.mpeg", "h.txt", "i.m4v", "j.mpg"})
        writeBytes(dir.filePath(n), 10);
    QDir(dir.path()).mkdir("folder.jpg");
    ThumbnailStrip strip;
    strip.setSortOrder(Order::FileName);
    // Masks split on spaces or semicolons and match without regard to case: "*.png" finds b.PNG
    // and "*.JPG" finds a.jpg. Both "*" and "" list every non-video file.
    const struct { QString mask; QStringList expected; } cases[] = {
        {"*", {"a.jpg", "b.PNG", "h.txt"}},
        {"", {"a.jpg", "b.PNG", "h.txt"}},
        {"*.jpg *.png", {"a.jpg", "b.PNG"}},
        {"*.JPG;*.txt", {"a.jpg", "h.txt"}},
        {"*.mp4 *.mov *.jpg", {"a.jpg"}}, // videos stay out even when asked for
    };
    // The folder is set once; each setFilterMask call re-filters the same folder.
    strip.setFolder(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask.toStdString());
        strip.setFilterMask(c.mask);
        EXPECT_EQ(names(strip).join(" ").toStdString(), c.expected.join(" ").toStdString());
    }
}

TEST(ThumbnailStrip, ChecksFollowTheFilesThroughSortingAndRefresh) {
    QTemporaryDir dir;
    // Sizes are 1000 - 10 * i: p1 is 990 and p10 is 900, so size order runs opposite to the
    // numbers.
    for (int i = 1; i <= 10; ++i) writeBytes(dir.filePath(QString("p%1.jpg").arg(i)), 1000 - i * 10);
    ThumbnailStrip strip;
    int listed = 0;
    // folderListed reports how many files the listing found.
    QObject::connect(&strip, &ThumbnailStrip::folderListed, [&](const QString&, int n) { listed = n; });
    strip.setFolder(dir.path());
    EXPECT_EQ(listed, 10);
    strip.setChecked(strip.indexOf(dir.filePath("p9.jpg")), true);
    strip.setChecked(strip.indexOf(dir.filePath("p2.jpg")), true);
    strip.setChecked(strip.indexOf(dir.filePath("p5.jpg")), true);
    EXPECT_EQ(strip.checkedCount(), 3);
    EXPECT_EQ(strip.checkedFiles(), QStringList({dir.filePath("p2.jpg"), dir.filePath("p5.jpg"), dir.filePath("p9.jpg")}));
    strip.setSortOrder(Order::FileSize); // p10 is the smallest
    // Checks stay with the files, not the rows. After sorting by size, p9 (910) comes before p5
    // (950), which comes before p2 (980).
    EXPECT_EQ(strip.checkedFiles(), QStringList({dir.filePath("p9.jpg"), dir.filePath("p5.jpg"), dir.filePath("p2.jpg")}));
    // In size order the rows are p10, p9, p8, p7, so row 3 is p7.
    strip.setCurrent(3);
    writeBytes(dir.filePath("p11.jpg"), 1);
    QFile::remove(dir.filePath("p5.jpg"));
    // The name is taken before refresh, so it still comes from the old listing.
    const QString current = strip.fileName(3);
    strip.refresh();
    // Ten files: p11 was added and p5 removed. The check on p5 goes with it, leaving 2. The
    // current item follows p7, which moves to row 4 behind the one-byte p11.
    EXPECT_EQ(strip.count(), 10);
    EXPECT_EQ(strip.checkedCount(), 2);
    EXPECT_EQ(strip.fileName(strip.current()), current);
    strip.checkAll();
    EXPECT_EQ(strip.checkedCount(), 10);
    strip.uncheckAll();
    EXPECT_EQ(strip.checkedCount(), 0);
    // A new folder starts unchecked.
    strip.setChecked(0, true);
    // Setting the same path again still counts as a new folder and clears every check.
    strip.setFolder(dir.path());
    EXPECT_EQ(strip.checkedCount(), 0);
}

TEST(ThumbnailStrip, ThumbnailsArriveWithoutBlockingAndAFolderChangeDropsThePending) {
    QTemporaryDir a, b;
    for (int i = 0; i < 40; ++i) writePhoto(a.filePath(QString("a%1.jpg").arg(i)), qRgb(200, 0, 0), 1200, 800);
    for (int i = 0; i < 12; ++i) writePhoto(b.filePath(QString("b%1.jpg").arg(i)), qRgb(0, 0, 200));
    writeBytes(b.filePath("broken.jpg"), 3000);
    ThumbnailStrip strip;
    strip.resize(800, 140);
    strip.setThumbnailSize(100);
    strip.show();
    strip.setFolder(a.path());
    // Listed at once, with placeholders.
    EXPECT_EQ(strip.count(), 40);
    QStringList arrived;
    // This is connected after folder a was set. Any of a's thumbnails arriving after the switch
    // would show up here and fail the path check below.
    QObject::connect(&strip, &ThumbnailStrip::thumbnailReady, [&](int i) { arrived << strip.fileName(i); });
    int done = 0;
    QObject::connect(&strip, &ThumbnailStrip::allThumbnailsDone, [&] { ++done; });
    strip.setFolder(b.path());
    // ASSERT keeps the checks below from running on a folder whose thumbnails are not yet
    // finished.
    ASSERT_TRUE(test::waitUntil([&] { return done > 0; }));
    EXPECT_EQ(strip.pendingThumbnails(), 0);
    // The 13 arrivals are the 12 photos plus broken.jpg, so a failed file also emits
    // thumbnailReady.
    EXPECT_EQ(arrived.size(), 13);
    for (const QString& p : arrived) EXPECT_TRUE(p.startsWith(b.path())) << p.toStdString();
    ASSERT_EQ(strip.count(), 13);
    for (int i = 0; i < strip.count(); ++i) {
        SCOPED_TRACE(strip.fileName(i).toStdString());
        const QImage t = strip.thumbnail(i);
        if (strip.fileName(i).endsWith("broken.jpg")) {
            EXPECT_TRUE(t.isNull());
            EXPECT_TRUE(strip.isThumbnailDone(i)); // failed files are not tried again and again
            continue;
        }
        ASSERT_FALSE(t.isNull());
        EXPECT_LE(std::max(t.width(), t.height()), 128);
        // A blue centre pixel proves the picture came from b's blue photos and not a's red ones.
        EXPECT_GT(qBlue(t.pixel(t.width() / 2, t.height() / 2)), 150);
        // The hint names the file and, once read, the picture's size.
        const QString hint = strip.model()->index(i, 0).data(Qt::ToolTipRole).toString();
        EXPECT_TRUE(hint.startsWith(QFileInfo(strip.fileName(i)).fileName() + "\n")) << hint.toStdString();
        // 320 x 200 is writePhoto's default size, used for every b photo.
        EXPECT_TRUE(hint.contains("320 x 200")) << hint.toStdString();
    }
    // A file edited meanwhile gets a new picture on the next listing.
    const QString edited = b.filePath("b3.jpg");
    // b3 is rewritten green at 300 x 200. Its modification time is then pushed a minute ahead, so
    // it differs from the time seen at the last listing.
    writePhoto(edited, qRgb(0, 200, 0), 300, 200);
    {
        QFile f(edited);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    }
    strip.refresh();
    // The row is looked up after refresh, since the listing may have moved the file.
    const int row = strip.indexOf(edited);
    ASSERT_TRUE(test::waitUntil([&] { return strip.isThumbnailDone(row); }));
    const QImage t = strip.thumbnail(row);
    ASSERT_FALSE(t.isNull());
    EXPECT_GT(qGreen(t.pixel(t.width() / 2, t.height() / 2)), 150);
}

TEST(ThumbnailStrip, CheckBoxShowsOnHoverAndTogglesWithoutChangingTheSelection) {
    ShownStrip f(4, 140);
    ThumbnailStrip& strip = f.strip;
    strip.setCurrent(0);
    const QRect cell = f.cell(2);
    // The point lies 15 pixels right of and below the cell's top-left corner, where this test
    // expects the check box.
    const QPoint box = cell.topLeft() + QPoint(3 + 4 + 8, 3 + 4 + 8);
    // Moves carry no button. A press carries LeftButton as both the button and the held buttons. A
    // release names LeftButton but no held buttons, as Qt reports after the button goes up.
    auto send = [&](QEvent::Type type, QPoint pos) {
        QMouseEvent e(type, pos, strip.viewport()->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(strip.viewport(), &e);
    };
    // The pointer enters the cell first, so the box is drawn before it moves onto it.
    send(QEvent::MouseMove, cell.center());
    send(QEvent::MouseMove, box);
    send(QEvent::MouseButtonPress, box);
    send(QEvent::MouseButtonRelease, box);
    EXPECT_TRUE(strip.isChecked(2));
    // Checking leaves the selection at row 0, as set by setCurrent.
    EXPECT_EQ(strip.selectedItems(), QList<int>({0}));
    // Checked boxes stay drawn: a click on it again unchecks, even after the pointer left.
    QEvent leave(QEvent::Leave);
    // Leave tells the viewport the pointer is gone; the box stays only because item 2 is checked.
    QApplication::sendEvent(strip.viewport(), &leave);
    send(QEvent::MouseButtonPress, box);
    send(QEvent::MouseButtonRelease, box);
    EXPECT_FALSE(strip.isChecked(2));
    // Without the pointer over it there is no box: the click selects the item.
    send(QEvent::MouseButtonPress, box);
    send(QEvent::MouseButtonRelease, box);
    EXPECT_EQ(strip.selectedItems(), QList<int>({2}));
}

TEST(ThumbnailStrip, OpenFilesGetTheRedCorner) {
    ShownStrip f(3, 150);
    ThumbnailStrip& strip = f.strip;
    const QString open = f.dir.filePath("f1.jpg");
    // The predicate decides which paths count as open; only f1.jpg matches here.
    strip.setOpenFileTest([&](const QString& p) { return p == open; });
    EXPECT_FALSE(strip.isMarkedOpen(0));
    EXPECT_TRUE(strip.isMarkedOpen(1));
    // a = max(strip height / 10, 20)
    EXPECT_EQ(strip.openMarker(QRect(10, 5, 100, 100)), QPolygon({QPoint(90, 5), QPoint(110, 5), QPoint(110, 25)}));
    strip.resize(600, 330);
    // At height 330, 330 / 10 = 33, giving the points (77,5), (110,5), (110,38).
    EXPECT_EQ(strip.openMarker(QRect(10, 5, 100, 100)), QPolygon({QPoint(77, 5), QPoint(110, 5), QPoint(110, 38)}));
    // The height goes back to 150 so the grabbed cells match the first marker size.
    strip.resize(600, 150);
    const QImage shot = strip.viewport()->grab().toImage();
    for (int i = 0; i < 3; ++i) {
        // The cell is inset by 3 on each side. The sample sits 5 pixels in from the inner
        // top-right corner, well inside a 20-pixel triangle.
        const QRect box = f.cell(i).adjusted(3, 3, -3, -3);
        const QColor c = shot.pixelColor(box.x() + box.width() - 5, box.y() + 5);
        // Strong red with little green or blue tells the marker apart from the thumbnails'
        // background.
        const bool red = c.red() > 200 && c.green() < 60 && c.blue() < 60;
        EXPECT_EQ(red, i == 1) << i;
    }
}
