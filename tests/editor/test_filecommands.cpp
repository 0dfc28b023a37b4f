// The File menu's document commands on a real main window, offscreen, with scripted dialogs.
#include "editor/app/pagecontrol.h"
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/settingsstore.h"
#include "editor/services/translation.h"
#include "editor/document/versionview.h"
#include "editor/files/filecommands.h"
#include "editor/files/cullandopendialog.h"
#include "editor/files/folderandformatdialog.h"
#include "editor/files/newimagedialog.h"
#include "widgets/browser/thumbnailstrip.h"
#include "widgets/browser/foldertree.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "imaging/render/compositor.h"
#include "editorform.h"
#include "filesizelimit.h"
#include "scriptedprompts.h"
#include "testutil.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>


using namespace kv::editor;
using kv::imaging::Image;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file reads the
// same as an empty one; the export test relies on non-empty meaning the file was written.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Pixels that compress badly, so the file is large.
kv::imaging::Bitmap noisy(int w, int h) {
    // Filled pixel by pixel from a fixed seed, so every call gives the same bitmap and file sizes
    // repeat between runs.
    kv::imaging::Bitmap b(w, h, kv::imaging::PixelFormat::ie24RGB);
    uint32_t s = 1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One linear congruential step; uint32_t arithmetic wraps modulo 2^32, and the top
            // three bytes of the new state become red, green and blue.
            s = s * 1664525u + 1013904223u;
            b.setPixel(x, y, qRgb(s >> 24, (s >> 16) & 255, (s >> 8) & 255)); // opaque
        }
    return b;
}

