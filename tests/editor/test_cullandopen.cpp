// The "Mark and Open" dialog: state, marking, the hand-over to Open, the preview tools, the red
// corner of open files and the stored layout.
#include "editor/app/settingsstore.h"
#include "editor/files/cullandopendialog.h"
#include "imaging/io/jpegcodec.h"
#include "waitfor.h"
#include "widgets/browser/foldertree.h"
#include "widgets/browser/thumbnailstrip.h"
#include "widgets/imageview/imageview.h"

#include <QApplication>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kv;
using editor::TFormCullAndOpenDialog;
using widgets::ThumbnailStrip;

namespace {

// Left half red, right half blue.
void writePhoto(const QString& path, int w = 120, int h = 80, int padding = 0) {
    // The split is at w / 2, so with the default width 120 columns 0 to 59 are red and 60 to 119
    // are blue; the other tests read back only coarse colours (above 200), which survive JPEG
    // compression.
    imaging::Bitmap b(w, h, imaging::PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, x < w / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    imaging::writeJpegFile(b, path, {});
    // With padding 0 the file stays exactly as the codec wrote it.
    if (padding > 0) {
        QFile f(path);
        // An ASSERT in a void helper returns only from this helper, so the calling test carries on
        // with whatever file was written.
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(QByteArray(padding, '\0')); // after the end marker: a larger file, same picture
    }
}

// Returns the SHA-1 of the whole file, or an empty array when it cannot be opened, so a missing
// file never matches a real digest.
QByteArray digest(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1) : QByteArray();
}

// The event goes straight to the given widget whatever has focus, and no key release follows, so
// the dialog must act on the press alone.
void pressSpace(QWidget* target) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(target, &press);
}

class CullAndOpen : public ::testing::Test {
protected:
    // Stored layout and sort keys all start with OpenDialog_, so removing them gives every test
    // the default layout instead of what an earlier dialog saved.
    void SetUp() override {
        editor::ProgramSettings s;
        for (const QString& k : s.allKeys())
            if (k.startsWith(QLatin1String("OpenDialog_"))) s.remove(k);
    }
    // Ten photos p1..p10; p1 is the largest file.
    void makePhotos(int n = 10) {
        // File i gets (n - i) * 100 extra bytes: with n = 10, p1 has 900 and p10 none, so sorting
        // by size gives p10, p9, ... p1 while every picture looks the same.
        for (int i = 1; i <= n; ++i) writePhoto(dir.filePath(QString("p%1.jpg").arg(i)), 120, 80, (n - i) * 100);
    }
    // The list is captured by value and handed back each time the dialog asks for the paths of
    // open files; prepare runs before show so the folder is loaded when the window appears.
    std::unique_ptr<TFormCullAndOpenDialog> shown(QStringList open = {}) {
        auto d = std::make_unique<TFormCullAndOpenDialog>();
        d->prepare(dir.path(), [open] { return open; });
        d->show();
        return d;
    }
    // A fresh folder per test; the dialog lives in the test body and so is destroyed before the
    // folder is removed.
    QTemporaryDir dir;
};

} // namespace

TEST_F(CullAndOpen, AnEmptyFolderDisablesTheToolsAndOpen) {
    auto d = shown();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Mark and Open"));
    // The strip keeps the cleaned path while the path box shows native separators, so the two
    // strings can differ in their slashes.
    EXPECT_EQ(d->ImageEnFolderMView1->folder(), QDir::cleanPath(dir.path()));
    EXPECT_EQ(d->edPath->text(), QDir::toNativeSeparators(QDir::cleanPath(dir.path())));
    EXPECT_EQ(d->Label1->text(), QStringLiteral("Marked: 0 from 0"));
    EXPECT_FALSE(d->Button1->isEnabled());
    for (QToolButton* b : {d->btPrevious, d->btNext, d->SpeedButton1, d->SpeedButton2, d->SpeedButton3,
                           d->SpeedButton4, d->SpeedButton5, d->SpeedButton6})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    // Tag stays 0 until Open is pressed.
    EXPECT_EQ(d->Tag, 0);
    // Space and the tools do nothing without images.
    pressSpace(d->ImageEnFolderMView1);
    d->SpeedButton6->click();
    EXPECT_EQ(d->Label1->text(), QStringLiteral("Marked: 0 from 0"));
}

