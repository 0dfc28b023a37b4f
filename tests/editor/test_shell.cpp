// The main window and its document tabs, offscreen with scripted answers.
#include "editor/app/settingsstore.h"
#include "editor/app/pagecontrol.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/startscreen.h"
#include "editor/app/tabslist.h"
#include "editor/app/titlebar.h"
#include "editor/app/windowstates.h"
#include "editor/services/translation.h"
#include "editor/document/projectparameters.h"
#include "editor/document/versionview.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/tiffcodec.h"
#include "editorform.h"
#include "scopedenv.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kv::editor;
using kv::imaging::Image;

namespace {

// Each test starts from a reset editor environment and builds the window over a temporary folder.
// Dialogs are answered from `prompts` in the order queued.
class Shell : public ::testing::Test {
protected:
    void SetUp() override { kv::test::resetEditorEnvironment(); }
    void TearDown() override {
        form.reset();
        // Restores English, which LanguageMenuSwitchesTheInterface leaves switched to German.
        loadTranslation("/nonexistent/transl.dt", "en");
    }

    // The content-folder and recent-list tests pass false so only the start-up work is checked.
    // The others show the window so that visibility and geometry checks mean something.
    TQuintelMainForm& makeForm(bool show = true) {
        form = kv::test::makeEditorForm(dir);
        if (show) kv::test::showEditorForm(*form);
        return *form;
    }