// Each test gets a fresh temporary folder, a shown main window built on it and a ScriptedPrompts
// object. Its queues script the dialogs, message answers and file picks that commands meet, and it
// records what was asked. Tests push scripts before running a command, then read those records.
class FileCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The output folder must exist before any dialog script sets it as the folder tree's path.
        QDir().mkpath(dir.filePath("out"));
        form = kv::test::makeShownEditorForm(dir);
    }
    // Destroys the window here, while the prompts and temporary folder it works with are still
    // alive.
    void TearDown() override { form.reset(); }

    QString out() const { return dir.filePath("out"); }
    TFileCommands& files() { return *form->fileCommands; }
    // The sheet of the current tab; tests call it only after a document is open.
    TCloseTabSheet* tab() { return form->pgcEditor->sheet(form->pgcEditor->currentIndex()); }
    // Fires a named command of the window and passes on what commands().trigger reports; tests
    // assert it before checking the effects.
    bool run(const char* command) { return form->commands().trigger(QLatin1String(command)); }
    // Reads the action's dynamic "Tag" property, and QVariant::toInt gives 0 when it was never
    // set. The tests expect 1 after a save wrote the file and 0 when nothing was saved.
    int tag(const char* command) { return form->commands().action(QLatin1String(command))->property("Tag").toInt(); }

    // A photo file on disk, opened in a tab.
    VersionView* openPhoto(const QString& name, int w = 40, int h = 30, QRgb c = qRgb(200, 100, 50)) {
        // The file is written first so the tab opens a real path, which also goes into the recent
        // list.
        const QString path = dir.filePath(name);
        kv::imaging::ImageIO::save(kv::test::solid(w, h, c), path, {});
        return form->tabs().CreateEditorTab(path, 0, false);
    }

    // A project of versions with these names (different colours), opened in a tab.
    VersionView* openProject(const QString& name, const QStringList& versionNames, int w = 40, int h = 30) {
        // images owns the versions until writeProject returns; ptrs holds non-owning pointers to
        // them in the same order.
        std::vector<std::unique_ptr<Image>> images;
        std::vector<Image*> ptrs;
        for (int i = 0; i < versionNames.size(); ++i) {
            images.push_back(std::make_unique<Image>(w, h));
            // Version i gets red 10*i, so version 1 is qRgb(10, 100, 200), the colour later tests
            // read back from saves and exports.
            images.back()->layers.background()->bitmap.fill(qRgb(10 * i, 100, 200));
            images.back()->versionName = versionNames[i];
            // The description carries a VersionName=...; entry that a test later finds again in a
            // saved project.
            images.back()->io.description = QStringLiteral("VersionName=%1;").arg(versionNames[i]);
            ptrs.push_back(images.back().get());
        }
        const QString path = dir.filePath(name);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(kv::imaging::writeProject(ptrs, path));
        return form->tabs().CreateEditorTab(path, 0, false);
    }

    // Scripts the output folder dialog as a user fills it in; `adjust` changes more fields.
    void answerOutputDialog(const QString& folder, const QString& fileName = {},
                            std::function<void(TFormFolderAndFormatSelection&)> adjust = {}) {
        // The script runs when the command shows its dialog, and it drives the real widgets the
        // way a user would.
        prompts.dialogs.push_back([=](QDialog& d) {
            auto& dlg = dynamic_cast<TFormFolderAndFormatSelection&>(d);
            dlg.show();
            // setPath reports whether the folder tree could select the folder.
            EXPECT_TRUE(dlg.IEFolderTree1->setPath(folder));
            // A null QString (the default {}) keeps whatever file name the dialog prefilled.
            if (!fileName.isNull()) dlg.EdFileName->setText(fileName);
            if (adjust) adjust(dlg);
            // The filled-in fields must leave the OK button enabled before it is clicked.
            EXPECT_TRUE(dlg.Button2->isEnabled());
            dlg.Button2->click();
            dlg.hide();
            // The click sets the dialog's Tag, and only Tag 1 counts as accepted, so a click that
            // did not accept is reported as a cancel.
            return dlg.Tag == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
    }
    // Every item is checked, so the last match wins, and the assert fails the test when no item
    // has the extension.
    static void chooseFormat(TFormFolderAndFormatSelection& d, const char* ext) {
        for (int i = 0; i < d.cmbImageFormats->count(); ++i)
            if (TFormFolderAndFormatSelection::extensionOfItem(d.cmbImageFormats->itemText(i)) == QLatin1String(ext))
                d.cmbImageFormats->setCurrentIndex(i);
        ASSERT_EQ(d.chosenExtension(), QLatin1String(ext));
    }

    QTemporaryDir dir;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// ---- recent files ------------------------------------------------------------------------

TEST_F(FileCommands, RecentListMovesKnownFilesUpKeepingTheirSpellingAndHoldsFifteen) {
    // Starts empty so entries the window already holds cannot shift the counts.
    form->recentList.clear();
    // 16 adds into a list that holds 15: img0, the first one added, is dropped and img15 ends on
    // top.
    for (int i = 0; i < 16; ++i) form->UpdateRecenttems(QStringLiteral("/photos/img%1.jpg").arg(i));
    ASSERT_EQ(form->recentList.size(), 15);
    EXPECT_EQ(form->recentList.first(), "/photos/img15.jpg");
    EXPECT_FALSE(form->recentList.contains("/photos/img0.jpg")) << "the oldest entry goes";

    // The differently cased path matches img3, which is already listed. That entry moves to the
    // top and keeps its stored lower-case spelling, and the size stays 15.
    form->UpdateRecenttems("/PHOTOS/IMG3.JPG");
    ASSERT_EQ(form->recentList.size(), 15);
    EXPECT_EQ(form->recentList.first(), "/photos/img3.jpg");

    // The submenu: one entry per file with its index as tag, a separator, then the clear item.
    QMenu* menu = files().recentMenu();
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    // 15 file entries, one separator and the clear item make 17 actions.
    ASSERT_EQ(items.size(), 17);
    EXPECT_EQ(items[0]->text(), "/photos/img3.jpg");
    EXPECT_EQ(items[4]->property("Tag").toInt(), 4);
    EXPECT_TRUE(items[15]->isSeparator());
    EXPECT_EQ(items[16]->text(), "Clear Recent Items");
    EXPECT_EQ(items[16]->property("Tag").toInt(), 10000);

    // After clearing, only the separator and the clear item remain, hence 2 actions.
    items[16]->trigger();
    EXPECT_TRUE(form->recentList.isEmpty());
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_TRUE(menu->actions()[0]->isSeparator());
}

TEST_F(FileCommands, OpeningAFileListsItAndARecentFileThatIsGoneStaysListed) {
    openPhoto("a.png");
    EXPECT_EQ(form->recentList.first(), dir.filePath("a.png"));
    EXPECT_EQ(files().recentMenu()->actions().first()->text(), dir.filePath("a.png"));

    // A path that never existed goes to the top of the list, so the first menu item targets it.
    form->UpdateRecenttems(dir.filePath("gone.jpg"));
    prompts.answers = {mrOk};
    // The error box is answered with OK. No tab opens and the entry stays in the list.
    files().recentMenu()->actions().first()->trigger();
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, "The file \"gone.jpg\" no longer exists at the specified path.");
    EXPECT_EQ(prompts.asked[0].type, mtError);
    EXPECT_EQ(form->pgcEditor->count(), 1);
    EXPECT_EQ(form->recentList.first(), dir.filePath("gone.jpg"));

    // An existing entry opens in a new tab.
    files().RecentItemClick(1);
    // RecentItemClick(1) opened a.png, which gone.jpg pushed to second place, in a new tab.
    EXPECT_EQ(form->pgcEditor->count(), 2);
    EXPECT_EQ(tab()->OriginalFileName(), dir.filePath("a.png"));
    files().RecentItemClick(99); // beyond the list: nothing
    EXPECT_EQ(form->pgcEditor->count(), 2);
}

// ---- save --------------------------------------------------------------------------------

TEST_F(FileCommands, SaveOfAPhotoAsksForAFolderThenSavesSilently) {
    VersionView* v = openPhoto("photo.jpg");
    v->setModified(true);
    // The script also checks the name the dialog prefilled.
    answerOutputDialog(out(), {}, [](TFormFolderAndFormatSelection& d) {
        EXPECT_EQ(d.EdFileName->text(), "photo"); // prefilled without the extension
    });
    // A photo has no project file yet, so Save shows the folder dialog.
    ASSERT_TRUE(run("ActionSave"));
    // The photo is saved as a project: the extension becomes .kvlo whatever the source format was.
    const QString target = out() + "/photo.kvlo";
    ASSERT_TRUE(QFileInfo::exists(target));
    EXPECT_EQ(tag("ActionSave"), 1);
    EXPECT_EQ(tag("ActionSaveAs"), 1);
    EXPECT_EQ(v->TheFileName(), target);
    EXPECT_FALSE(v->Modified());
    EXPECT_EQ(form->recentList.first(), target);
    // The remembered save folder is stored with a trailing slash.
    EXPECT_EQ(form->fSaveFile_RecentFolder, out() + "/");

    // The next Save writes silently to the project.
    v->image().layers.background()->bitmap.fill(qRgb(1, 2, 3));
    // New pixels let the silent save be checked by rereading the project.
    v->setModified(true);
    ASSERT_TRUE(run("ActionSave"));
    EXPECT_TRUE(prompts.dialogs.empty());
    EXPECT_FALSE(v->Modified());
    kv::imaging::ProjectContents back = kv::imaging::readProject(target);
    ASSERT_EQ(back.versions.size(), 1u);
    EXPECT_EQ(back.versions[0]->layers.background()->bitmap.pixel(5, 5), qRgb(1, 2, 3));
}

TEST_F(FileCommands, SaveWritesEveryVersionWithItsNameAndRenamesAllVersions) {
    openProject("doc.kvlo", {"Original", "Warm", "BW"});
    ASSERT_EQ(tab()->views().size(), 3);
    // The typed extension is replaced, giving copy.kvlo.
    answerOutputDialog(out(), "copy.anything");
    ASSERT_TRUE(run("ActionSaveAs"));
    const QString target = out() + "/copy.kvlo";
    kv::imaging::ProjectContents back = kv::imaging::readProject(target);
    ASSERT_EQ(back.versions.size(), 3u);
    // Version 1 keeps its own colour in the written file.
    EXPECT_EQ(back.versions[1]->layers.background()->bitmap.pixel(0, 0), qRgb(10, 100, 200));
    // Every version view of the tab now points to the new file.
    for (VersionView* v : tab()->views()) EXPECT_EQ(v->TheFileName(), target);
}

TEST_F(FileCommands, SaveAsOverAnExistingFileAsksAndOnlyYesWrites) {
    openPhoto("p.png");
    const QString target = out() + "/p.kvlo";
    // A file the first Save As must leave byte for byte untouched.
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep me");
    f.close();

    answerOutputDialog(out());
    // No is the answer to the overwrite question.
    prompts.answers = {mrNo};
    ASSERT_TRUE(run("ActionSaveAs"));
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].text, "File \"p.kvlo\" already exists. Rewrite?");
    EXPECT_EQ(prompts.asked[0].buttons, mbYesNo);
    EXPECT_EQ(readAll(target), QByteArray("keep me"));
    // Nothing was saved, so a close that asked for this save must keep the tab.
    EXPECT_EQ(tag("ActionSave"), 0);

    answerOutputDialog(out());
    // Second round: Yes replaces the old bytes with a project.
    prompts.answers = {mrYes};
    ASSERT_TRUE(run("ActionSaveAs"));
    EXPECT_TRUE(kv::imaging::isProjectFile(target));
    EXPECT_EQ(tag("ActionSaveAs"), 1);
}

