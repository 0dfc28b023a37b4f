// The tool starts without ImageMagick, LibRaw, exiv2, libtiff and Qt Network and loads their
// modules, from beside itself or from ../lib/kavelio, only when a file or a command needs them.
#include "imaging/image.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "clirunner.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::CliResult;

namespace {

// These are the module files the tool loads on demand. copyTool copies each from the build folder,
// so each must have been built.
const char* const kModules[] = {"kv_magick.so", "kv_raw.so", "kv_exiv2.so", "kv_tiff.so", "kv_photo.so", "kv_cliai.so",
                               "kv_http.so"};

// A copy of the tool at `exe`, with the built modules copied into `moduleDir` unless it is empty.
void copyTool(const QString& exe, const QString& moduleDir) {
    // ASSERT inside a void helper only returns from the helper, and the calling test goes on after
    // a failed copy.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(exe).absolutePath()));
    ASSERT_TRUE(QFile::copy(QStringLiteral(KV_CLI_PATH), exe));
    // An empty moduleDir gives a tool with no modules anywhere near it.
    if (moduleDir.isEmpty()) return;
    ASSERT_TRUE(QDir().mkpath(moduleDir));
    const QString built = QFileInfo(QStringLiteral(KV_CLI_PATH)).absolutePath();
    for (const char* m : kModules) ASSERT_TRUE(QFile::copy(built + '/' + m, moduleDir + '/' + m)) << m;
}

// One version, 16 by 12, all (10, 200, 30). The tests read this colour back through different
// routes.
void writeOneVersion(const QString& path) {
    Image img(16, 12);
    img.layers.background()->bitmap.fill(qRgb(10, 200, 30));
    ASSERT_TRUE(writeProject({&img}, path));
}

} // namespace

TEST(CliModules, NoneOfTheirLibrariesIsLoadedAtStart) {
    // The dynamic loader lists what it maps instead of running the program (what ldd does).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With this variable set, the loader prints the libraries to stdout and the program itself
    // never runs. The --version argument only has to be valid.
    env.insert(QStringLiteral("LD_TRACE_LOADED_OBJECTS"), QStringLiteral("1"));
    const CliResult r = kv::test::runCli({QStringLiteral("--version")}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Qt Core must be in the list, which proves the listing really came out.
    ASSERT_TRUE(r.out.contains("libQt6Core")) << r.out.toStdString();
    for (const char* lib : {"libMagick", "libraw", "libexiv2", "liblcms2", "libfftw3", "libtiff", "libQt6Network", "libgssapi",
                            "libopencv_photo"})
        EXPECT_FALSE(r.out.contains(lib)) << lib << " is loaded at start:\n" << r.out.toStdString();
}

TEST(CliModules, WithoutThemProjectsStillWorkAndOtherFilesNameTheMissingModule) {
    QTemporaryDir dir;
    const QString exe = dir.filePath("alone/kavelio-cli");
    // The tool is copied to a folder named alone, with no modules beside it or in a lib folder.
    copyTool(exe, {});
    writeOneVersion(dir.filePath("p.kvlo"));

    // Project info and project-to-PNG conversion need no module.
    const CliResult info = kv::test::runProgram(exe, {"info", dir.filePath("p.kvlo")});
    ASSERT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_EQ(info.json()["versions"].toArray().size(), 1);
    const CliResult png = kv::test::runProgram(exe, {"convert", dir.filePath("p.kvlo"), dir.filePath("p.png")});
    ASSERT_EQ(png.exitCode, 0) << png.err.toStdString();
    EXPECT_EQ(ImageIO::load(dir.filePath("p.png")).pixel(3, 3), qRgb(10, 200, 30));
    // A JPEG without EXIF or IPTC segments has nothing for exiv2 to read.
    ImageIO::save(kv::test::solid(24, 16, qRgb(0, 0, 0)), dir.filePath("plain.jpg"), IOParams());
    const CliResult jpeg = kv::test::runProgram(exe, {"convert", dir.filePath("plain.jpg"), dir.filePath("plain.png")});
    ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err.toStdString();
    EXPECT_EQ(ImageIO::load(dir.filePath("plain.png")).size(), QSize(24, 16));

    // Each case needs exactly one module: PCX output, the metadata of a camera photo, TIFF output,
    // and the ai command.
    const struct {
        QStringList args;
        const char* module;
        const char* output;
    } cases[] = {
        {{"convert", dir.filePath("p.kvlo"), dir.filePath("p.pcx")}, "kv_magick.so", "p.pcx"},
        {{"convert", kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg", dir.filePath("c.png")},
         "kv_exiv2.so", "c.png"},
        {{"convert", dir.filePath("p.kvlo"), dir.filePath("p.tif")}, "kv_tiff.so", "p.tif"},
        {{"ai", "erase", "--in", dir.filePath("plain.jpg"), "--out", dir.filePath("ai.png")}, "kv_cliai.so", "ai.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        const CliResult r = kv::test::runProgram(exe, c.args);
        // Each case must end with exit 1, name the full path where the module was looked for, and
        // leave no output file.
        EXPECT_EQ(r.exitCode, 1);
        // The message says which file is missing and where it was looked for.
        EXPECT_TRUE(r.err.contains(QFileInfo(exe).absolutePath().toUtf8() + '/' + c.module)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("cannot be loaded")) << r.err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath(c.output)));
    }
}

TEST(CliModules, WithoutTheNetworkModuleAnAiRequestFailsNamingIt) {
    QTemporaryDir dir;
    const QString exe = dir.filePath("bin/kavelio-cli");
    // Every module is placed in the tool's own folder, and then only the network module is
    // removed.
    copyTool(exe, dir.filePath("bin"));
    ASSERT_TRUE(QFile::remove(dir.filePath("bin/kv_http.so")));
    ImageIO::save(kv::test::solid(24, 16, qRgb(0, 0, 0)), dir.filePath("plain.jpg"), IOParams());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A key is set so the ai command gets past the empty-key check seen in the last test and
    // reaches the point where the network module is needed.
    env.insert(QStringLiteral("KAVELIO_API_KEY"), QStringLiteral("sk-test-key"));
    // Never reached: the request stops before any traffic.
    const CliResult ai = kv::test::runProgram(
        exe, {"ai", "erase", "--in", dir.filePath("plain.jpg"), "--out", dir.filePath("ai.png"), "--base-url",
              "http://127.0.0.1:1"}, env);
    // The failure must name the missing module's path and leave no output.
    EXPECT_EQ(ai.exitCode, 1);
    EXPECT_TRUE(ai.err.contains(dir.filePath("bin/kv_http.so").toUtf8())) << ai.err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("ai.png")));
}