    // A copy of a real photo under a name of the test's choosing.
    QString photo(const QString& name = "photo.jpg") {
        const QString p = dir.filePath(name);
        QFile::remove(p);
        EXPECT_TRUE(QFile::copy(kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg", p));
        return p;
    }

    // The third argument is false here. NewImagesBodiesAndResolution passes true with a size to
    // make a blank image instead.
    VersionView* open(const QString& path, int frame = 0) { return form->tabs().CreateEditorTab(path, frame, false); }

    TCloseTabSheet* sheet(int i) { return form->pgcEditor->sheet(i); }
    int tabCount() { return form->pgcEditor->count(); }

    QTemporaryDir dir;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// ASSERT_TRUE returns only from this helper. The calling test goes on but is marked failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

// The event is delivered synchronously, with the global position derived from `pos`, so handlers
// reading either coordinate agree.
void sendMouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Version i is (20 + i) × (10 + i) and filled with qRgb(40 × i, 100, 200). For example, i = 1
// gives 21 × 11, as checked in the project test. A positive `cut` drops that many bytes from the
// end of the file.
QString writeProject(const QString& path, const QStringList& names, int cut = 0) {
    std::vector<std::unique_ptr<Image>> images;
    std::vector<Image*> ptrs;
    for (int i = 0; i < names.size(); ++i) {
        auto img = std::make_unique<Image>(20 + i, 10 + i);
        img->layers.background()->bitmap.fill(qRgb(40 * i, 100, 200));
        img->versionName = names[i];
        // Each image carries its own parameter text, so every version is written complete.
        img->io.description = projectParametersText(*img);
        ptrs.push_back(img.get());
        images.push_back(std::move(img));
    }
    QString error;
    EXPECT_TRUE(kv::imaging::writeProject(ptrs, path, &error)) << error.toStdString();
    // DamagedProjectStopsAtTheBrokenVersion cuts 40 bytes, enough to leave the last version
    // unreadable.
    if (cut > 0) { // damage the end of the file
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        f.resize(f.size() - cut);
    }
    return path;
}

} // namespace

// Without documents only the start screen shows. Opening a file hides it, and closing the last tab
// brings it back, with no prompts since nothing was modified.
TEST_F(Shell, StartScreenWithoutDocumentsAndBackAfterTheLastTabCloses) {
    makeForm();
    StartScreen* s = form->panStartScreen;
    EXPECT_TRUE(s->isVisible());
    EXPECT_FALSE(form->pgcEditor->isVisible());
    EXPECT_EQ(s->size(), QSize(442, 246));
    EXPECT_EQ(s->lblGetStarted->text(), "Get Started:");
    EXPECT_EQ(s->btnOpen->text(), "Open...");
    EXPECT_EQ(s->btnCreate->text(), "Create...");
    EXPECT_EQ(s->lblDrop->text(), "Drag and drop any files here");
    // The screen is centred across and placed a quarter of the way down. For example, a background
    // 1000 × 800 gives x = 279 and y = 200.
    EXPECT_EQ(s->x(), (form->panBackground->width() - 442) / 2);
    EXPECT_EQ(s->y(), form->panBackground->height() / 4);

    // QPointer becomes null once the view is deleted, which lets the handler see whether the view
    // is gone.
    QPointer<VersionView> view = open(photo());
    ASSERT_TRUE(view);
    EXPECT_FALSE(s->isVisible());
    EXPECT_TRUE(form->pgcEditor->isVisible());
    EXPECT_EQ(form->ActiveImageEnView(), view.data());

    // The change handler runs after the views are gone.
    bool viewGoneWhenRefreshed = false;
    // The lambda records the pointer's state at the moment the signal fires, not after `trigger`
    // returns.
    QObject::connect(form.get(), &TQuintelMainForm::startScreenChanged, [&] { viewGoneWhenRefreshed = view.isNull(); });
    form->commands().trigger("ActionClose");
    EXPECT_EQ(tabCount(), 0);
    EXPECT_TRUE(viewGoneWhenRefreshed);
    EXPECT_EQ(form->ActiveImageEnView(), nullptr);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(prompts.asked.empty());
}

// For a photo, the caption and hint drop the extension, the file goes to the top of the recent
// list, and its folder becomes the recent folder.
TEST_F(Shell, PhotoTabCaptionHintAndVersionName) {
    makeForm();
    const QString p = photo();
    VersionView* v = open(p);
    ASSERT_TRUE(v);
    EXPECT_TRUE(prompts.notices.isEmpty()) << prompts.notices.join("|").toStdString();
    EXPECT_EQ(form->pgcEditor->tabText(0), "photo");
    EXPECT_EQ(form->pgcEditor->tabToolTip(0), "photo");
    EXPECT_EQ(v->TheFileName(), p);
    EXPECT_EQ(v->VersionName(), "Original");
    EXPECT_FALSE(v->Modified());
    EXPECT_EQ(v->image().layers.canvasSize(), QSize(100, 68));
    EXPECT_EQ(form->recentList.value(0), p);
    EXPECT_EQ(form->fOpenFile_RecentFolder, dir.path());
    EXPECT_EQ(form->strCaptionAdd, "photo - ");

    v->setModified(true); // the view's change event updates the caption
    EXPECT_EQ(form->pgcEditor->tabText(0), "photo *");
}

// A plain file drops its last extension from both caption and hint: archive.tar.gz becomes
// archive.tar. A .kvlo project in either case keeps its full name, and its hint is the whole path.
// " *" marks a modified document in the caption only.
TEST_F(Shell, CaptionAndHintRules) {
    struct Case { const char* name; bool modified; const char* caption; const char* hint; };
    const Case cases[] = {
        {"/pics/photo.jpg", false, "photo", "photo"},
        {"/pics/photo.JPG", true, "photo *", "photo"},
        {"/pics/trip.kvlo", false, "trip.kvlo", "/pics/trip.kvlo"},
        {"/pics/trip.KVLO", true, "trip.KVLO *", "/pics/trip.KVLO"},
        {"Untitled 2", false, "Untitled 2", "Untitled 2"},
        {"/pics/archive.tar.gz", false, "archive.tar", "archive.tar"},
    };
    for (const Case& c : cases) {
        const auto [caption, hint] = tabCaptionAndHint(c.name, c.modified);
        EXPECT_EQ(caption, c.caption) << c.name;
        EXPECT_EQ(hint, c.hint) << c.name;
    }
}

// A project fills one tab with a view per version, in file order. Only the first version is shown
// and active, yet the call returns the last view made.
TEST_F(Shell, ProjectOpensAsOneTabWithAViewPerVersion) {
    makeForm();
    const QString p = writeProject(dir.filePath("trip.kvlo"), {"Original", "Warm", "Black and white"});
    VersionView* last = open(p);
    ASSERT_EQ(tabCount(), 1);
    const QList<VersionView*> views = sheet(0)->views();
    ASSERT_EQ(views.size(), 3);
    EXPECT_EQ(last, views[2]);
    QStringList names;
    for (VersionView* v : views) names << v->VersionName();
    EXPECT_EQ(names, QStringList({"Original", "Warm", "Black and white"}));
    EXPECT_FALSE(views[0]->isHidden());
    EXPECT_TRUE(views[1]->isHidden());
    EXPECT_TRUE(views[2]->isHidden());
    EXPECT_EQ(form->ActiveImageEnView(), views[0]);
    // 21 × 11 is version 1's size from writeProject.
    EXPECT_EQ(views[1]->image().layers.canvasSize(), QSize(21, 11));
    EXPECT_EQ(form->pgcEditor->tabText(0), "trip.kvlo");
    EXPECT_EQ(form->pgcEditor->tabToolTip(0), p);
    EXPECT_EQ(kv::imaging::projectStreamPosition(), 0);
    EXPECT_TRUE(prompts.notices.isEmpty());

    // A modified hidden version marks the tab too.
    views[2]->setModified(true);
    // Only the view was changed, so the caption is refreshed explicitly before checking it.
    form->UpdatePageCaptionAndHint(-1);
    EXPECT_EQ(form->pgcEditor->tabText(0), "trip.kvlo *");
}

// With the end cut off, the versions read before the damage are kept in one tab, and a single
// notice explains the loss.
TEST_F(Shell, DamagedProjectStopsAtTheBrokenVersion) {
    makeForm();
    const QString p = writeProject(dir.filePath("broken.kvlo"), {"One", "Two", "Three"}, 40);
    open(p);
    ASSERT_EQ(tabCount(), 1);
    QStringList names;
    for (VersionView* v : sheet(0)->views()) names << v->VersionName();
    EXPECT_EQ(names, QStringList({"One", "Two"}));
    ASSERT_EQ(prompts.notices.size(), 1);
    // The message says what was lost and that Save will not write over the file.
    EXPECT_EQ(prompts.notices[0], "Unable to open file:\r\n" + p +
                                      "\r\n\r\nOnly 2 of the variants could be read. Save will ask for a new file name.");
    EXPECT_EQ(kv::imaging::projectStreamPosition(), 0);
}

// A file that cannot be decoded still gets a tab with a blank "Original" view after one notice.
// The file is in the recent list because it was added before loading.
TEST_F(Shell, UnreadableFileLeavesABlankTabAfterTheMessage) {
    makeForm();
    const QString p = dir.filePath("not-an-image.png");
    writeFile(p, "this is not a picture at all");
    VersionView* v = open(p);
    ASSERT_TRUE(v);
    EXPECT_EQ(tabCount(), 1);
    ASSERT_EQ(prompts.notices.size(), 1);
    EXPECT_EQ(prompts.notices[0], "Unable to open file:\r\n" + p);
    EXPECT_EQ(v->VersionName(), "Original");
    EXPECT_EQ(form->recentList.value(0), p); // listed before loading
}

// Each body fills the whole 40 × 30 background, checked at its last pixel (39, 29). The custom
// colour is used only for nibCustomColor. Transparent is white with alpha 0.
TEST_F(Shell, NewImagesBodiesAndResolution) {
    makeForm();
    struct Case { int body; QRgb expected; };
    const Case cases[] = {{nibTransparent, qRgba(255, 255, 255, 0)}, {nibWhite, qRgb(255, 255, 255)},
                          {nibCustomColor, qRgb(10, 120, 230)}};
    // Set beforehand so the check below shows that making blank images empties it. Blank images
    // also add nothing to the recent list.
    form->fOpenFile_RecentFolder = "/somewhere";
    for (const Case& c : cases) {
        VersionView* v = form->tabs().CreateEditorTab("Untitled", 0, true, 40, 30, c.body, QColor(10, 120, 230), 300);
        ASSERT_TRUE(v);
        const auto& bmp = v->image().layers.background()->bitmap;
        EXPECT_EQ(bmp.size(), QSize(40, 30));
        EXPECT_EQ(bmp.pixel(39, 29), c.expected) << c.body;
        EXPECT_EQ(v->image().io.dpiX, 300);
        EXPECT_EQ(v->TheFileName(), "Untitled");
    }
    // Index 2 is the third blank image made above.
    EXPECT_EQ(form->pgcEditor->tabText(2), "Untitled");
    EXPECT_EQ(form->pgcEditor->tabToolTip(2), "Untitled");
    EXPECT_TRUE(form->fOpenFile_RecentFolder.isEmpty());
    EXPECT_TRUE(form->recentList.isEmpty());
    // New tabs go right after the active one.
    form->pgcEditor->setCurrentIndex(0);
    // With tab 0 active, "Second" goes to index 1 and becomes current.
    form->tabs().CreateEditorTab("Second", 0, true, 5, 5);
    EXPECT_EQ(form->pgcEditor->tabText(1), "Second");
    EXPECT_EQ(form->pgcEditor->currentIndex(), 1);
}

// Closing all from the menu asks only about the modified "b", and offers no "No to all". Answering
// No closes every tab.
TEST_F(Shell, CloseAllFromTheMenuAsksOnceWithoutNoToAll) {
    makeForm();
    open(photo("a.jpg"));
    VersionView* b = open(photo("b.jpg"));
    b->setModified(true);
    prompts.answers = {mrNo};
    form->commands().trigger("ActionCloseAll");
    EXPECT_EQ(tabCount(), 0);
    ASSERT_EQ(prompts.asked.size(), 1u);
    const MessageRequest& r = prompts.asked[0];
    EXPECT_EQ(r.text, "Save changes to \"b\"?");
    EXPECT_EQ(r.type, mtConfirmation);
    EXPECT_EQ(r.caption, "Confirm");
    QList<int> results;
    // Each entry pairs a result with its caption; only the results and their order are compared.
    for (const auto& [res, cap] : r.buttonCaptions) results << res;
    EXPECT_EQ(results, QList<int>({mrYes, mrNo, mrCancel}));
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

// Closing the window asks first about the last tab, "c". "No to all" then closes every tab without
// further questions, and both flags are cleared afterwards.
TEST_F(Shell, ClosingTheWindowWithNoToAllClosesEverythingAfterOneQuestion) {
    makeForm();
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) open(photo(n))->setModified(true);
    prompts.answers = {mrNoToAll};
    EXPECT_TRUE(form->close());
    EXPECT_EQ(tabCount(), 0);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, "Save changes to \"c\"?"); // last tab first
    QList<int> results;
    for (const auto& [res, cap] : prompts.asked[0].buttonCaptions) results << res;
    EXPECT_EQ(results, QList<int>({mrYes, mrNo, mrCancel, mrNoToAll}));
    // Cleared so that a later close starts with no answer carried over.
    EXPECT_FALSE(form->NoToAllClicked);
    EXPECT_FALSE(form->ClosingAllTabs);
}

// Answers No for "c" and Cancel for "b". "c" is closed, "b" and "a" stay, and the window stays
// open, yet the settings and recent list are still written.
TEST_F(Shell, CancelKeepsTheWindowOpenButTheSettingsAreSaved) {
    makeForm();
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) open(photo(n))->setModified(true);
    // Nothing is saved beforehand, so the values below come from this close attempt.
    ASSERT_FALSE(ProgramSettings().contains("window_w"));
    prompts.answers = {mrNo, mrCancel};
    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(prompts.asked[0].text, "Save changes to \"c\"?");
    EXPECT_EQ(prompts.asked[1].text, "Save changes to \"b\"?");
    EXPECT_EQ(tabCount(), 2);
    EXPECT_EQ(form->pgcEditor->tabText(1), "b *");
    EXPECT_FALSE(form->ClosingAllTabs);
    EXPECT_FALSE(form->NoToAllClicked);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    ProgramSettings s;
    EXPECT_EQ(s.value("window_w").toInt(), form->width());
    EXPECT_EQ(s.value("StayOnTop").toInt(), 0);
    EXPECT_EQ(s.value("CurrentLanguage").toString(), "en");
    // The recent list is written on the same occasion.
    QFile recent(dir.filePath("data/recent.txt"));
    ASSERT_TRUE(recent.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(recent.readAll()).split("\r\n").value(0), dir.filePath("c.jpg"));
}

// Yes opens Save As. The scripted dialog rejects it, so the tab must stay.
TEST_F(Shell, YesWithoutASavedDocumentKeepsTheTab) {
    makeForm();
    open(photo())->setModified(true);
    prompts.answers = {mrYes};
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); }); // Save As cancelled
    form->commands().trigger("ActionClose");
    EXPECT_EQ(tabCount(), 1); // nothing was saved, so nothing is lost
}