// Callers can reach these widgets through findChild, so each object name must stay as listed.
TEST_F(CullAndOpen, ComponentsCarryTheirNames) {
    auto d = shown();
    for (const char* name : {"PanelLeft", "edPath", "IEFolderTree1", "Panel5", "ComboBox1", "FilterComboBox1",
                             "NewImageEnView", "Panel2", "btPrevious", "btNext", "SpeedButton1", "SpeedButton2",
                             "SpeedButton3", "SpeedButton4", "SpeedButton5", "SpeedButton6", "Label1", "Panel1",
                             "ImageEnFolderMView1", "Button1", "Button2"})
        EXPECT_NE(d->findChild<QWidget*>(QLatin1String(name)), nullptr) << name;
    // Six sort choices; the other tests use index 1 for file name and index 3 for file size.
    EXPECT_EQ(d->ComboBox1->count(), 6);
    EXPECT_EQ(d->ComboBox1->itemText(5), QStringLiteral("Date of Modification"));
    EXPECT_EQ(d->FilterComboBox1->currentIndex(), 0);
    EXPECT_TRUE(d->FilterComboBox1->currentText().startsWith(QStringLiteral("All Graphics")));
    // Scroll mode is on by default and zoom mode off.
    EXPECT_TRUE(d->SpeedButton4->isChecked());
    EXPECT_FALSE(d->SpeedButton3->isChecked());
}

TEST_F(CullAndOpen, ThreeMarkedOfTenAreOpenedInStripOrderAlsoAfterResorting) {
    makePhotos();
    auto d = shown();
    ThumbnailStrip* strip = d->ImageEnFolderMView1;
    ASSERT_EQ(strip->count(), 10);
    EXPECT_EQ(strip->current(), 0);
    EXPECT_EQ(d->Label1->text(), QStringLiteral("Marked: 0 from 10"));
    d->ComboBox1->setCurrentIndex(1); // File Name
    // setCurrentIndex does not emit activated, and the resort hangs on activated, so the test
    // emits it itself.
    emit d->ComboBox1->activated(1);
    const QStringList byName{dir.filePath("p3.jpg"), dir.filePath("p6.jpg"), dir.filePath("p9.jpg")};
    for (const QString& p : byName) {
        // indexOf takes the full path, so the right item is found whatever the current sort.
        strip->setCurrent(strip->indexOf(p));
        pressSpace(strip);
        // SpeedButton5 mirrors the check state of the current item.
        EXPECT_TRUE(d->SpeedButton5->isChecked());
    }
    EXPECT_EQ(d->Label1->text(), QStringLiteral("Marked: 3 from 10"));
    EXPECT_TRUE(d->Button1->isEnabled());
    // Paths come back in the strip's current order, not in the order they were marked.
    EXPECT_EQ(d->checkedFilesInStripOrder(), byName);

    // Padding makes p9 100 bytes, p6 400 and p3 700 larger than p10, so by size the marked files
    // come as p9, p6, p3: the name order reversed.
    d->ComboBox1->setCurrentIndex(3); // File Size: p10 is the smallest
    emit d->ComboBox1->activated(3);
    EXPECT_EQ(strip->current(), 0); // the selection moves to the first image
    d->Button1->click();
    // Open sets Tag to 1 and accepts the dialog.
    EXPECT_EQ(d->Tag, 1);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->checkedFilesInStripOrder(), QStringList({byName[2], byName[1], byName[0]}));

    // Shown again: the tag starts at 0; the caller unchecks before showing.
    d->uncheckAll();
    // Showing the dialog again resets Tag to 0, and with no marks left Open is disabled.
    d->show();
    EXPECT_EQ(d->Tag, 0);
    EXPECT_FALSE(d->Button1->isEnabled());
    // Cancel leaves Tag at 0.
    d->Button2->click();
    EXPECT_EQ(d->Tag, 0);
}