TEST(CliModules, AnInstalledToolFindsThemInItsLibFolder) {
    QTemporaryDir dir;
    const QString exe = dir.filePath("bin/kavelio-cli");
    // The tool sits in bin and its modules in lib/kavelio under the same parent, the layout an
    // installed tool is expected to find.
    copyTool(exe, dir.filePath("lib/kavelio"));
    writeOneVersion(dir.filePath("p.kvlo"));

    const CliResult pcx = kv::test::runProgram(exe, {"convert", dir.filePath("p.kvlo"), dir.filePath("p.pcx")});
    ASSERT_EQ(pcx.exitCode, 0) << pcx.err.toStdString();
    // Reading the PCX back goes through the test's own image layer, which confirms the module
    // wrote a valid file.
    const Bitmap back = ImageIO::load(dir.filePath("p.pcx"));
    EXPECT_EQ(back.size(), QSize(16, 12));
    EXPECT_EQ(back.pixel(15, 11), qRgb(10, 200, 30));

    // EXIF comes through exiv2: the camera's make reaches the converted copy.
    const QString jpeg = kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg";
    const CliResult copy = kv::test::runProgram(exe, {"convert", jpeg, dir.filePath("c.jpg")});
    ASSERT_EQ(copy.exitCode, 0) << copy.err.toStdString();
    IOParams p;
    ImageIO::load(dir.filePath("c.jpg"), p);
    // The make field from the source photo's EXIF must reach the JPEG copy, which only happens
    // when the exiv2 module was loaded.
    EXPECT_EQ(p.exif.value(ExifField::Make).toString(), "Canon");

    const CliResult tif = kv::test::runProgram(exe, {"convert", dir.filePath("p.kvlo"), dir.filePath("p.tif")});
    ASSERT_EQ(tif.exitCode, 0) << tif.err.toStdString();
    EXPECT_EQ(ImageIO::load(dir.filePath("p.tif")).pixel(0, 0), qRgb(10, 200, 30));
    // The AI command comes from its module: without a key it stops before any request.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("KAVELIO_API_KEY"));
    const CliResult ai = kv::test::runProgram(exe, {"ai", "erase", "--in", jpeg, "--out", dir.filePath("ai.png")}, env);
    EXPECT_EQ(ai.exitCode, 1);
    // The message about the empty token comes from the AI module, so reaching it shows the module
    // was found and loaded.
    EXPECT_TRUE(ai.err.endsWith("Token is empty!\n")) << ai.err.toStdString();
}