// A tab closes only when a left press and release both land on its glyph. Moving off clears the
// pushed state, and moving back sets it again.
TEST_F(Shell, CloseGlyphNeedsPressAndReleaseOnIt) {
    makeForm();
    open(photo("a.jpg"));
    open(photo("b.jpg"));
    CloseTabBar* bar = form->pgcEditor->closeTabBar();
    // Repainted so `fCloseButtonRect` holds where the glyph was drawn.
    bar->repaint();
    const QRect glyph = sheet(1)->fCloseButtonRect;
    ASSERT_FALSE(glyph.isEmpty());
    EXPECT_EQ(glyph.size(), QSize(14, 14));
    // `off` is 60 px left of the centre, well outside the 14 × 14 glyph.
    const QPoint on = glyph.center(), off = glyph.center() + QPoint(-60, 0);

    // Right button: nothing.
    sendMouse(bar, QEvent::MouseButtonPress, on, Qt::RightButton, Qt::RightButton);
    sendMouse(bar, QEvent::MouseButtonRelease, on, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(tabCount(), 2);
    EXPECT_FALSE(form->fClosePageControlHandler->fMouseDownTab);

    // Press, move off, release off: nothing.
    sendMouse(bar, QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(form->fClosePageControlHandler->fCloseButtonPushed);
    sendMouse(bar, QEvent::MouseMove, off, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(form->fClosePageControlHandler->fCloseButtonPushed);
    sendMouse(bar, QEvent::MouseButtonRelease, off, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tabCount(), 2);
    // A later release over the glyph after a press elsewhere must not close it either.
    sendMouse(bar, QEvent::MouseButtonPress, off, Qt::LeftButton, Qt::LeftButton);
    // The release is over the glyph, but the press was not, so nothing closes.
    sendMouse(bar, QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(tabCount(), 2);

    // Press, move off, move back, release: closes that tab.
    bar->repaint();
    const QRect again = sheet(1)->fCloseButtonRect;
    sendMouse(bar, QEvent::MouseButtonPress, again.center(), Qt::LeftButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, off, Qt::NoButton, Qt::LeftButton);
    sendMouse(bar, QEvent::MouseMove, again.center(), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(form->fClosePageControlHandler->fCloseButtonPushed);
    sendMouse(bar, QEvent::MouseButtonRelease, again.center(), Qt::LeftButton, Qt::NoButton);
    ASSERT_EQ(tabCount(), 1);
    EXPECT_EQ(form->pgcEditor->tabText(0), "a");
}

// A 250 px tab shortens its caption. Glyph places differ between the active and inactive tabs.
TEST_F(Shell, TabDrawingGlyphPlacesAndShortenedCaptions) {
    makeForm();
    open(photo("a-photo-with-a-remarkably-long-name-that-cannot-fit-into-one-tab.jpg"))->setModified(true);
    open(photo("b.jpg"));
    CloseTabBar* bar = form->pgcEditor->closeTabBar();
    bar->repaint();
    const QRect r0 = bar->tabRect(0), r1 = bar->tabRect(1);
    EXPECT_EQ(r0.width(), 250);
    const int h = r0.height();
    // Inactive tab: glyph 2 right and 4 down of the active position.
    EXPECT_EQ(sheet(0)->fCloseButtonRect.topLeft(), QPoint(r0.right() + 1 - 22 + 2, r0.top() + (h - 14) / 2 + 4));
    EXPECT_EQ(sheet(1)->fCloseButtonRect.topLeft(), QPoint(r1.right() + 1 - 22, r1.top() + (h - 14) / 2));

    const QFontMetrics fm(bar->font());
    // The tab width less the 22 px glyph slot and a further 16 px: 212 px.
    const int room = 250 - 22 - 16;
    const QString shown = TClosePageControlHandler::shortenCaption(form->pgcEditor->tabText(0), fm, room);
    // The "...*" ending shows that the modified mark survives the shortening, after the dots.
    EXPECT_TRUE(shown.endsWith("...*")) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("a-photo-with"));
    // Only the text without the final "*" must fit within `room`.
    EXPECT_LE(fm.horizontalAdvance(shown.chopped(1)), room);
    EXPECT_EQ(TClosePageControlHandler::shortenCaption("short *", fm, room), "short *");
    // A caption without a mark ends in plain "...".
    EXPECT_EQ(TClosePageControlHandler::shortenCaption(QString(80, 'x'), fm, 50).right(3), "...");
}

// Each TIFF page gets its own tab and frame index. The abort button is honoured between pages, and
// also between dropped files.
TEST_F(Shell, ThreePageTiffOpensThreeTabsAndAbortStopsAfterTheCurrentPage) {
    makeForm();
    const QString tiff = dir.filePath("pages.tif");
    std::vector<kv::imaging::Bitmap> pages;
    // Red, green and blue 16 × 8 pages, each checked at pixel (3, 3).
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)}) pages.push_back(kv::test::solid(16, 8, c));
    kv::imaging::writeTiffFile(pages, tiff, kv::imaging::TiffCompression::None, 90, 72, 72);

    form->OpenFileWithAllFrames(tiff);
    ASSERT_EQ(tabCount(), 3);
    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        VersionView* v = form->tabs().GetImageEnView(i);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->image().layers.background()->bitmap.pixel(3, 3), expected[i]) << i;
        EXPECT_EQ(v->image().io.imageIndex, i);
    }
    EXPECT_FALSE(form->btnAbort->isVisible());

    // The abort button, pressed while page 2 loads, is seen between the pages.
    form->tabs().ActionCloseAllExecute();
    int made = 0;
    // The queued click runs only when the loader next processes events. With `made` at 2, the two
    // tabs made so far are kept and the third page is skipped.
    auto c = QObject::connect(form.get(), &TQuintelMainForm::startScreenChanged, [&] {
        if (++made == 2) QMetaObject::invokeMethod(form->btnAbort, &QToolButton::click, Qt::QueuedConnection);
    });
    form->OpenFileWithAllFrames(tiff);
    QObject::disconnect(c);
    EXPECT_EQ(tabCount(), 2);
    // The flag is cleared after the abort is honoured, so the next load is not cut short.
    EXPECT_FALSE(form->NeedAbort);

    // With several dropped files the abort also skips the files after.
    form->tabs().ActionCloseAllExecute();
    made = 0;
    // Aborting after the first page skips both the rest of the TIFF and the photo, leaving one
    // tab.
    c = QObject::connect(form.get(), &TQuintelMainForm::startScreenChanged, [&] {
        if (++made == 1) QMetaObject::invokeMethod(form->btnAbort, &QToolButton::click, Qt::QueuedConnection);
    });
    form->OpenDroppedFiles({tiff, photo()});
    QObject::disconnect(c);
    EXPECT_EQ(tabCount(), 1);
    EXPECT_FALSE(form->NeedAbort);
}