TEST_F(CullAndOpen, SpaceMarksTheSelectionAndMarkAllFollowsTheChecks) {
    makePhotos();
    auto d = shown();
    ThumbnailStrip* strip = d->ImageEnFolderMView1;
    // Item 1 is current, and 2 and 4 are added to the selection: three selected items.
    strip->setCurrent(1);
    strip->selectionModel()->select(strip->model()->index(2, 0), QItemSelectionModel::Select);
    strip->selectionModel()->select(strip->model()->index(4, 0), QItemSelectionModel::Select);
    // Anywhere in the dialog: the strip, the path box, the sort combo.
    pressSpace(d->edPath);
    // One Space marks every selected item, not only the current one.
    EXPECT_EQ(strip->checkedCount(), 3);
    for (int i : {1, 2, 4}) EXPECT_TRUE(strip->isChecked(i)) << i;
    EXPECT_TRUE(d->SpeedButton5->isChecked());
    // A second Space, sent to a different widget, unmarks the same three again.
    pressSpace(d->ComboBox1);
    EXPECT_EQ(strip->checkedCount(), 0);
    EXPECT_FALSE(d->SpeedButton5->isChecked());

    // Mark All checks all ten, and its own checked state then follows whether every item is
    // checked, even when a single box changes in the strip.
    d->SpeedButton6->click();
    EXPECT_EQ(strip->checkedCount(), 10);
    EXPECT_TRUE(d->SpeedButton6->isChecked());
    EXPECT_EQ(d->Label1->text(), QStringLiteral("Marked: 10 from 10"));
    strip->setChecked(7, false); // by its own box
    EXPECT_FALSE(d->SpeedButton6->isChecked());
    strip->setChecked(7, true);
    EXPECT_TRUE(d->SpeedButton6->isChecked());
    // Clicking it while everything is checked clears every mark, and with none left Open is
    // disabled.
    d->SpeedButton6->click();
    EXPECT_EQ(strip->checkedCount(), 0);
    EXPECT_FALSE(d->Button1->isEnabled());
}

TEST_F(CullAndOpen, NextAndPreviousStopAtTheEnds) {
    makePhotos(3);
    auto d = shown();
    ThumbnailStrip* strip = d->ImageEnFolderMView1;
    // Previous on item 0 and Next on the last item change nothing, and the selection is always
    // just the current item.
    d->btPrevious->click();
    EXPECT_EQ(strip->current(), 0);
    d->btNext->click();
    d->btNext->click();
    EXPECT_EQ(strip->current(), 2);
    d->btNext->click();
    EXPECT_EQ(strip->current(), 2);
    EXPECT_EQ(strip->selectedItems(), QList<int>({2}));
    d->btPrevious->click();
    EXPECT_EQ(strip->current(), 1);
}

TEST_F(CullAndOpen, FilesOpenInTabsGetTheRedCorner) {
    makePhotos(4);
    // Tabs know their files by their original names, in any spelling of the same path.
    auto d = shown({dir.path() + "/./p3.jpg", QString(), "/elsewhere/p1.jpg"});
    ThumbnailStrip* strip = d->ImageEnFolderMView1;
    // Only p3 is marked: the "/./" spelling cleans to the same path, the empty entry matches
    // nothing, and the other folder's p1 does not mark this folder's p1 despite the same name.
    for (int i = 0; i < strip->count(); ++i)
        EXPECT_EQ(strip->isMarkedOpen(i), strip->fileName(i) == dir.filePath("p3.jpg")) << i;
}

TEST_F(CullAndOpen, RotatingThePreviewLeavesTheFileAndTheOpenListAlone) {
    const QString path = dir.filePath("wide.jpg");
    writePhoto(path, 300, 200);
    const QByteArray before = digest(path);
    auto d = shown();
    // The preview loads asynchronously, so this polls until nothing is pending and the view holds
    // exactly one layer.
    ASSERT_TRUE(test::waitUntil([&] { return !d->previewPending() && d->NewImageEnView->image().layers.count() == 1; }));
    imaging::Image& shownImage = d->NewImageEnView->image();
    EXPECT_EQ(shownImage.layers.background()->bitmap.size(), QSize(300, 200));
    d->SpeedButton1->click(); // left: a quarter turn counter-clockwise, the right half goes up
    const imaging::Bitmap& b = d->NewImageEnView->image().layers.background()->bitmap;
    // A quarter turn swaps the sides, 300 x 200 becoming 200 x 300, and the blue right half ends
    // up at the top.
    ASSERT_EQ(b.size(), QSize(200, 300));
    EXPECT_GT(qBlue(b.pixel(100, 20)), 200);
    EXPECT_GT(qRed(b.pixel(100, 280)), 200);
    // Left, then right twice, is one net clockwise quarter turn, so the red left half is now at
    // the top.
    d->SpeedButton2->click();
    d->SpeedButton2->click();
    EXPECT_GT(qRed(d->NewImageEnView->image().layers.background()->bitmap.pixel(100, 20)), 200);
    d->ImageEnFolderMView1->setChecked(0, true);
    d->Button1->click();
    // The file's bytes are unchanged and its original path goes to Open: the rotation touched only
    // the preview.
    EXPECT_EQ(digest(path), before);
    EXPECT_EQ(d->checkedFilesInStripOrder(), QStringList({path}));
}

