// Autosave in the editor: when it writes, what removes it, a failed write, and the recovery
// dialog at start. The crash of a real process is in test_autosave_process.cpp.
#include "editor/app/documenttabs.h"
#include "editor/app/mainform.h"
#include "editor/app/pagecontrol.h"
#include "editor/document/autosave.h"
#include "editor/document/recoverydialog.h"
#include "editor/document/versionview.h"
#include "editor/services/translation.h"
#include "imaging/document/autosavestore.h"
#include "imaging/document/document.h"
#include "imaging/io/safewrite.h"

#include "deadlock.h"
#include "editorform.h"
#include "filesizelimit.h"
#include "scriptedprompts.h"
#include "testutil.h"
#include "waitfor.h"

#include <QDir>
#include <QLabel>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::editor;
using kv::imaging::AutosaveEntry;
using kv::imaging::Document;
using kv::imaging::Image;
using kv::imaging::listAutosaves;
using kv::test::waitUntil;

namespace {

// Fills the rectangle r on the background layer, as one edit named "Paint" made through editRect.
// QRect's bottom() and right() are inclusive: for QRect(1, 1, 4, 4) they are 4, so x and y both
// run from 1 to 4, and pixel (2, 2) gets the colour.
void paint(kv::imaging::Version* v, const QRect& r, QRgb c) {
    v->editRect("Paint", 0, r, [&](Image& img) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) img.layers.background()->bitmap.setPixel(x, y, c);
    });
}

// Each test gets a shown editor form whose data folder lies inside a fresh temporary dir. Tests
// that need another application folder therefore cannot collide.
class AutosaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = kv::test::makeShownEditorForm(dir);
        // A one-second interval makes each change reach disk within the 20-second wait of
        // waitWritten. The test that switches autosave off compares against this value.
        form->autosaveSeconds = 1;
    }
    // The form is destroyed here, inside the test, so its session ends while the fixture's members
    // still exist.
    void TearDown() override { form.reset(); }

    Autosave& autosave() { return *form->autosave; }
    // Every session folder lives under this path, with its ".lock" file beside it. deadSession and
    // the quiet-end test both work with it.
    QString root() const { return dir.filePath("data/autosave"); }
    // Lists only the entries in this form's own session folder. Autosaves left by other sessions
    // under root() do not appear here.
    std::vector<AutosaveEntry> own() { return listAutosaves(autosave().sessionFolder()); }
    // The photo is written into dir before it is opened. The EXPECT records a failed write without
    // stopping the test, and callers check the returned view.
    VersionView* openPhoto(const QString& name = "photo.jpg") {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(kv::test::writeSmallPhoto(path));
        return form->openDocument(path, 0);
    }
    bool waitWritten() { return waitUntil([&] { return autosave().isCurrent(); }, 20000); }

    // A session of a process that died, with the autosaves of `docs` in it.
    QString deadSession(const std::vector<const Document*>& docs, const QString& name = "session-dead") {
        // Rebuilds what a crashed editor leaves behind. That is a session folder, a ".lock" beside
        // it held by a process that no longer runs, and one autosave per document.
        const QString folder = QDir(root()).filePath(name);
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(kv::test::leaveLockOfDeadProcess(folder + ".lock"));
        // Documents are numbered from 1 in the order given. The second document's files therefore
        // begin with "doc2", and the damage test opens "doc2-1.kvlo" by that name.
        int n = 1;
        for (const Document* d : docs) {
            // The caption is the file's complete base name. For "/photos/trip.kvlo" it is "trip",
            // which is the first line of the dialog row that the recovery test checks.
            auto s = kv::imaging::takeAutosaveSnapshot(*d, QFileInfo(d->fileName()).completeBaseName());
            kv::imaging::writeAutosave(folder, QStringLiteral("doc%1").arg(n++), s);
        }
        return folder;
    }

    // Scripts the recovery dialog: notes what its rows show and presses `choice`.
    void answerRecovery(AutosaveRecoveryDialog::Choice choice, QStringList* shown = nullptr) {
        // The handler is used by the next dialog that ScriptedPrompts shows. It copies each row's
        // text only when shown is given, presses choice, and hands back the dialog's result as
        // exec would.
        prompts.dialogs.push_back([choice, shown](QDialog& d) {
            // A reference dynamic_cast throws std::bad_cast if some other dialog arrives first.
            // The test then fails instead of pressing a button on the wrong dialog.
            auto& r = dynamic_cast<AutosaveRecoveryDialog&>(d);
            for (int i = 0; shown && i < r.rowCount(); ++i) *shown << r.rowText(i);
            r.choose(choice);
            return d.result();
        });
    }

    QTemporaryDir dir;
    kv::test::ScriptedPrompts prompts;
    std::unique_ptr<TQuintelMainForm> form;
};