// Start-up creates every missing content folder and file but leaves an existing file as it was.
TEST_F(Shell, ContentFolderIsFilledButNeverOverwritten) {
    QDir().mkpath(dir.filePath("content/patterns"));
    writeFile(dir.filePath("content/presetsnames.dat"), "My preset\r\n");
    // Opened after start-up, so the read sees what start-up left there.
    QFile mine(dir.filePath("content/presetsnames.dat"));
    makeForm(false);
    for (const QString& sub : AppFolders::contentSubFolders())
        EXPECT_TRUE(QFileInfo(dir.filePath("content/" + sub)).isDir()) << sub.toStdString();
    for (const QString& f : AppFolders::contentFiles())
        EXPECT_TRUE(QFileInfo::exists(dir.filePath("content/" + f))) << f.toStdString();
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), "My preset\r\n");
    EXPECT_TRUE(prompts.asked.empty());
}

// A plain file named "content" blocks the folder. Start-up reports this once with OK only, and
// still builds all nine menus.
TEST_F(Shell, ContentFolderThatCannotBeMadeIsReportedAndTheWindowStillComesUp) {
    writeFile(dir.filePath("content"), "a file where the folder should be");
    prompts.answers = {mrOk};
    makeForm(false);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, "Unable to create directory for Samples:\r\n" + dir.filePath("content"));
    EXPECT_EQ(prompts.asked[0].type, mtError);
    EXPECT_EQ(prompts.asked[0].buttons, mbOKOnly);
    EXPECT_EQ(form->mainMenus.size(), 9);
}