TEST_F(FileCommands, CancelledDialogChangesNothing) {
    openPhoto("p.png");
    form->fSaveFile_RecentFolder = "/old/";
    // Rejected at once, without touching any field.
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    ASSERT_TRUE(run("ActionSave"));
    EXPECT_EQ(tag("ActionSave"), 0);
    EXPECT_EQ(form->fSaveFile_RecentFolder, "/old/");
    // Nothing was written into the output folder.
    EXPECT_TRUE(QDir(out()).isEmpty());
}

// A disk that fills during Save: the previous project stays byte-identical, the user is told,
// and the tab is not reported as saved.
TEST_F(FileCommands, FailedSaveKeepsThePreviousProjectAndTheDocument) {
    // A 16x16 project keeps the saved file small, so before.size() gives a tight limit.
    VersionView* v = openProject("big.kvlo", {"Original"}, 16, 16);
    const QString path = v->TheFileName();
    const QByteArray before = readAll(path);
    // 600x600 of noise encodes far beyond the limit, so the write cannot complete.
    v->image().layers.background()->bitmap = noisy(600, 600);
    v->setModified(true);
    // One OK, for the error box.
    prompts.answers = {mrOk};
    {
        // While limit is in scope, writes past the old size plus 8192 bytes fail as on a full
        // disk; the scope ends before the checks read the files.
        kv::test::FileSizeLimit limit(before.size() + 8192);
        run("ActionSave");
    }

    // Byte-identical: the failed save left the previous project as it was.
    EXPECT_EQ(readAll(path), before);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].type, mtError);
    EXPECT_EQ(prompts.asked[0].text, QStringLiteral("Cannot write \"%1\": there is not enough space on the disk").arg(path));
    EXPECT_EQ(tag("ActionSave"), 0);
    // The document is still marked modified.
    EXPECT_TRUE(v->Modified());
}

TEST_F(FileCommands, ClosingAChangedProjectWithYesSavesItInPlaceAndCloses) {
    openProject("keep.kvlo", {"Original", "Warm"});
    VersionView* v = tab()->views().first();
    const QString path = v->TheFileName();
    v->image().layers.background()->bitmap.fill(qRgb(7, 8, 9));
    v->setModified(true);
    prompts.answers = {mrYes}; // "Save changes?"; no dialog: the project is saved where it is
    // Close asks, saves to the project's own path, then removes the tab.
    ASSERT_TRUE(run("ActionClose"));
    EXPECT_EQ(form->pgcEditor->count(), 0);
    const kv::imaging::ProjectContents back = kv::imaging::readProject(path);
    ASSERT_EQ(back.versions.size(), 2u);
    EXPECT_EQ(back.versions[0]->layers.background()->bitmap.pixel(1, 1), qRgb(7, 8, 9));
    // The second version keeps its name entry through the save.
    EXPECT_TRUE(back.versions[1]->io.description.contains("VersionName=Warm;"));
}

