// `kavelio-cli effect` and `kavelio-cli variants`: effects in their text form on image and
// project files, and versions from the user's presets as the editor makes them.
#include "imaging/document/document.h"
#include "imaging/document/versionpresets.h"
#include "imaging/io/imageio.h"
#include "clirunner.h"
#include "testutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::runCli;

namespace {

// A two-version project: a solid background and, in the second version, an upper image layer
// and a text layer.
QString writeProject(const QTemporaryDir& dir) {
    // Layers are numbered in the order they are added: 0 is the background, 1 the blue 2 by 2
    // image and 2 the text. The tests below address them by these numbers.
    Document d;
    Image a(8, 6);
    a.layers.background()->bitmap.fill(qRgb(200, 100, 50));
    a.versionName = "Original";
    d.addVersion(std::move(a));
    Image b(8, 6);
    b.layers.background()->bitmap.fill(qRgb(10, 20, 30));
    auto top = std::make_unique<ImageLayer>(2, 2);
    top->bitmap.fill(qRgb(0, 0, 255));
    b.layers.add(std::move(top));
    auto text = std::make_unique<TextLayer>();
    text->setRect({0, 0, 3, 3});
    text->text = "Hi";
    b.layers.add(std::move(text));
    b.versionName = "Second";
    d.addVersion(std::move(b));
    const QString path = dir.filePath("in.kvlo");
    QString error;
    // EXPECT is used because ASSERT only works in functions returning void. The path is returned
    // even when saving fails, so the caller's later load fails instead.
    EXPECT_TRUE(d.save(path, &error)) << error.toStdString();
    return path;
}

// Reads one pixel of an image layer through layerAs<ImageLayer>. Callers pass only indices of
// image layers.
QRgb pixelOf(const Version* v, int layer, int x, int y) {
    return v->image().layers.layerAs<ImageLayer>(layer)->bitmap.pixel(x, y);
}

} // namespace

