// The file named at start: read while the window is built, opened from what was read.
#include "editor/app/mainform.h"
#include "editor/app/startscreen.h"
#include "editor/app/startupopen.h"
#include "editor/document/versionview.h"
#include "imaging/bitmap/allocator.h"
#include "imaging/document/document.h"
#include "imaging/io/earlyjpeg.h"
#include "imaging/io/jpegcodec.h"
#include "editorform.h"
#include "scriptedprompts.h"
#include "waitfor.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::editor;

namespace {

kv::imaging::Bitmap gradient(int w, int h) {
    kv::imaging::Bitmap b(w, h, kv::imaging::PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, 128));
    return b;
}

class StartupOpenTest : public ::testing::Test {
protected:
    void SetUp() override { kv::test::resetEditorEnvironment(); }
    void TearDown() override {
        form.reset();
        watcher.reset();
        if (early) kv::imaging::EarlyJpegRead::unregisterForLoad(early.get());
    }

    // The launcher decoding `path` from the program's start, as its entry point registers it.
    void launcherReads(const QString& path) {
        const std::string local = QFileInfo(path).absoluteFilePath().toStdString();
        early = std::make_unique<kv::imaging::EarlyJpegRead>(local);
        kv::imaging::EarlyJpegRead::registerForLoad(early.get(), local);
    }
    // False when the launcher's read was not taken by the open.
    bool launcherReadTaken(const QString& path) {
        kv::imaging::EarlyJpegRead::Result r;
        const bool pending = kv::imaging::EarlyJpegRead::takeRegistered(QFileInfo(path).absoluteFilePath().toStdString(), r);
        kv::imaging::PixelAllocator::unmapBlock(r.block, r.blockBytes);
        return !pending;
    }
    void opensFromWhatWasRead(bool launcher);
    void damagedPhotoGivesTheUsualMessage(bool launcher);

    // Notes whether the start screen's invitation is painted before the document is there.
    class PaintWatch : public QObject {
    public:
        explicit PaintWatch(bool& painted) : m_painted(painted) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) m_painted = true;
            return false;
        }
        bool& m_painted;
    };
    void watch() {
        watcher = std::make_unique<PaintWatch>(invited);
        form->panStartScreen->installEventFilter(watcher.get());
    }

    kv::test::ScriptedPrompts prompts;
    QTemporaryDir dir;
    std::unique_ptr<TQuintelMainForm> form;
    bool invited = false;
    std::unique_ptr<PaintWatch> watcher;
    std::unique_ptr<kv::imaging::EarlyJpegRead> early;
};

} // namespace

void StartupOpenTest::opensFromWhatWasRead(bool launcher) {
    const QString path = dir.filePath("photo.jpg");
    kv::imaging::writeJpegFile(gradient(3000, 2000), path, {.quality = 90});
    kv::imaging::Document direct;
    ASSERT_TRUE(direct.load(path));

    if (launcher) launcherReads(path);
    form = kv::test::makeEditorForm(dir);
    // Started just before the window shows, so the read is still going on when it first paints.
    StartupOpen open(path);
    ASSERT_TRUE(open.active());
    form->commandLineFile = path;
    form->setStartupOpen(&open);
    watch();
    bool openWhenStarted = false;
    int afterStart = 0;
    form->whenStarted([&] {
        ++afterStart;
        openWhenStarted = form->activeDocument() != nullptr;
    });
    kv::test::showEditorForm(*form);
    ASSERT_TRUE(kv::test::waitUntil([&] { return afterStart > 0; }));

    // Nothing read is kept beyond the open.
    EXPECT_FALSE(open.active());
    // The area waited for the photo without inviting to open something else.
    EXPECT_FALSE(invited);
    EXPECT_FALSE(form->panStartScreen->isVisible());
    // What follows the start (the recovery offer) comes once the file is open, and once.
    EXPECT_TRUE(openWhenStarted);
    QCoreApplication::processEvents();
    EXPECT_EQ(afterStart, 1);

    kv::imaging::Document* doc = form->activeDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->fileName(), path);
    EXPECT_FALSE(doc->modified());
    const auto pixels = [](const kv::imaging::Document* d) {
        return d->mainVersion()->image().layers.background()->bitmap.constQImage().copy();
    };
    EXPECT_EQ(pixels(doc), pixels(&direct));
    ASSERT_NE(form->ActiveImageEnView(), nullptr);
    EXPECT_TRUE(form->ActiveImageEnView()->isVisible());
    if (launcher) {
        EXPECT_TRUE(launcherReadTaken(path));
    }
}

TEST_F(StartupOpenTest, APhotoOpensFromWhatWasReadAndTheStartFollowsIt) { opensFromWhatWasRead(false); }
// The reading thread waits for the header of the launcher's decode, then for its pixels.
TEST_F(StartupOpenTest, APhotoTheLauncherDecodesOpensFromItsPixels) { opensFromWhatWasRead(true); }

TEST_F(StartupOpenTest, FilesThatAreNotReadAheadOpenAsBeforeAndTheStartWaitsForThem) {
    const QString path = dir.filePath("picture.png");
    ASSERT_TRUE(gradient(120, 80).constQImage().save(path));
    EXPECT_EQ(StartupOpen::start(path), nullptr);
    form = kv::test::makeEditorForm(dir);
    form->commandLineFile = path;
    bool openWhenStarted = false, started = false;
    kv::test::showEditorForm(*form);
    form->whenStarted([&] {
        started = true;
        openWhenStarted = form->activeDocument() != nullptr;
    });
    ASSERT_TRUE(kv::test::waitUntil([&] { return started; }));
    EXPECT_TRUE(openWhenStarted);
    EXPECT_EQ(form->activeDocument()->fileName(), path);
}

void StartupOpenTest::damagedPhotoGivesTheUsualMessage(bool launcher) {
    const QString path = dir.filePath("broken.jpg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'x'));
    f.close();
    // The launcher's read ends without a header: nothing waits for one.
    if (launcher) launcherReads(path);
    StartupOpen open(path);
    form = kv::test::makeEditorForm(dir);
    form->commandLineFile = path;
    form->setStartupOpen(&open);
    bool started = false;
    kv::test::showEditorForm(*form);
    form->whenStarted([&] { started = true; });
    ASSERT_TRUE(kv::test::waitUntil([&] { return started; }));
    kv::imaging::Document* doc = form->activeDocument();
    ASSERT_NE(doc, nullptr);
    EXPECT_FALSE(doc->complete());
    ASSERT_EQ(prompts.notices.size(), 1);
    EXPECT_TRUE(prompts.notices[0].startsWith("Unable to open file:")) << prompts.notices[0].toStdString();
}

TEST_F(StartupOpenTest, ADamagedPhotoGivesTheUsualMessageAndABlankTab) {
    for (const bool launcher : {false, true}) {
        SCOPED_TRACE(launcher);
        damagedPhotoGivesTheUsualMessage(launcher);
        form.reset();
        prompts.notices.clear();
    }
}
