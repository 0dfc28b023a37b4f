// The file named at start: read while the window is built, its preview shown until it opens.
#include "editor/app/mainform.h"
#include "editor/app/startupopen.h"
#include "editor/document/versionview.h"
#include "imaging/document/document.h"
#include "imaging/io/jpegcodec.h"
#include "editorform.h"
#include "scriptedprompts.h"
#include "waitfor.h"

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
    void TearDown() override { form.reset(); }

    // What the window shows each time its document area changes, in order.
    struct Seen {
        bool preview;
        bool document;
    };
    void watch() {
        QObject::connect(form.get(), &TQuintelMainForm::startScreenChanged, form.get(), [this] {
            seen.push_back({form->findChild<QWidget*>("openingPreview") != nullptr, form->activeDocument() != nullptr});
        });
    }

    kv::test::ScriptedPrompts prompts;
    QTemporaryDir dir;
    std::unique_ptr<TQuintelMainForm> form;
    std::vector<Seen> seen;
};

} // namespace

TEST_F(StartupOpenTest, APhotoOpensFromWhatWasReadWithItsPreviewShownUntilThen) {
    const QString path = dir.filePath("photo.jpg");
    kv::imaging::writeJpegFile(gradient(1600, 1200), path, {.quality = 90});
    kv::imaging::Document direct;
    ASSERT_TRUE(direct.load(path));

    StartupOpen open(path, QSize(400, 300));
    ASSERT_TRUE(open.active());
    form = kv::test::makeEditorForm(dir);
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

    // The preview stood in for the document, and went when the document came.
    const auto previewAlone = std::find_if(seen.begin(), seen.end(), [](const Seen& s) { return s.preview && !s.document; });
    EXPECT_NE(previewAlone, seen.end());
    EXPECT_EQ(form->findChild<QWidget*>("openingPreview"), nullptr);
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
}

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

TEST_F(StartupOpenTest, ADamagedPhotoGivesTheUsualMessageAndABlankTab) {
    const QString path = dir.filePath("broken.jpg");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'x'));
    f.close();
    StartupOpen open(path, QSize(400, 300));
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
    EXPECT_EQ(form->findChild<QWidget*>("openingPreview"), nullptr);
}