// Each fragment is checked as a substring of stdout, so other text may lie between them. The
// fragments cover one effect's quoted title and action, its default line with every parameter, the
// type or range of two parameters, and two other effects.
TEST(CliEffect, ListNamesEveryEffectWithItsDefaultLineAndParameters) {
    const auto r = runCli({"effect", "--list"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString out = QString::fromUtf8(r.out);
    for (const QString s : {"levels  \"Levels\"  ActionAdjustLevels",
                             "default: levels channel=rgb in_black=0 in_white=255 gamma=1 out_black=0 out_white=255",
                             "channel: one of rgb|red|green|blue", "in_black: integer 0..255",
                             "swap_rbg  \"RGB->RBG\"", "curve rgb=[0,0;255,255]"})
        EXPECT_TRUE(out.contains(s)) << s.toStdString();
}

TEST(CliEffect, AppliesALineToEveryImageLayerOfEveryVersion) {
    QTemporaryDir dir;
    const QString in = writeProject(dir);
    const QString out = dir.filePath("out.kvlo");
    // The effect line, input and output are given as separate arguments, and the line is applied
    // to every image layer of every version.
    const auto r = runCli({"effect", "color_balance red=20 blue=-20", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    Document d;
    ASSERT_TRUE(d.load(out));
    ASSERT_EQ(d.count(), 2);
    // On the first background, 200 + 51 = 251 for red, and 50 - 51 is clipped to 0 for blue.
    EXPECT_EQ(pixelOf(d.version(0), 0, 3, 3), qRgb(251, 100, 0)); // ± 0.2 · 255 = 51
    // On the second background, 10 + 51 = 61 and 30 - 51 clips to 0. On the blue layer, 0 + 51 =
    // 51 and 255 - 51 = 204. Green is untouched in all of them.
    EXPECT_EQ(pixelOf(d.version(1), 0, 3, 3), qRgb(61, 20, 0));
    EXPECT_EQ(pixelOf(d.version(1), 1, 1, 1), qRgb(51, 0, 204));
    // The text layer is not turned into pixels by the effect.
    EXPECT_FALSE(d.version(1)->image().layers.layer(2).isImage()); // the text stays text

    // An image in, an image out.
    ImageIO::save(kv::test::solid(5, 4, qRgb(10, 20, 30)), dir.filePath("in.png"), IOParams());
    // For a plain image file, swap_bgr turns (10, 20, 30) into (30, 20, 10).
    ASSERT_EQ(runCli({"effect", "swap_bgr", dir.filePath("in.png"), dir.filePath("out.png")}).exitCode, 0);
    EXPECT_EQ(ImageIO::load(dir.filePath("out.png")).pixel(2, 2), qRgb(30, 20, 10));
}

// An effect line that fails to parse or check, or a missing output argument, exits 2. An
// unreadable input exits 1 and names the file. None of these runs creates the output.
TEST(CliEffect, ADamagedLineOrAMissingFileIsAClearError) {
    QTemporaryDir dir;
    const QString in = writeProject(dir);
    // gamma=0 is rejected, and the message names the parameter it refuses.
    auto r = runCli({"effect", "levels gamma=0", in, dir.filePath("x.kvlo")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("gamma")) << r.err.toStdString();
    r = runCli({"effect", "sparkle", in, dir.filePath("x.kvlo")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains("Unknown effect 'sparkle'")) << r.err.toStdString();
    r = runCli({"effect", "negative", dir.filePath("none.png"), dir.filePath("x.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("none.png"));
    EXPECT_EQ(runCli({"effect", "negative", in}).exitCode, 2);
    // Checked after all the failing runs, so it covers each of them.
    EXPECT_FALSE(QFile::exists(dir.filePath("x.kvlo")));
}

// Presets are found in the given folder, and each requested one adds a version after the existing
// ones.
TEST(CliVariants, OneVersionPerPresetNamedAndComputedAsTheEditorDoes) {
    QTemporaryDir dir;
    const QString in = writeProject(dir);
    VersionPresets p;
    // names and data are parallel lists: the name at index i selects the effect line at index i.
    p.names = {"Warm", "Grey", "warm"};
    p.data = {"color_balance red=20", "grayscale", "negative"};
    ASSERT_TRUE(p.save(dir.filePath("presets")));
    const QString out = dir.filePath("out.kvlo");
    // WARM matches a preset without regard to case. Because the name Warm is already taken by
    // then, this version is named Warm 2.
    const auto r = runCli({"variants", in, out, "--preset", "Warm", "--preset", "Grey", "--preset", "WARM",
                           "--presets-folder", dir.filePath("presets")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    Document d;
    ASSERT_TRUE(d.load(out));
    EXPECT_EQ(d.names(), QStringList({"Original", "Second", "Warm", "Grey", "Warm 2"}));
    // Warm is computed from the first version's background: 200 + 51 = 251, with green and blue
    // unchanged.
    EXPECT_EQ(pixelOf(d.version(2), 0, 1, 1), qRgb(251, 100, 50));
    // Grey uses luma weights: 59.8 + 58.7 + 5.7 = 124.2, plus 0.5 for rounding, gives 124.
    const int y = int(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5);
    EXPECT_EQ(pixelOf(d.version(3), 0, 1, 1), qRgb(y, y, y));
    // The source version keeps its own pixels.
    EXPECT_EQ(pixelOf(d.version(0), 0, 1, 1), qRgb(200, 100, 50));
}

TEST(CliVariants, MethodsAndErrors) {
    QTemporaryDir dir;
    const QString in = writeProject(dir);
    // The second version is the source when it is the only one in the file: make it so.
    Document src;
    ASSERT_TRUE(src.load(in));
    // After removing the first version, Second is the only one left, so it becomes the source for
    // the runs below.
    src.remove(src.version(0));
    ASSERT_TRUE(src.save(dir.filePath("layers.kvlo")));
    VersionPresets p;
    p.names = {"Neg", "Broken"};
    p.data = {"negative", "levels in_white=999"};
    ASSERT_TRUE(p.save(dir.filePath("presets")));
    const QString folder = dir.filePath("presets");

    // Method 1 keeps the layer structure. All three layers stay, the text stays text, and the blue
    // layer is negated to (255, 255, 0).
    ASSERT_EQ(runCli({"variants", dir.filePath("layers.kvlo"), dir.filePath("m1.kvlo"), "--preset", "Neg", "--method",
                      "1", "--presets-folder", folder})
                  .exitCode,
              0);
    Document m1;
    ASSERT_TRUE(m1.load(dir.filePath("m1.kvlo")));
    ASSERT_EQ(m1.count(), 2);
    EXPECT_EQ(m1.version(1)->image().layers.count(), 3);
    EXPECT_FALSE(m1.version(1)->image().layers.layer(2).isImage());
    EXPECT_EQ(pixelOf(m1.version(1), 1, 0, 0), qRgb(255, 255, 0));

    // Without --method the new version is a single layer. At (7, 5), outside the blue square, the
    // negated background is 255 - 10, 255 - 20, 255 - 30.
    ASSERT_EQ(runCli({"variants", dir.filePath("layers.kvlo"), dir.filePath("m0.kvlo"), "--preset", "Neg",
                      "--presets-folder", folder})
                  .exitCode,
              0);
    Document m0;
    ASSERT_TRUE(m0.load(dir.filePath("m0.kvlo")));
    EXPECT_EQ(m0.version(1)->image().layers.count(), 1);
    EXPECT_EQ(pixelOf(m0.version(1), 0, 7, 5), qRgb(245, 235, 225));

    // A damaged preset and an unknown one are reported; the good one is still written.
    const auto r = runCli({"variants", in, dir.filePath("e.kvlo"), "--preset", "Broken", "--preset", "Nope", "--preset",
                           "Neg", "--presets-folder", folder});
    // The run reports each bad preset by name and ends with exit 1, but it still writes the file
    // with Neg.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Broken: ")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Nope: no such preset"));
    Document e;
    ASSERT_TRUE(e.load(dir.filePath("e.kvlo")));
    EXPECT_EQ(e.names(), QStringList({"Original", "Second", "Neg"}));

    // The next three runs are usage errors: no --preset, an output that is not a project, and a
    // method number other than the two used above. A presets folder that does not exist is a
    // failure (exit 1).
    EXPECT_EQ(runCli({"variants", in, dir.filePath("x.kvlo"), "--presets-folder", folder}).exitCode, 2);
    EXPECT_EQ(runCli({"variants", in, dir.filePath("x.png"), "--preset", "Neg", "--presets-folder", folder}).exitCode, 2);
    EXPECT_EQ(runCli({"variants", in, dir.filePath("x.kvlo"), "--preset", "Neg", "--method", "3"}).exitCode, 2);
    EXPECT_EQ(runCli({"variants", in, dir.filePath("x.kvlo"), "--preset", "Neg", "--presets-folder", dir.filePath("none")})
                  .exitCode,
              1);
}

// HOME points to an empty temporary folder and XDG_CONFIG_HOME is removed. The tool's default
// content folder then resolves inside that folder, and the lowercase neg still finds the preset
// Neg.
TEST(CliVariants, WithoutAFolderTheUsersContentFolderIsRead) {
    QTemporaryDir dir, home;
    const QString in = writeProject(dir);
    VersionPresets p;
    p.names = {"Neg"};
    p.data = {"negative"};
    // The editor's content folder: Documents, then "Kavelio".
    ASSERT_TRUE(p.save(QDir(home.path()).filePath("Documents/Kavelio")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("XDG_CONFIG_HOME");
    const auto r = runCli({"variants", in, dir.filePath("o.kvlo"), "--preset", "neg"}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    Document d;
    ASSERT_TRUE(d.load(dir.filePath("o.kvlo")));
    EXPECT_EQ(d.names().last(), "Neg");
}