TEST_F(CullAndOpen, ZoomAndScrollModesAreExclusive) {
    makePhotos(1);
    auto d = shown();
    // Zoom and scroll act as a radio pair, and the view's mouseScroll is on only in scroll mode.
    d->SpeedButton3->click();
    EXPECT_TRUE(d->SpeedButton3->isChecked());
    EXPECT_FALSE(d->SpeedButton4->isChecked());
    EXPECT_FALSE(d->NewImageEnView->mouseScroll());
    d->SpeedButton4->click();
    EXPECT_FALSE(d->SpeedButton3->isChecked());
    EXPECT_TRUE(d->NewImageEnView->mouseScroll());
}

TEST_F(CullAndOpen, TheFilterSetsTheStripMask) {
    makePhotos(2);
    // Each temporary QFile creates an empty file and closes it at the end of the statement.
    QFile(dir.filePath("notes.txt")).open(QIODevice::WriteOnly);
    QFile(dir.filePath("clip.mp4")).open(QIODevice::WriteOnly);
    auto d = shown();
    EXPECT_EQ(d->ImageEnFolderMView1->count(), 2);
    // Unlike the sort combo, changing the filter index is enough to change the mask; the count
    // goes from 2 to 3 and the label follows it.
    d->FilterComboBox1->setCurrentIndex(d->FilterComboBox1->count() - 1); // All Files (*)
    EXPECT_EQ(d->ImageEnFolderMView1->count(), 3);
    EXPECT_EQ(d->Label1->text(), QStringLiteral("Marked: 0 from 3"));
}

TEST_F(CullAndOpen, ThumbnailSizeFollowsTheBottomPanel) {
    // The side is derived from the bottom panel's height: 170 gives 122, 200 gives 143, and a
    // 7-pixel panel still gives 5.
    EXPECT_EQ(TFormCullAndOpenDialog::thumbnailSideFor(170), 170 - 48);
    EXPECT_EQ(TFormCullAndOpenDialog::thumbnailSideFor(200), 200 - 57);
    EXPECT_EQ(TFormCullAndOpenDialog::thumbnailSideFor(7), 5);
    auto d = shown();
    EXPECT_EQ(d->ImageEnFolderMView1->thumbnailSize(), TFormCullAndOpenDialog::thumbnailSideFor(d->Panel1->height()));
}

TEST_F(CullAndOpen, LayoutAndSortAreRestoredByTheNextDialog) {
    makePhotos(3);
    {
        auto d = shown();
        d->setGeometry(110, 120, 1000, 720);
        // The horizontal splitter is the dialog's direct QSplitter child, and PanelLeft is its
        // first pane.
        auto* h = d->findChild<QSplitter*>(QString(), Qt::FindDirectChildrenOnly);
        ASSERT_NE(h, nullptr);
        const int hTotal = h->sizes()[0] + h->sizes()[1];
        // The new sizes add up to the old total, so the first pane keeps exactly 300.
        h->setSizes({300, hTotal - 300});
        // The vertical splitter is Panel1's parent, and Panel1 is its second pane.
        auto* v = qobject_cast<QSplitter*>(d->Panel1->parentWidget());
        ASSERT_NE(v, nullptr);
        const int vTotal = v->sizes()[0] + v->sizes()[1];
        v->setSizes({vTotal - 200, 200});
        d->ComboBox1->setCurrentIndex(3);
        emit d->ComboBox1->activated(3);
        ASSERT_EQ(d->PanelLeft->width(), 300);
        ASSERT_EQ(d->Panel1->height(), 200);
        // Closing with Cancel is enough to store geometry, splitter sizes and sort.
        d->Button2->click();
    }
    {
        auto d = shown();
        EXPECT_EQ(d->geometry(), QRect(110, 120, 1000, 720));
        EXPECT_EQ(d->PanelLeft->width(), 300);
        EXPECT_EQ(d->Panel1->height(), 200);
        // 143 is thumbnailSideFor(200), the side for the restored bottom panel height.
        EXPECT_EQ(d->ImageEnFolderMView1->thumbnailSize(), 143);
        EXPECT_EQ(d->ComboBox1->currentIndex(), 3);
        EXPECT_EQ(d->ImageEnFolderMView1->sortOrder(), ThumbnailStrip::SortOrder::FileSize);
        EXPECT_FALSE(d->isMaximized());
        // Maximizing and closing again stores the window state for the third dialog.
        d->showMaximized();
        d->Button2->click();
    }
    editor::ProgramSettings s;
    // The state is stored as an integer 1, and the sort as the combo index.
    EXPECT_EQ(s.value("OpenDialog_Maximized").toInt(), 1);
    EXPECT_EQ(s.value("OpenDialog_Sorting").toInt(), 3);
    auto d = shown();
    EXPECT_TRUE(d->windowState() & Qt::WindowMaximized);
}