// Builds a 30x20 document with two versions, "Original" and "Sunny", each filled with its own
// colour. The path is only recorded; nothing is written there.
std::unique_ptr<Document> twoVersions(const QString& path) {
    auto d = std::make_unique<Document>();
    Image a(30, 20);
    a.layers.background()->bitmap.fill(qRgb(10, 120, 200));
    a.versionName = "Original";
    d->addVersion(std::move(a));
    Image b(30, 20);
    b.layers.background()->bitmap.fill(qRgb(250, 200, 20));
    b.versionName = "Sunny";
    d->addVersion(std::move(b));
    d->setFileName(path);
    // Marking every version modified makes the whole document count as unsaved, so each version
    // goes into the snapshot.
    for (auto* v : d->versions()) v->setModified(true);
    return d;
}

} // namespace

TEST_F(AutosaveTest, AnEditIsWrittenAndASaveRemovesIt) {
    VersionView* view = openPhoto();
    ASSERT_TRUE(view);
    EXPECT_TRUE(autosave().isCurrent()); // nothing unsaved, nothing to write
    EXPECT_TRUE(own().empty());
    paint(view->version(), QRect(1, 1, 4, 4), qRgb(255, 0, 0));
    EXPECT_FALSE(autosave().isCurrent());
    ASSERT_TRUE(waitWritten());
    auto entries = own();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].ok()) << entries[0].error.toStdString();
    EXPECT_EQ(entries[0].record.caption, "photo"); // as the tab shows it
    EXPECT_EQ(entries[0].record.originalPath, dir.filePath("photo.jpg"));
    auto back = kv::imaging::recoverAutosave(entries[0]);
    ASSERT_TRUE(back);
    // Pixel (2, 2) lies inside the painted QRect(1, 1, 4, 4), so the recovered image must hold the
    // red from the edit.
    EXPECT_EQ(back->version(0)->image().layers.background()->bitmap.pixel(2, 2), qRgb(255, 0, 0));

    // After saving to a new path nothing is unsaved, so the autosave is removed. The wait below
    // allows the removal to happen after save() returns.
    ASSERT_TRUE(view->document()->save(dir.filePath("photo.kvlo")));
    ASSERT_TRUE(waitUntil([&] { return autosave().isCurrent() && own().empty(); }));
    // Listing hidden files as well means no temporary from an earlier write may remain either.
    EXPECT_TRUE(QDir(autosave().sessionFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(AutosaveTest, ClosingWithoutSavingAndAQuietEndLeaveNothing) {
    VersionView* a = openPhoto("a.jpg");
    VersionView* b = openPhoto("b.jpg");
    paint(a->version(), QRect(0, 0, 2, 2), qRgb(0, 255, 0));
    paint(b->version(), QRect(0, 0, 2, 2), qRgb(0, 0, 255));
    ASSERT_TRUE(waitWritten());
    ASSERT_EQ(own().size(), 2u);

    prompts.answers.push_back(mrNo); // "Save changes?" No
    form->tabs().ActionCloseExecute();
    ASSERT_EQ(form->tabs().count(), 1);
    ASSERT_TRUE(waitUntil([&] { return own().size() == 1; }));
    EXPECT_EQ(own()[0].record.caption, "a");

    prompts.answers.push_back(mrNo);
    form->close();
    form.reset();
    // Once the form is destroyed, root() must hold nothing at all: no session folder, no lock and
    // no hidden file. Anything left over is named in the failure message.
    EXPECT_TRUE(QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << QDir(root()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(", ").toStdString();
}

TEST_F(AutosaveTest, ZeroSecondsSwitchesItOff) {
    // This is set before anything is opened, so the first edit never schedules a write.
    form->autosaveSeconds = 0;
    VersionView* view = openPhoto();
    paint(view->version(), QRect(0, 0, 2, 2), qRgb(0, 255, 0));
    // With one second the write would be done by now.
    waitUntil([] { return false; }, 1800);
    // The never-true wait above is a plain 1.8 s pause, longer than the one-second interval.
    // isCurrent() staying false shows the change is pending, not written.
    EXPECT_TRUE(own().empty());
    EXPECT_FALSE(autosave().isCurrent());
    form->autosaveSeconds = 1;
    autosave().reschedule();
    ASSERT_TRUE(waitWritten());
    EXPECT_EQ(own().size(), 1u);
}

TEST_F(AutosaveTest, AFailedWriteIsToldOnceInTheStatusBarAndKeepsTheOlderAutosave) {
    VersionView* view = openPhoto();
    paint(view->version(), QRect(0, 0, 2, 2), qRgb(0, 255, 0));
    ASSERT_TRUE(waitWritten());
    const QStringList before = QDir(autosave().sessionFolder()).entryList(QDir::Files | QDir::Hidden);
    QLabel* status = autosave().statusLabel();
    EXPECT_TRUE(status->isHidden());
    // window() is compared only when the label has a parent. A label with no parent yields nullptr
    // and fails the check.
    EXPECT_EQ(status->parentWidget() ? status->window() : nullptr, form.get()); // placed in the window

    QStringList errors;
    // Each write attempt reports through written. Only its second argument, the error text, is
    // collected, and for the failing writes below it must not be empty.
    QObject::connect(&autosave(), &Autosave::written, [&](const QString&, const QString& e) { errors << e; });
    {
        kv::test::FileSizeLimit limit(64 * 1024);
        // Noise that no compressor shrinks below the limit.
        view->version()->edit("Noise", [](Image& img) {
            // Each row gets 1200 random bytes, three bytes for each of 400 pixels. Over 300 rows
            // that is 360000 bytes of noise, far above the 64 KiB cap.
            Image big(400, 300);
            auto* rng = QRandomGenerator::global();
            for (int y = 0; y < 300; ++y) {
                uint8_t* row = big.layers.background()->bitmap.scanline(y);
                for (int x = 0; x < 1200; ++x) row[x] = uint8_t(rng->generate());
            }
            img.layers = big.layers;
        });
        ASSERT_TRUE(waitUntil([&] { return errors.size() >= 1; }));
        ASSERT_FALSE(errors[0].isEmpty());
        EXPECT_FALSE(status->isHidden());
        EXPECT_EQ(status->text(), "Autosave failed: " + kv::imaging::writeFailureReason(ENOSPC));
        // Tried again later, still failing: the notice stays as it was, no box is shown.
        paint(view->version(), QRect(5, 5, 1, 1), qRgb(1, 1, 1));
        // A second change makes autosave try again. The status text stays the same and no dialog
        // or notice appears.
        ASSERT_TRUE(waitUntil([&] { return errors.size() >= 2; }));
        EXPECT_FALSE(errors[1].isEmpty());
        EXPECT_EQ(status->text(), "Autosave failed: " + kv::imaging::writeFailureReason(ENOSPC));
        EXPECT_TRUE(prompts.asked.empty());
        EXPECT_TRUE(prompts.notices.isEmpty());
        // The earlier autosave is whole: the green corner, at the photo's size.
        EXPECT_EQ(QDir(autosave().sessionFolder()).entryList(QDir::Files | QDir::Hidden), before);
        const auto entries = own();
        ASSERT_EQ(entries.size(), 1u);
        auto back = kv::imaging::recoverAutosave(entries[0]);
        ASSERT_TRUE(back);
        // The surviving autosave still has the green from the first paint, not the noise.
        EXPECT_EQ(back->version(0)->image().layers.background()->bitmap.pixel(0, 0), qRgb(0, 255, 0));
    }
    // Space again: the next write succeeds and the notice goes.
    paint(view->version(), QRect(6, 6, 1, 1), qRgb(2, 2, 2));
    // Outside the block the cap is gone, and the paint just above makes the document dirty again.
    // This write succeeds and hides the notice.
    ASSERT_TRUE(waitWritten());
    EXPECT_TRUE(status->isHidden());
    auto back = kv::imaging::recoverAutosave(own().at(0));
    ASSERT_TRUE(back);
    // The 400x300 size comes from the noise edit. It shows that the new autosave replaced the
    // older, photo-sized one.
    EXPECT_EQ(back->version(0)->image().layers.background()->bitmap.size(), QSize(400, 300));
}

TEST_F(AutosaveTest, RecoveryOpensEveryVersionKeepsTheDamagedForLaterAndDiscardsOnRequest) {
    auto trip = twoVersions("/photos/trip.kvlo");
    auto beach = twoVersions("/photos/beach.jpg");
    const QString dead = deadSession({trip.get(), beach.get()});
    // The second one is damaged on disk.
    {
        // Cutting the second document's first file to half its length leaves an autosave that is
        // listed but cannot be read back.
        QFile f(QDir(dead).filePath("doc2-1.kvlo"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The block closes the QFile before the dialog reads the folder.
        f.resize(f.size() / 2);
    }

    QStringList shown;
    answerRecovery(AutosaveRecoveryDialog::Recover, &shown);
    // The dialog is shown here, and the handler queued above presses Recover.
    autosave().offerRecovery();
    ASSERT_EQ(shown.size(), 2);
    // Each row begins with the caption and then the original path, separated by newlines.
    EXPECT_TRUE(shown[0].startsWith("trip\n/photos/trip.kvlo\n")) << shown[0].toStdString();
    EXPECT_FALSE(shown[0].contains("Cannot be recovered"));
    EXPECT_TRUE(shown[1].startsWith("beach\n/photos/beach.jpg\n")) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].contains("Cannot be recovered: ")) << shown[1].toStdString();
    // The damaged one could not come back, and the user is told so.
    ASSERT_EQ(prompts.notices.size(), 1);
    // The notice about the damaged document names it by its caption.
    EXPECT_TRUE(prompts.notices[0].contains("beach")) << prompts.notices[0].toStdString();

    ASSERT_EQ(form->tabs().count(), 1);
    Document* d = form->activeDocument();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileName(), "/photos/trip.kvlo");
    EXPECT_EQ(d->names(), QStringList({"Original", "Sunny"}));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(d->version(i)->modified());
        // The recovered versions are still modified, so they count as unsaved, and they carry no
        // undo history.
        EXPECT_FALSE(d->version(i)->image().history.canUndo());
        EXPECT_TRUE(kv::test::imagesClose(d->version(i)->image().layers.background()->bitmap,
                                          trip->version(i)->image().layers.background()->bitmap));
    }
    // The tab shows the original file name with " *", which marks unsaved changes.
    EXPECT_EQ(form->pgcEditor->tabText(0), "trip.kvlo *");
    // The recovered document's autosave is this session's now.
    ASSERT_EQ(own().size(), 1u);
    // Recovery moved the document's autosave into this session. It carries the original path, not
    // the dead session's folder.
    EXPECT_EQ(own()[0].record.originalPath, "/photos/trip.kvlo");

    // The next offer lists the damaged one alone; Discard removes it.
    shown.clear();
    // Recover kept the damaged entry in the dead session, so it is offered again. Discard removes
    // it.
    answerRecovery(AutosaveRecoveryDialog::Discard, &shown);
    autosave().offerRecovery();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("beach\n"));
    // Nothing remains in the dead session after the discard, so its folder and lock are removed as
    // well.
    EXPECT_FALSE(QFileInfo::exists(dead));
    EXPECT_FALSE(QFileInfo::exists(dead + ".lock"));
    EXPECT_EQ(form->tabs().count(), 1);
}

TEST_F(AutosaveTest, LaterAndUncheckedRowsKeepTheFiles) {
    auto trip = twoVersions("/photos/trip.kvlo");
    auto beach = twoVersions("/photos/beach.jpg");
    const QString dead = deadSession({trip.get(), beach.get()});
    // Later opens no tab and leaves both autosaves of the dead session in place.
    answerRecovery(AutosaveRecoveryDialog::Later);
    autosave().offerRecovery();
    EXPECT_EQ(form->tabs().count(), 0);
    EXPECT_EQ(listAutosaves(dead).size(), 2u);

    // Only the checked row goes; the other stays for the next start.
    prompts.dialogs.push_back([](QDialog& d) {
        // With row 0 (trip) unchecked, Discard removes only the beach row. The trip autosave is
        // kept for the next start.
        auto& r = static_cast<AutosaveRecoveryDialog&>(d);
        r.setChecked(0, false);
        r.choose(AutosaveRecoveryDialog::Discard);
        return d.result();
    });
    autosave().offerRecovery();
    const auto left = listAutosaves(dead);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].record.originalPath, "/photos/trip.kvlo");
    // An empty queue shows the dialog was actually shown and used the handler.
    EXPECT_TRUE(prompts.dialogs.empty());
}

// A second form shares this data folder while the first is still running. This session's lock
// belongs to a live process, so the second form must not offer its autosave.
TEST_F(AutosaveTest, TwoRunningEditorsNeverOfferEachOthersAutosaves) {
    VersionView* view = openPhoto();
    paint(view->version(), QRect(0, 0, 2, 2), qRgb(0, 255, 0));
    ASSERT_TRUE(waitWritten());
    {
        kv::editor::ShellOptions o;
        o.folders.data = dir.filePath("data");
        o.folders.content = dir.filePath("content");
        // This form is built directly with the same data folder but without the fixture's helpers.
        // It lives only until the end of the block.
        TQuintelMainForm other(o); // the same data folder
        other.autosave->offerRecovery(); // a dialog here would fail the test: none is scripted
        EXPECT_NE(other.autosave->sessionFolder(), autosave().sessionFolder());
    }
    // After the second form is destroyed, this session's autosave is still there and readable.
    ASSERT_EQ(own().size(), 1u);
    EXPECT_TRUE(own()[0].ok());
}