// recent.txt is read as UTF-8 lines separated by CRLF. The list holds at most 15 entries, newest
// first.
TEST_F(Shell, RecentListLoadsAndKeepsFifteenMostRecentFirst) {
    QDir().mkpath(dir.filePath("data"));
    writeFile(dir.filePath("data/recent.txt"), "/x/One.jpg\r\n/x/Zwei-\xC3\xB6.jpg\r\n");
    makeForm(false);
    EXPECT_EQ(form->recentList, QStringList({"/x/One.jpg", QString::fromUtf8("/x/Zwei-\xC3\xB6.jpg")}));
    form->UpdateRecenttems("/x/one.JPG"); // case-insensitive: moves to the top as it was listed
    EXPECT_EQ(form->recentList.size(), 2);
    EXPECT_EQ(form->recentList.first(), "/x/One.jpg");
    // Twenty new entries push the older ones out, leaving the 15 newest with /y/19.png first.
    for (int i = 0; i < 20; ++i) form->UpdateRecenttems(QString("/y/%1.png").arg(i));
    EXPECT_EQ(form->recentList.size(), 15);
    EXPECT_EQ(form->recentList.first(), "/y/19.png");
}

// The list is rewritten on each change rather than at close.
TEST_F(Shell, RecentListIsWrittenWhenItChanges) {
    makeForm();
    const QString p = dir.filePath("small.jpg");
    ASSERT_TRUE(kv::test::writeSmallPhoto(p));
    form->OpenFileWithAllFrames(p);
    ASSERT_EQ(tabCount(), 1);
    // A crash from here on must not cost the entry: it is on disk while the window is open.
    auto onDisk = [&] {
        QFile f(dir.filePath("data/recent.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
    };
    EXPECT_EQ(onDisk(), p);
    form->commands().trigger("ActionClearRecentItems");
    EXPECT_EQ(onDisk(), "");
}

TEST_F(Shell, WakingRestoresTheStateTheWindowWasMinimizedFrom) {
    makeForm();
    const QString p = dir.filePath("small.jpg");
    ASSERT_TRUE(kv::test::writeSmallPhoto(p));
    // The hand-over of a file wakes the window the same way.
    const std::function<void()> wakes[] = {[&] { form->wakeUp(); }, [&] { form->fileHandedOver(p); }};
    for (const auto& wake : wakes) {
        form->showMaximized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->isMaximized());
        form->showMinimized();
        QCoreApplication::processEvents();
        ASSERT_TRUE(form->isMinimized());
        wake();
        QCoreApplication::processEvents();
        EXPECT_FALSE(form->isMinimized());
        EXPECT_TRUE(form->isMaximized());
        EXPECT_TRUE(form->isVisible());
    }
    // From the normal state, waking must not maximize.
    form->showNormal();
    QCoreApplication::processEvents();
    form->showMinimized();
    form->wakeUp();
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(form->isMaximized());
}

// A window that was not minimized is left as it is. One that was minimized gets back the maximized
// or full-screen state from either flag set.
TEST(WindowStates, WakingKeepsWhatTheWindowWasBeforeItWasMinimized) {
    using S = Qt::WindowStates;
    const S none = Qt::WindowNoState, min = Qt::WindowMinimized, max = Qt::WindowMaximized,
            full = Qt::WindowFullScreen;
    const struct { S now, before, expected; } cases[] = {
        {min | max, none, max},   // the platform kept the maximized flag
        {min, max, max},          // it dropped it, but the window was maximized before
        {min, full, full},
        {min, none, none},
        {min, min | max, max},
        {max, none, max},         // not minimized: left alone
        {none, max, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wokenWindowState(c.now, c.before), c.expected) << int(c.now) << " " << int(c.before);
}

// On close, only regular files named "magick-…" in TMPDIR or MAGICK_TEMPORARY_PATH are removed.
// Folders, links and other names stay, and so does a file of another account when the test can
// make one.
TEST_F(Shell, ClosingRemovesOnlyTheUsersOwnImageMagickLeftovers) {
    QTemporaryDir tmp, magickTmp;
    // Both variables point at the temporary folders only while these objects live.
    kv::test::ScopedEnv tmpdir("TMPDIR", tmp.path()), magickPath("MAGICK_TEMPORARY_PATH", magickTmp.path());
    const QString outside = dir.filePath("keep-me.txt");
    writeFile(outside, "not ImageMagick's");
    struct Case { QString path; bool gone; };
    std::vector<Case> cases = {
        {tmp.filePath("magick-AbC123xyz"), true},   // the decoder's leftovers have no dot
        {tmp.filePath("magick-Xy12Zw.tmp"), true},
        {magickTmp.filePath("magick-QwErTy78"), true}, // where ImageMagick was told to write
        {tmp.filePath("other-AbC123xyz"), false},
        {tmp.filePath("magick-folder"), false},
        {tmp.filePath("magick-link"), false},       // a link, not a leftover
    };
    for (const Case& c : cases) {
        if (c.path.endsWith("folder")) QDir().mkpath(c.path);
        else if (c.path.endsWith("link")) QFile::link(outside, c.path);
        else writeFile(c.path, "left over");
    }
    // Only when running as root can the test hand a file to another account, here uid and gid
    // 65534.
    if (::geteuid() == 0) { // a file of another account in the shared folder
        const QString foreign = tmp.filePath("magick-OfSomeoneElse");
        writeFile(foreign, "theirs");
        ASSERT_EQ(::chown(foreign.toLocal8Bit().constData(), 65534, 65534), 0);
        cases.push_back({foreign, false});
    }
    makeForm();
    EXPECT_TRUE(form->close());
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(c.path) || QFileInfo(c.path).isSymLink(), !c.gone) << c.path.toStdString();
    // The link's target must also survive.
    EXPECT_TRUE(QFile::exists(outside));
}

// Full screen does nothing without a document. With one, it hides the panels and tab bar, and
// leaving restores the previous geometry. Esc leaves it too, returning to maximized.
TEST_F(Shell, FullScreenAndBackRestoresTheWindow) {
    makeForm();
    form->SetFullScreen(true); // nothing without a document
    EXPECT_FALSE(form->isFullScreenMode());
    open(photo());
    form->showNormal();
    // A known normal geometry to compare against after leaving full screen.
    form->setGeometry(100, 80, 1000, 700);
    QCoreApplication::processEvents();
    const QRect before = form->geometry();
    form->commands().trigger("ActionFullScreen");
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isFullScreenMode());
    EXPECT_FALSE(form->PanelLeft->isVisible());
    EXPECT_FALSE(form->pnlStatus->isVisible());
    EXPECT_FALSE(form->TitleBarPanel1->isVisible());
    EXPECT_FALSE(form->pgcEditor->tabBar()->isVisible());
    form->commands().trigger("ActionFullScreen");
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isFullScreenMode());
    EXPECT_TRUE(form->PanelLeft->isVisible());
    EXPECT_TRUE(form->TitleBarPanel1->isVisible());
    EXPECT_EQ(form->geometry(), before);

    form->showMaximized();
    QCoreApplication::processEvents();
    form->SetFullScreen(true);
    QCoreApplication::processEvents();
    // The Esc key release is sent to the page control, which hands it to the window.
    QKeyEvent esc(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier); // Esc leaves full screen
    QApplication::sendEvent(form->pgcEditor, &esc);
    EXPECT_FALSE(form->isFullScreenMode());
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->isMaximized());
}