// The path box: a typed folder and Enter go there; a folder that is not there changes nothing
// but the box, which keeps the text and says so.
TEST_F(CullAndOpen, TypingAFolderPathAndEnterGoesThere) {
    makePhotos(2);
    // The folder name has a space in it, so a space must be allowed inside a typed path.
    ASSERT_TRUE(QDir(dir.path()).mkpath("sub folder"));
    const QString sub = QDir::cleanPath(dir.filePath("sub folder"));
    writePhoto(sub + "/only.jpg");
    auto d = shown();
    ThumbnailStrip* strip = d->ImageEnFolderMView1;
    const auto typeInto = [&](const QString& text) {
        d->edPath->setFocus();
        d->edPath->setText(text);
        // setText resets the modified flag, so it is set back to true here.
        d->edPath->setModified(true); // as typing leaves it
    };
    const auto pressEnter = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(d->edPath, &press);
    };

    // Once typing has begun, a space is part of the name and marks nothing.
    typeInto(QDir::toNativeSeparators(dir.path()) + "/sub");
    strip->setCurrent(0);
    // With item 0 current, Space in the typed box becomes text and marks nothing.
    pressSpace(d->edPath);
    EXPECT_EQ(strip->checkedCount(), 0);
    EXPECT_TRUE(d->edPath->text().endsWith("/sub ")) << d->edPath->text().toStdString();

    typeInto(QDir::toNativeSeparators(sub));
    // Return in the path box changes folder; the dialog stays open and Tag stays 0.
    pressEnter();
    EXPECT_TRUE(d->isVisible()) << "Enter in the path box is not Open";
    EXPECT_EQ(d->Tag, 0);
    // Strip, folder tree and path box all agree on the cleaned subfolder.
    EXPECT_EQ(strip->folder(), sub);
    EXPECT_EQ(d->IEFolderTree1->path(), sub);
    EXPECT_EQ(d->edPath->text(), QDir::toNativeSeparators(sub));
    EXPECT_FALSE(d->edPath->property("invalid").toBool());

    const QString missing = dir.filePath("no such folder");
    // Rejected inputs: a folder that is not there, a relative path, and an existing file that is
    // not a folder.
    for (const QString& bad : {missing, QString("relative/folder"), dir.filePath("p1.jpg")}) {
        SCOPED_TRACE(bad.toStdString());
        typeInto(bad);
        pressEnter();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(strip->folder(), sub) << "the dialog stays where it was";
        EXPECT_EQ(d->edPath->text(), bad) << "the typed text stays to be corrected";
        // A rejected path sets the invalid property, names the path with / separators in the
        // tooltip and turns the text a colour other than the application's.
        EXPECT_TRUE(d->edPath->property("invalid").toBool());
        EXPECT_TRUE(d->edPath->toolTip().contains(QDir::fromNativeSeparators(bad))) << d->edPath->toolTip().toStdString();
        EXPECT_NE(d->edPath->palette().color(QPalette::Text), QApplication::palette().color(QPalette::Text));
    }
    // Choosing a folder clears the complaint.
    ASSERT_TRUE(d->IEFolderTree1->setPath(dir.path()));
    EXPECT_FALSE(d->edPath->property("invalid").toBool());
    EXPECT_TRUE(d->edPath->toolTip().isEmpty());
    EXPECT_EQ(d->edPath->text(), QDir::toNativeSeparators(QDir::cleanPath(dir.path())));
    d->Button2->click();
}

// "Mark/Unmark All" shows a picture that stands out from the button, whatever the style has.
TEST_F(CullAndOpen, MarkAllHasAVisibleIcon) {
    auto d = shown();
    // The reference is the button's own palette colour, so the check holds under any style.
    const QColor button = d->SpeedButton6->palette().color(QPalette::Button);
    for (int side : {16, 24}) {
        // Converted to ARGB32 so each pixel carries its alpha.
        const QImage img = d->SpeedButton6->icon().pixmap(side).toImage().convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull()) << side;
        int ink = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb p = img.pixel(x, y);
                // A pixel counts as ink when it is more than half opaque and its grey level
                // differs from the button's by more than 80.
                if (qAlpha(p) > 128 && std::abs(qGray(p) - qGray(button.rgb())) > 80) ++ink;
            }
        // At 16 pixels this means at least 32 and fewer than 128 ink pixels.
        EXPECT_GE(ink, side * 2) << side;
        EXPECT_LT(ink, side * side / 2) << side; // a drawing, not a filled square
    }
    d->Button2->click();
}