TEST_F(FileCommands, SaveAllWritesEveryDocumentAndKeepBothFindsAFreeName) {
    openPhoto("a.png");
    openProject("b.kvlo", {"Original", "Warm"});
    // Both a.kvlo and "a New.kvlo" are taken, so keep-both must add " New" twice for a.png.
    for (const char* n : {"/a.kvlo", "/a New.kvlo"}) {
        QFile f(out() + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    answerOutputDialog(out(), {}, [](TFormFolderAndFormatSelection& d) {
        // Save all names files after each document, so the file-name panel is hidden; CheckBox1
        // turns on keep-both.
        EXPECT_FALSE(d.PanFileName->isVisible());
        d.CheckBox1->setChecked(true);
    });
    ASSERT_TRUE(run("ActionSaveAllToFolder"));
    // With keep-both set, no overwrite question appears.
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(readAll(out() + "/a.kvlo"), QByteArray("old"));
    EXPECT_EQ(readAll(out() + "/a New.kvlo"), QByteArray("old"));
    // a.png gets the first free name, "a New New.kvlo"; b.kvlo was free and holds both versions.
    EXPECT_TRUE(kv::imaging::isProjectFile(out() + "/a New New.kvlo"));
    EXPECT_EQ(kv::imaging::readProject(out() + "/b.kvlo").versions.size(), 2u);
}

TEST_F(FileCommands, SaveAllYesToAllAndNoToAll) {
    // Both cases run in the same window. answer is the one reply given, and written tells whether
    // the old files should be replaced.
    struct Case { int answer; bool written; };
    for (const Case c : {Case{mrYesToAll, true}, Case{mrNoToAll, false}}) {
        SCOPED_TRACE(c.answer);
        while (form->pgcEditor->count()) form->pgcEditor->sheet(0)->Close();
        // The loop above closes every tab, so each case starts with exactly these three documents.
        openPhoto("c1.png");
        openPhoto("c2.png");
        openPhoto("c3.png");
        for (const char* n : {"/c1.kvlo", "/c2.kvlo", "/c3.kvlo"}) {
            QFile f(out() + n);
            // Truncate so the second case again starts from files holding "old".
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("old");
        }
        prompts.asked.clear();
        answerOutputDialog(out());
        prompts.answers = {c.answer}; // asked once, then the flag answers
        ASSERT_TRUE(run("ActionSaveAllToFolder"));
        ASSERT_EQ(prompts.asked.size(), 1u);
        // The question about c1 offers four buttons; the to-all reply then decides c2 and c3
        // without asking.
        EXPECT_EQ(prompts.asked[0].buttons, msgButtons({mbYes, mbNo, mbNoToAll, mbYesToAll}));
        for (const char* n : {"/c1.kvlo", "/c2.kvlo", "/c3.kvlo"})
            EXPECT_EQ(kv::imaging::isProjectFile(out() + n), c.written) << n;
    }
}

// ---- export ------------------------------------------------------------------------------

// Export onto a full disk: the earlier export stays, and the message names the user's file
// and the cause (never a temporary name or an unknown error).
TEST_F(FileCommands, ExportOntoAFullDiskSaysSoAndKeepsThePreviousFile) {
    // A 600x600 photo; both formats go through the same two exports.
    VersionView* v = openPhoto("full.png", 600, 600);
    for (const char* ext : {".pdf", ".jpg"}) {
        SCOPED_TRACE(ext);
        // A solid fill encodes small, so the first export fits on the disk.
        v->image().layers.background()->bitmap = kv::test::solid(600, 600, qRgb(1, 2, 3)); // small when encoded
        answerOutputDialog(out(), "full", [=](TFormFolderAndFormatSelection& d) { chooseFormat(d, ext); });
        ASSERT_TRUE(run("ActionExportAs"));
        const QString target = out() + "/full" + ext;
        // before holds the successful export; an empty array would mean it was never written.
        const QByteArray before = readAll(target);
        ASSERT_FALSE(before.isEmpty());

        // Noise pushes the encoded size past before.size() + 4096.
        v->image().layers.background()->bitmap = noisy(600, 600);
        prompts.asked.clear();
        answerOutputDialog(out(), "full", [=](TFormFolderAndFormatSelection& d) { chooseFormat(d, ext); });
        prompts.answers = {mrYes, mrOk}; // overwrite, then the error
        {
            kv::test::FileSizeLimit limit(before.size() + 4096);
            run("ActionExportAs");
        }
        // Two prompts: the overwrite question, then the error.
        ASSERT_EQ(prompts.asked.size(), 2u);
        EXPECT_EQ(prompts.asked[1].type, mtError);
        // The message names the target file the user chose.
        EXPECT_EQ(prompts.asked[1].text,
                  QStringLiteral("Cannot write \"%1\": there is not enough space on the disk").arg(target));
        EXPECT_EQ(readAll(target), before);
        // No file whose name contains .kvtmp- is left in the folder, hidden files included.
        EXPECT_EQ(QDir(out()).entryList(QDir::Files | QDir::Hidden).filter(".kvtmp-"), QStringList());
    }
}

TEST_F(FileCommands, ExportNamesVersionsAfterTheBaseAndHonoursTheVariantBoxes) {
    openProject("look.kvlo", {"Original", "Warm", "BW"});
    answerOutputDialog(out(), "base", [](TFormFolderAndFormatSelection& d) {
        // Both variant boxes start checked.
        chooseFormat(d, ".png");
        EXPECT_TRUE(d.ChDefaultVariants->isChecked());
        EXPECT_TRUE(d.ChOtherVariants->isChecked());
    });
    ASSERT_TRUE(run("ActionExportAs"));
    QStringList written = QDir(out()).entryList(QDir::Files, QDir::Name);
    // The first version uses the bare base name, the others add _ and their version name;
    // QDir::Name sorting puts base.png first.
    EXPECT_EQ(written, QStringList({"base.png", "base_BW.png", "base_Warm.png"}));
    // The last export extension is remembered on the window.
    EXPECT_EQ(form->fSaveFile_RecentExtension, ".png");
    const kv::imaging::Bitmap warm = kv::imaging::ImageIO::load(out() + "/base_Warm.png");
    EXPECT_EQ(warm.pixel(0, 0), qRgb(10, 100, 200));

    // Empties the folder so the second round's listing holds only its own files.
    QDir(out()).removeRecursively();
    QDir().mkpath(out());
    answerOutputDialog(out(), "only", [](TFormFolderAndFormatSelection& d) {
        chooseFormat(d, ".png");
        // Unchecking default variants drops the first version's file, leaving only the suffixed
        // files.
        d.ChDefaultVariants->setChecked(false);
    });
    ASSERT_TRUE(run("ActionExportAs"));
    written = QDir(out()).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(written, QStringList({"only_BW.png", "only_Warm.png"}));
}

// Version names come from project files too: one cannot turn an export into a path elsewhere.
TEST_F(FileCommands, ExportedVersionNamesCannotLeaveTheFolder) {
    // Names holding path separators and the characters ':' and '*'.
    openProject("odd.kvlo", {"Original", "../../up", "a:b*c"});
    answerOutputDialog(out(), "base", [](TFormFolderAndFormatSelection& d) { chooseFormat(d, ".png"); });
    ASSERT_TRUE(run("ActionExportAs"));
    EXPECT_TRUE(prompts.asked.empty());
    // Each '/', ':' and '*' becomes '_': "../../up" gives "base_.._.._up.png", a plain file inside
    // the output folder.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files, QDir::Name),
              QStringList({"base.png", "base_.._.._up.png", "base_a_b_c.png"}));
    // Nothing was written two levels up.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("up.png")));
}

TEST_F(FileCommands, ExportKeepsLayersForPsdMergesForJpegAndResizesHalfToEven) {
    // Odd width and height, 1001 and 603, for the rounding check of the 50% resize.
    VersionView* v = openPhoto("layers.png", 1001, 603, qRgb(255, 0, 0));
    auto top = std::make_unique<kv::imaging::ImageLayer>(kv::test::solid(100, 100, qRgb(0, 0, 255)));
    // A blue 100x100 layer at offset 10,10 covers pixel 50,50.
    top->posX = 10;
    top->posY = 10;
    v->image().layers.add(std::move(top));

    answerOutputDialog(out(), "flat", [](TFormFolderAndFormatSelection& d) { chooseFormat(d, ".jpg"); });
    ASSERT_TRUE(run("ActionExportAs"));
    kv::imaging::IOParams p;
    const kv::imaging::Bitmap flat = kv::imaging::ImageIO::load(out() + "/flat.jpg", p);
    EXPECT_EQ(flat.width(), 1001);
    // Red below 40 at 50,50 means blue replaced the red background there in the flat file.
    EXPECT_LT(qRed(flat.pixel(50, 50)), 40) << "the top layer is merged in";

    answerOutputDialog(out(), "layered", [](TFormFolderAndFormatSelection& d) { chooseFormat(d, ".psd"); });
    ASSERT_TRUE(run("ActionExportAs"));
    Image psd;
    // Asks the loader for PSD layers, so layers.count() tells how many layers the file holds.
    psd.io.PSD_LoadLayers = true;
    kv::imaging::ImageIO::load(out() + "/layered.psd", psd);
    EXPECT_EQ(psd.layers.count(), 2);

    answerOutputDialog(out(), "half", [](TFormFolderAndFormatSelection& d) {
        chooseFormat(d, ".png");
        d.chSizeDontChange->setChecked(false);
        d.cmbSizeType->setCurrentIndex(1); // %
        d.EdWidth->setText("50");
        d.EdHeight->setText("50");
    });
    ASSERT_TRUE(run("ActionExportAs"));
    const kv::imaging::Bitmap half = kv::imaging::ImageIO::load(out() + "/half.png");
    // 1001 * 50% = 500.5 gives 500 and 603 * 50% = 301.5 gives 302: halves go to the even
    // neighbour.
    EXPECT_EQ(half.width(), 500);
    EXPECT_EQ(half.height(), 302);
    EXPECT_EQ(v->image().layers.count(), 2) << "the document keeps its layers";
}

TEST_F(FileCommands, ExportRemembersTheFormatParameters) {
    openPhoto("q.png");
    answerOutputDialog(out(), "q", [](TFormFolderAndFormatSelection& d) {
        chooseFormat(d, ".jpg");
        // Set on the dialog's IO parameters, not through a widget.
        d.ImageEnIO1.JPEG_Quality = 37;
    });
    ASSERT_TRUE(run("ActionExportAs"));
    kv::imaging::WriteParams stored;
    // The parameters are stored at formatParamsPath and copied into the active document's write
    // parameters.
    ASSERT_TRUE(stored.loadFile(files().formatParamsPath()));
    EXPECT_EQ(stored.JPEG_Quality, 37);
    EXPECT_EQ(form->ActiveImageEnView()->image().io.write.JPEG_Quality, 37);
    // The next export dialog starts from them, with the last format.
    prompts.dialogs.push_back([](QDialog& d) {
        auto& dlg = dynamic_cast<TFormFolderAndFormatSelection&>(d);
        EXPECT_EQ(dlg.ImageEnIO1.JPEG_Quality, 37);
        EXPECT_EQ(dlg.chosenExtension(), ".jpg");
        return int(QDialog::Rejected);
    });
    ASSERT_TRUE(run("ActionExportAs"));
}

TEST_F(FileCommands, ExportAllUsesEachDocumentsNameAndTheToAllAnswers) {
    openPhoto("one.png");
    openProject("two.kvlo", {"Original", "Warm"});
    // Existing targets for all three exports: one.png and both versions of two.
    for (const char* n : {"/one.png", "/two.png", "/two_Warm.png"}) {
        QFile f(out() + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    answerOutputDialog(out(), {}, [](TFormFolderAndFormatSelection& d) { chooseFormat(d, ".png"); });
    // No keeps one.png; YesToAll given for two.png also covers two_Warm.png, so there are only two
    // questions.
    prompts.answers = {mrNo, mrYesToAll};
    ASSERT_TRUE(run("ActionExportAllToFolder"));
    ASSERT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(readAll(out() + "/one.png"), QByteArray("old"));
    EXPECT_NE(readAll(out() + "/two.png"), QByteArray("old"));
    EXPECT_NE(readAll(out() + "/two_Warm.png"), QByteArray("old"));

    // Keep both: free names instead of questions.
    prompts.asked.clear();
    answerOutputDialog(out(), {}, [](TFormFolderAndFormatSelection& d) {
        chooseFormat(d, ".png");
        d.CheckBox1->setChecked(true);
    });
    ASSERT_TRUE(run("ActionExportAllToFolder"));
    EXPECT_TRUE(prompts.asked.empty());
    // Keep-both adds " New" before the extension instead of asking.
    EXPECT_TRUE(QFileInfo::exists(out() + "/one New.png"));
    EXPECT_TRUE(QFileInfo::exists(out() + "/two_Warm New.png"));
}

// ---- open and place ----------------------------------------------------------------------

TEST_F(FileCommands, OpenAndPlaceAddsImagesAndProjectLayersInOneUndoStep) {
    // A white 40x30 base, made current again once the project tab is open.
    VersionView* v = openPhoto("base.png", 40, 30, qRgb(255, 255, 255));
    const QString photo = dir.filePath("small.png");
    kv::imaging::ImageIO::save(kv::test::solid(10, 8, qRgb(0, 255, 0)), photo, {});
    // Opening lib.kvlo switches tabs, hence setCurrentIndex(0) on the next line.
    openProject("lib.kvlo", {"Original", "Other"}, 20, 20); // first version: one layer
    form->pgcEditor->setCurrentIndex(0);
    ASSERT_EQ(form->ActiveImageEnView(), v);

    // One file-picker answer with three paths: a project, an image and a file that is no picture.
    prompts.files.push_back({dir.filePath("lib.kvlo"), photo, dir.filePath("broken.png")});
    QFile broken(dir.filePath("broken.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    ASSERT_TRUE(run("ActionOpenAndPlace"));

    Image& img = v->image();
    // Background, plus the project's one layer, plus the photo make 3; the photo is last, at index
    // 2.
    ASSERT_EQ(img.layers.count(), 3);
    EXPECT_EQ(img.layers.canvasSize(), QSize(40, 30)) << "the document keeps its size";
    EXPECT_EQ(img.layers.layerAs<kv::imaging::ImageLayer>(2)->bitmap.pixel(0, 0), qRgb(0, 255, 0));
    // Placed layers are left unselected.
    EXPECT_EQ(img.layers.selectedCount(), 0);
    // All placed layers share one undo entry, so one undo brings back the single background layer.
    ASSERT_EQ(img.history.undoCount(), 1);
    EXPECT_EQ(img.history.undoCaption(0), "Import layer");
    EXPECT_TRUE(prompts.notices.isEmpty()) << "an unreadable image is skipped silently";
    img.history.undo(img);
    EXPECT_EQ(img.layers.count(), 1);
}

// A project of three image layers in distinct colours.
QString threeLayerProject(const QString& path) {
    // A 9,9,9 background and two 12x12 layers, red then blue.
    Image doc(20, 20);
    doc.layers.background()->bitmap.fill(qRgb(9, 9, 9));
    for (QRgb c : {qRgb(255, 0, 0), qRgb(0, 0, 255)})
        doc.layers.add(std::make_unique<kv::imaging::ImageLayer>(kv::test::solid(12, 12, c)));
    // The position is reset before and after, so the write starts from 0 and leaves no offset
    // behind for the code under test.
    kv::imaging::setProjectStreamPosition(0);
    EXPECT_TRUE(kv::imaging::writeProject({&doc}, path));
    kv::imaging::setProjectStreamPosition(0);
    return path;
}

TEST_F(FileCommands, OpenAndPlaceOfADamagedProjectAddsNothingAndSaysSo) {
    VersionView* v = openPhoto("base.png", 40, 30, qRgb(255, 255, 255));
    const QByteArray whole = readAll(threeLayerProject(dir.filePath("whole.kvlo")));
    // Cut inside the last layer's record: the two before it are complete.
    const QString damaged = dir.filePath("damaged.kvlo");
    QFile f(damaged);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Dropping the last 20 bytes cuts into the final layer record.
    f.write(whole.left(whole.size() - 20));
    f.close();

    const QString junk = dir.filePath("junk.kvlo"); // named a project, holding none
    // A PNG under a project name.
    ASSERT_TRUE(QFile::copy(dir.filePath("base.png"), junk));

    prompts.files.push_back({damaged, junk});
    ASSERT_TRUE(run("ActionOpenAndPlace"));
    Image& img = v->image();
    // Not even the two complete layers of the damaged project are placed.
    EXPECT_EQ(img.layers.count(), 1) << "no layer of the damaged project, with or without pixels";
    // Every layer the document has holds pixels.
    for (int i = 0; i < img.layers.count(); ++i)
        EXPECT_FALSE(img.layers.layerAs<kv::imaging::ImageLayer>(i)->bitmap.isNull()) << i;
    // One notice per failed file, in pick order, each with the path after CRLF.
    ASSERT_EQ(prompts.notices.size(), 2);
    EXPECT_EQ(prompts.notices[0], "Unable to open file:\r\n" + damaged);
    EXPECT_EQ(prompts.notices[1], "Unable to open file:\r\n" + junk);
    // The failed reads leave the stream position at 0.
    EXPECT_EQ(kv::imaging::projectStreamPosition(), 0);
}

// A project is known by its content; whatever a save left in the stream position, placing it
// reads it from its start.
TEST_F(FileCommands, OpenAndPlaceReadsAProjectUnderAnyNameFromItsStart) {
    VersionView* v = openPhoto("base.png", 40, 30, qRgb(255, 255, 255));
    // A project with a .dat name; the helper leaves the stream position at 0.
    const QString renamed = threeLayerProject(dir.filePath("library.dat"));
    answerOutputDialog(out(), "saved");
    // Save As moves the stream position, which the next place must not depend on.
    ASSERT_TRUE(run("ActionSaveAs"));
    ASSERT_NE(kv::imaging::projectStreamPosition(), 0) << "the save leaves the position after its stream";

    prompts.files.push_back({renamed});
    ASSERT_TRUE(run("ActionOpenAndPlace"));
    Image& img = v->image();
    ASSERT_EQ(img.layers.count(), 4) << "the project's three layers, not one flattened picture";
    // Index 1 is the project's background, index 3 its blue layer.
    EXPECT_EQ(img.layers.layerAs<kv::imaging::ImageLayer>(1)->bitmap.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(img.layers.layerAs<kv::imaging::ImageLayer>(3)->bitmap.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_TRUE(prompts.notices.isEmpty());
    EXPECT_EQ(img.history.undoCount(), 1);
}

// ---- resolution and progress ----------------------------------------------------------------

// A camera JPEG whose resolution is only in EXIF keeps it through a project and an export.
TEST_F(FileCommands, ExifResolutionSurvivesTheProjectRoundTripAndTheExport) {
    const QString photo = dir.filePath("camera.jpg");
    // A 300x300 resolution stored only in EXIF.
    kv::test::writeJpegWithExifResolution(photo, kv::test::solid(64, 48, qRgb(90, 120, 150)), 300, 300, 2);
    VersionView* v = form->tabs().CreateEditorTab(photo, 0, false);
    ASSERT_NE(v, nullptr);
    // Opening copies the EXIF resolution into io.
    EXPECT_EQ(v->image().io.dpiX, 300);
    EXPECT_EQ(v->image().io.dpiY, 300);

    v->setModified(true);
    answerOutputDialog(out(), "camera");
    ASSERT_TRUE(run("ActionSave"));
    const QString project = out() + "/camera.kvlo";
    ASSERT_TRUE(QFileInfo::exists(project));
    // The project is reopened in a new tab.
    VersionView* back = form->tabs().CreateEditorTab(project, 0, false);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->image().io.dpiX, 300);

    answerOutputDialog(out(), "exported", [](TFormFolderAndFormatSelection& d) { chooseFormat(d, ".jpg"); });
    ASSERT_TRUE(run("ActionExportAs"));
    kv::imaging::IOParams p;
    // load fills p with the file's read parameters, resolution included.
    kv::imaging::ImageIO::load(out() + "/exported.jpg", p);
    EXPECT_EQ(p.dpiX, 300);
    EXPECT_EQ(p.dpiY, 300);
}

// Opening a project moves the progress bar with the layers read, then empties it.
TEST_F(FileCommands, OpeningAProjectShowsTheReadersProgress) {
    const QString path = threeLayerProject(dir.filePath("three.kvlo"));
    QList<int> shown;
    // Records every value set on the bar, in order.
    QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged, form.get(), [&](int value) { shown << value; });
    ASSERT_NE(form->tabs().CreateEditorTab(path, 0, false), nullptr);
    // Three records: (0+1)*100/4 = 25, then 50, then 75, then the reset to 0.
    EXPECT_EQ(shown, (QList<int>{25, 50, 75, 0})) << "(record + 1) * 100 / (records + 1), then empty";
    EXPECT_EQ(form->ProgressBar1->value(), 0);
}

// ---- new and open ------------------------------------------------------------------------

TEST_F(FileCommands, NewCreatesTheImageTheDialogDescribes) {
    // Inch units: 2 by 1.5 inches at 100 dpi.
    prompts.dialogs.push_back([](QDialog& d) {
        auto& dlg = dynamic_cast<TFormNewImage&>(d);
        dlg.show();
        dlg.Edit1->setText("Poster");
        dlg.cmbUnits->setCurrentIndex(nuInches);
        dlg.EdWidth->setText("2");
        dlg.EdHeight->setText("1.5");
        dlg.edDPI->setText("100");
        dlg.ComboBox1->setCurrentIndex(2);
        dlg.IEColorButton1->setColor(QColor(10, 20, 30));
        // EditChange is called as an edit of the fields would, so the dialog works from the new
        // values.
        dlg.EditChange();
        dlg.Button1->click();
        dlg.hide();
        // As with the folder dialog, only Tag 1 after the click counts as accepted.
        return dlg.Tag == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    ASSERT_TRUE(run("ActionNew"));
    ASSERT_EQ(form->pgcEditor->count(), 1);
    VersionView* v = form->ActiveImageEnView();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->TheFileName(), "Poster");
    // 2 * 100 = 200 and 1.5 * 100 = 150 pixels.
    EXPECT_EQ(v->image().layers.canvasSize(), QSize(200, 150));
    EXPECT_EQ(v->image().layers.background()->bitmap.pixel(3, 3), qRgb(10, 20, 30));
    EXPECT_EQ(v->image().io.dpiX, 100);
    // Creating an image sets no recent open folder.
    EXPECT_TRUE(form->fOpenFile_RecentFolder.isEmpty());

    // A pixel size that is no whole number passes the dialog but creates nothing.
    prompts.dialogs.push_back([](QDialog& d) {
        auto& dlg = dynamic_cast<TFormNewImage&>(d);
        dlg.show();
        dlg.cmbUnits->setCurrentIndex(nuPixels);
        // A fractional pixel width.
        dlg.EdWidth->setText("1280.5");
        dlg.EdHeight->setText("720");
        dlg.EditChange();
        dlg.Button1->click();
        dlg.hide();
        // Accepted whatever Tag says, so the command itself must refuse the value.
        return int(QDialog::Accepted);
    });
    prompts.answers = {mrOk};
    ASSERT_TRUE(run("ActionNew"));
    // Still one tab, and the message quotes the rejected value.
    EXPECT_EQ(form->pgcEditor->count(), 1);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_TRUE(prompts.asked[0].text.contains("1280.5")) << prompts.asked[0].text.toStdString();
}

TEST_F(FileCommands, OpenOpensTheMarkedFilesInStripOrder) {
    const QString folder = dir.filePath("shots");
    QDir().mkpath(folder);
    // Names that sort differently by text and by number.
    for (const char* n : {"img10.png", "img2.png", "img1.png", "other.png"})
        kv::imaging::ImageIO::save(kv::test::solid(8, 6, qRgb(1, 2, 3)), folder + "/" + n, {});
    prompts.dialogs.push_back([folder](QDialog& d) {
        auto& dlg = dynamic_cast<TFormCullAndOpenDialog&>(d);
        dlg.show();
        EXPECT_TRUE(dlg.IEFolderTree1->setPath(folder));
        dlg.ComboBox1->setCurrentIndex(1); // "File Name": natural order, chosen as a user does
        // Setting the index does not emit activated, so the script emits it.
        emit dlg.ComboBox1->activated(1);
        kv::widgets::ThumbnailStrip* strip = dlg.ImageEnFolderMView1;
        // Waits up to about 5 seconds (500 x 10 ms) for the strip to list all four files.
        for (int i = 0; i < 500 && strip->count() != 4; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
        EXPECT_EQ(strip->count(), 4);
        // Open stays disabled until a file is checked.
        EXPECT_FALSE(dlg.Button1->isEnabled());
        // img10 is checked first, yet the tabs follow the strip's order.
        strip->setChecked(strip->indexOf(folder + "/img10.png"), true);
        strip->setChecked(strip->indexOf(folder + "/img2.png"), true);
        EXPECT_TRUE(dlg.Button1->isEnabled());
        dlg.Button1->click();
        dlg.hide();
        return dlg.Tag == 1 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    ASSERT_TRUE(run("ActionOpen"));
    ASSERT_EQ(form->pgcEditor->count(), 2);
    // Natural order puts img2 before img10.
    EXPECT_EQ(form->pgcEditor->sheet(0)->OriginalFileName().toStdString(), (folder + "/img2.png").toStdString());
    EXPECT_EQ(form->pgcEditor->sheet(1)->OriginalFileName().toStdString(), (folder + "/img10.png").toStdString());
    EXPECT_EQ(form->fOpenFile_RecentFolder, folder);
    // The abort button is hidden again once opening ends.
    EXPECT_TRUE(form->btnAbort->isHidden());

    // Cancel opens nothing.
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    // The script above rejects the dialog at once, so nothing opens.
    ASSERT_TRUE(run("ActionOpen"));
    EXPECT_EQ(form->pgcEditor->count(), 2);
}

TEST_F(FileCommands, EveryPageBecomesATabUnlessAborted) {
    const QString tiff = dir.filePath("pages.tif");
    std::vector<kv::imaging::Bitmap> pages;
    // Four pages with red 0, 60, 120 and 180.
    for (int i = 0; i < 4; ++i) pages.push_back(kv::test::solid(10, 10, qRgb(60 * i, 0, 0)));
    kv::imaging::ImageIO::saveFrames(pages, tiff, {});
    files().openFiles({tiff});
    ASSERT_EQ(form->pgcEditor->count(), 4);
    // Page 4 has red 60 * 3 = 180.
    EXPECT_EQ(form->pgcEditor->sheet(3)->views().first()->image().layers.background()->bitmap.pixel(0, 0),
              qRgb(180, 0, 0));

    // The abort button, pressed while the first page opens, stops this file and the next.
    QTimer::singleShot(0, form.get(), [this] { form->btnAbort->click(); });
    // The zero-delay timer clicks abort as soon as events are processed during the first page.
    // Only one more tab opens: the rest of the TIFF and never.png are skipped, and NeedAbort is
    // cleared again afterwards.
    files().openFiles({tiff, dir.filePath("never.png")});
    EXPECT_EQ(form->pgcEditor->count(), 5);
    EXPECT_FALSE(form->NeedAbort);
}

} // namespace

TEST_F(FileCommands, AnIncompleteProjectIsNeverSavedOverItsFileUnasked) {
    openProject("doc.kvlo", {"One", "Two", "Three"});
    form.reset(); // reopen the damaged file in a fresh window
    const QString path = dir.filePath("doc.kvlo");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Cutting 40 bytes off the end breaks the third variant.
        f.resize(f.size() - 40);
    }
    const QByteArray before = readAll(path);
    form = kv::test::makeShownEditorForm(dir);
    VersionView* v = form->tabs().CreateEditorTab(path, 0, false);
    ASSERT_TRUE(v);
    ASSERT_EQ(prompts.notices.size(), 1);
    EXPECT_TRUE(prompts.notices[0].startsWith("Unable to open file:\r\n" + path));
    // Only 2 of the 3 variants were read, and the tab holds those two.
    EXPECT_TRUE(prompts.notices[0].contains("Only 2 of the variants could be read")) << prompts.notices[0].toStdString();
    EXPECT_EQ(tab()->views().size(), 2);

    // Save asks where to write, as Save As does; cancelling leaves the damaged file as it was.
    v->setModified(true);
    // Save on the partial document shows the folder dialog, and cancelling it writes nothing.
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    ASSERT_TRUE(run("ActionSave"));
    // The queued script was used up, so a dialog was shown.
    EXPECT_TRUE(prompts.dialogs.empty());
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(tag("ActionSave"), 0);

    // Saved under a new name, the document is whole again and Save writes in place.
    answerOutputDialog(out(), "rescued");
    ASSERT_TRUE(run("ActionSave"));
    const QString rescued = out() + "/rescued.kvlo";
    EXPECT_EQ(kv::imaging::readProject(rescued).versions.size(), 2u);
    EXPECT_EQ(v->TheFileName(), rescued);
    v->setModified(true);
    // The second Save shows no dialog and leaves the truncated original as it was.
    ASSERT_TRUE(run("ActionSave"));
    EXPECT_TRUE(prompts.dialogs.empty());
    EXPECT_EQ(readAll(path), before);
}

TEST_F(FileCommands, AnUnreadableProjectOpensBlankAndSaveAsksForAName) {
    const QString path = dir.filePath("newer.kvlo");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A marker followed by 64 bytes of 0xff that the reader cannot use.
        f.write("IMAGEENLAYERS");
        f.write(QByteArray(64, '\xff'));
    }
    const QByteArray before = readAll(path);
    VersionView* v = form->tabs().CreateEditorTab(path, 0, false);
    ASSERT_TRUE(v);
    // The file opens as a blank 1x1 document.
    EXPECT_EQ(v->image().layers.canvasSize(), QSize(1, 1));
    v->setModified(true);
    prompts.dialogs.push_back([](QDialog&) { return int(QDialog::Rejected); });
    ASSERT_TRUE(run("ActionSave"));
    // The queued script was used up, so Save showed the dialog.
    EXPECT_TRUE(prompts.dialogs.empty()) << "Save must ask for a file name";
    EXPECT_EQ(readAll(path), before);
}

TEST_F(FileCommands, WindowTitleFollowsSaveAs) {
    VersionView* v = openPhoto("first.png");
    // The title is the base name without extension plus the application's suffix.
    EXPECT_EQ(form->windowTitle(), "first - Kavelio");
    answerOutputDialog(out(), "second");
    ASSERT_TRUE(run("ActionSaveAs"));
    EXPECT_EQ(v->TheFileName(), out() + "/second.kvlo");
    EXPECT_EQ(form->windowTitle(), "second - Kavelio");
    // The tab text shows the file name with its extension.
    EXPECT_EQ(form->pgcEditor->tabText(form->pgcEditor->currentIndex()), "second.kvlo");
}