// Always on top is toggled with the window flag and the checked action. Its setting is written at
// each toggle, not only at close.
TEST_F(Shell, AlwaysOnTopTogglesAndIsSavedAtOnce) {
    makeForm();
    form->commands().trigger("ActionAlwaysOnTop");
    EXPECT_TRUE(form->fStayOnTop);
    EXPECT_TRUE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form->commands().action("ActionAlwaysOnTop")->isChecked());
    EXPECT_EQ(ProgramSettings().value("StayOnTop").toInt(), 1);
    form->commands().trigger("ActionAlwaysOnTop");
    EXPECT_FALSE(form->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(ProgramSettings().value("StayOnTop").toInt(), 0);
}

// The real translation file from the source tree is loaded. The language menu lists the languages,
// a separator and "Add Language...", and picking German retranslates menus, actions, labels and
// strings.
TEST_F(Shell, LanguageMenuSwitchesTheInterface) {
    loadTranslation(kv::test::sourceDir() + "/resources/transl.dt", "en");
    makeForm();
    QStringList items;
    for (QAction* a : form->mnuLanguage->actions()) items << (a->isSeparator() ? "-" : a->text());
    EXPECT_EQ(items, QStringList({"English", "Deutsch", "-", "Add Language..."}));
    EXPECT_EQ(form->mainMenus[0]->title(), "File");
    QAction* german = form->mnuLanguage->actions()[1];
    EXPECT_EQ(german->property("Tag").toInt(), 1);
    german->trigger();
    EXPECT_TRUE(german->isChecked());
    EXPECT_FALSE(form->mnuLanguage->actions()[0]->isChecked());
    EXPECT_EQ(interfaceLanguage().code, "de");
    QStringList titles;
    for (QMenu* m : form->mainMenus) titles << m->title();
    EXPECT_EQ(titles, QStringList({"Datei", "Bearbeiten", "Bild", "Ebene", "Farben", "Filter", "Generative KI",
                                   "Ansicht", "Hilfe"}));
    EXPECT_EQ(form->commands().action("ActionOpen")->text(), QString::fromUtf8("Öffnen..."));
    EXPECT_EQ(form->panStartScreen->lblGetStarted->text(), "Los geht's:");
    EXPECT_EQ(form->Label89->text(), "Spenden");
    EXPECT_EQ(form->strLocked, "Gesperrt");
    // The language names are shown as written in the file and are not translated.
    EXPECT_EQ(form->mnuLanguage->actions()[1]->text(), "Deutsch"); // names stay as written
    EXPECT_EQ(form->mnuLanguage->actions().last()->text(), QString::fromUtf8("Sprache hinzufügen..."));

    // The information notice shown by "Add Language..." is answered OK.
    prompts.answers = {mrOk};
    form->mnuLanguage->actions().last()->trigger();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].caption, "Information");
    EXPECT_TRUE(prompts.asked[0].text.startsWith(QString::fromUtf8("Möchten Sie uns helfen, Kavelio")));
    EXPECT_TRUE(prompts.asked[0].text.endsWith("VIELEN DANK!"));

    // Closing saves the language in use.
    form->close();
    EXPECT_EQ(ProgramSettings().value("CurrentLanguage").toString(), "de");
}

