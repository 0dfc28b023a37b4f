// The editor killed with SIGKILL after autosaving, started again and recovering: every version
// comes back with the pixels and names it had on screen.
#include "editorprocess.h"
#include "testutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <gtest/gtest.h>

using kv::test::EditorProcess;
using kv::test::readLines;
using kv::test::writeScript;

TEST(AutosaveProcess, AKilledEditorRecoversEveryVersionAsItWasOnScreen) {
    const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath("kavelio");
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the kavelio target first: " << exe.toStdString();
    QTemporaryDir home;
    const QString instance = "autosave-test-" + QUuid::createUuid().toString(QUuid::Id128);
    const QString photo = home.filePath("beach.jpg");
    ASSERT_TRUE(kv::test::writeSmallPhoto(photo));
    const QString before = home.filePath("before"), after = home.filePath("after");

    {
        EditorProcess editor(home, instance);
        const QString script = writeScript(home.filePath("edit.txt"), {
            "autosave-seconds 1",
            "open " + photo,
            "fill 2 2 6 6 ff0000",   // the main version
            "duplicate",
            "fill 20 10 8 8 00ff00", // the copy
            "rename Green",
            "show 0",
            "fill 40 30 4 4 0000ff", // the main version again, after the copy
            "wait-autosave",
            "dump " + before,
        });
        ASSERT_TRUE(editor.start(script));
        ASSERT_TRUE(editor.waitFor("ok dump " + before)) << editor.output();
        editor.killHard();
    }
    // What the killed editor left: its session's autosave, still locked by a dead process.
    const QStringList sessions = QDir(home.filePath("data/Kavelio/autosave")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(sessions.size(), 1);

    {
        EditorProcess editor(home, instance);
        const QString script = writeScript(home.filePath("recover.txt"), {"recovery recover", "dump " + after});
        ASSERT_TRUE(editor.start(script));
        ASSERT_TRUE(editor.waitFor("ok dump " + after)) << editor.output();
        editor.killHard();
    }

    const QStringList was = readLines(QDir(before).filePath("document.txt"));
    const QStringList is = readLines(QDir(after).filePath("document.txt"));
    ASSERT_EQ(was, QStringList({photo, "modified", "Original", "Green"}));
    EXPECT_EQ(is, was); // the original path, modified, the same names in the same order
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QImage shown(QDir(before).filePath(QString("%1.png").arg(i)));
        const QImage recovered(QDir(after).filePath(QString("%1.png").arg(i)));
        ASSERT_FALSE(shown.isNull());
        ASSERT_EQ(recovered.size(), shown.size());
        EXPECT_TRUE(recovered.convertToFormat(QImage::Format_ARGB32) == shown.convertToFormat(QImage::Format_ARGB32));
    }
    // And the changes are really in them: each version with its own edits.
    const QImage main(QDir(after).filePath("0.png")), green(QDir(after).filePath("1.png"));
    EXPECT_EQ(main.pixel(4, 4), qRgb(255, 0, 0));
    EXPECT_EQ(main.pixel(41, 31), qRgb(0, 0, 255));
    EXPECT_NE(main.pixel(22, 12), qRgb(0, 255, 0));
    EXPECT_EQ(green.pixel(4, 4), qRgb(255, 0, 0));   // copied from the main version
    EXPECT_EQ(green.pixel(22, 12), qRgb(0, 255, 0));
    EXPECT_NE(green.pixel(41, 31), qRgb(0, 0, 255)); // made after the copy
}
