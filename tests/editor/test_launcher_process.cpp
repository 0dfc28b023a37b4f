// The `kavelio` launcher: the photo named at start is decoded before the editor library is
// loaded, and the document opens with the same pixels as any open gives.
#include "editorprocess.h"
#include "imaging/io/imageio.h"
#include "imaging/io/jpegcodec.h"
#include "kv_version.h"
#include "quadrants.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QUuid>
#include <gtest/gtest.h>

using namespace kv::imaging;

TEST(LauncherProcess, ThePhotoNamedAtStartOpensWithItsPixels) {
    const QString exe = QDir(QCoreApplication::applicationDirPath()).filePath("kavelio");
    ASSERT_TRUE(QFileInfo(exe).isExecutable()) << "build the kavelio target first: " << exe.toStdString();
    QTemporaryDir home;
    const QString jpeg = home.filePath("photo.jpg"), png = home.filePath("photo.png"), tiff = home.filePath("photo.tif");
    writeJpegFile(kv::test::quadrants(1500, 1000, 20), jpeg, {.quality = 90});
    ASSERT_TRUE(kv::test::quadrants(300, 200).constQImage().save(png));
    // A TIFF is read by a module that calls back into the engine inside the editor library.
    ImageIO::save(kv::test::quadrants(240, 160), tiff, {});
    // A relative path too (the editor starts in `home`): the launcher and the editor must agree.
    const QStringList files{jpeg, QStringLiteral("photo.jpg"), png, tiff};
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files[i];
        SCOPED_TRACE(file.toStdString());
        const QString out = home.filePath(QStringLiteral("out%1").arg(i));
        kv::test::EditorProcess editor(home, "launcher-test-" + QUuid::createUuid().toString(QUuid::Id128));
        const QString script = kv::test::writeScript(home.filePath("script.txt"), {"dump " + out, "quit"});
        ASSERT_TRUE(editor.start(script, file));
        ASSERT_TRUE(editor.waitFor("ok dump " + out)) << editor.output();
        const QString absolute = QFileInfo(home.filePath(QFileInfo(file).fileName())).absoluteFilePath();
        EXPECT_EQ(kv::test::readLines(QDir(out).filePath("document.txt")).value(0), absolute);
        const QImage expected = (absolute.endsWith(".png") ? QImage(absolute) : ImageIO::load(absolute).toQImage())
                                    .convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(QImage(QDir(out).filePath("0.png")).convertToFormat(QImage::Format_RGB32), expected);
    }
}

TEST(LauncherProcess, VersionIsAnsweredWithoutAWindow) {
    // No display at all: a start that made a window would fail.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start(QDir(QCoreApplication::applicationDirPath()).filePath("kavelio"), {"--version"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().startsWith("kavelio " KV_VERSION));
}

TEST(LauncherProcess, WithoutTheEditorLibraryItSaysSoAndEnds) {
    QTemporaryDir dir;
    const QString launcher = dir.filePath("kavelio");
    ASSERT_TRUE(QFile::copy(QDir(QCoreApplication::applicationDirPath()).filePath("kavelio"), launcher));
    QProcess p;
    p.start(launcher, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("cannot load the editor")) << p.readAllStandardOutput().toStdString();
}

TEST(LauncherProcess, TheEditorLibraryBringsNoNetworkLibraries) {
    // Qt Network and what it brings (Kerberos, proxy discovery) come with the AI client's
    // first request, from its module; loaded at every start they cost the first paint.
    const QString ldd = QStandardPaths::findExecutable("ldd");
    ASSERT_FALSE(ldd.isEmpty());
    QProcess p;
    p.start(ldd, {QDir(QCoreApplication::applicationDirPath()).filePath("libkavelio_editor.so")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QByteArray out = p.readAllStandardOutput();
    ASSERT_TRUE(out.contains("libQt6Widgets")) << out.toStdString();
    for (const char* lib : {"libQt6Network", "libgssapi", "libkrb5", "libproxy"})
        EXPECT_FALSE(out.contains(lib)) << lib << " comes with the editor library:\n" << out.toStdString();
}