// The list shows each tab with its current row on the active tab. Clicking a row activates that
// tab and hides the list.
TEST_F(Shell, TabListShowsEveryTabAndActivatesTheChosenOne) {
    makeForm();
    open(photo("a.jpg"));
    open(photo("b.jpg"));
    open(photo("c.jpg"));
    form->pgcEditor->setCurrentIndex(1);
    form->tabs().btnTabsListClick();
    TfrmTabsList* list = form->tabs().tabsList();
    ASSERT_TRUE(list->isVisible());
    ASSERT_EQ(list->ListBox1->count(), 3);
    EXPECT_EQ(list->ListBox1->item(2)->text(), "c");
    EXPECT_EQ(list->ListBox1->currentRow(), 1);
    // Emitted directly, so no mouse events are needed.
    emit list->ListBox1->itemClicked(list->ListBox1->item(2));
    EXPECT_EQ(form->pgcEditor->currentIndex(), 2);
    EXPECT_FALSE(list->isVisible());
}

// A progress of 40 shows as is, 100 resets the bar to 0, and `SkipProgressBarChanging` stops
// further updates.
TEST_F(Shell, ViewProgressReachesTheProgressBar) {
    makeForm();
    VersionView* v = open(photo());
    emit v->progress(40);
    EXPECT_EQ(form->ProgressBar1->value(), 40);
    emit v->progress(100);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
    form->SkipProgressBarChanging = true;
    emit v->progress(70);
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

// The tabs' close glyph is the stored picture (read without format detection), a little
// brighter; not the cross drawn when the resources are missing.
TEST(PageControlGlyph, TheCloseGlyphIsTheStoredPictureBrightened) {
    QImage stored(QStringLiteral(":/icons/3004.png"));
    ASSERT_FALSE(stored.isNull());
    // Converted so `pixel()` returns values with alpha, comparable with the glyph's.
    stored = stored.convertToFormat(QImage::Format_ARGB32);
    const QImage glyph = closeGlyph();
    ASSERT_EQ(glyph.size(), stored.size());
    int opaque = 0;
    for (int y = 0; y < glyph.height(); ++y)
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor a = QColor::fromRgba(stored.pixel(x, y)), b = QColor::fromRgba(glyph.pixel(x, y));
            ASSERT_EQ(b.alpha(), a.alpha()) << x << "," << y;
            if (a.alpha() == 0) continue;
            ++opaque;
            // Lightness rises by about 76, capped at 255, with a tolerance of 2. For example, 100
            // becomes about 176, and 200 becomes 255.
            EXPECT_NEAR(b.lightness(), std::min(255, a.lightness() + 76), 2) << x << "," << y;
        }
    EXPECT_GT(opaque, 0);
}
