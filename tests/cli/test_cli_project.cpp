// `kavelio-cli info` and `kavelio-cli convert`, run as the built binary on real files.
#include "imaging/document/document.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "imaging/render/compositor.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtEndian>

#include "clirunner.h"

#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

using kv::test::CliResult;

// All tests in this file run the tool without a custom environment.
CliResult cli(const QStringList& args) { return kv::test::runCli(args); }

// A description with every field set. Version 0 uses it, and both info and a project copy must
// return it unchanged.
const char* const kFull = "VersionName=Warm;LockAspectRatio=1;SnapToGrid=-1;GridCellSize=8;DPI=300;";

class CliProjectTest : public ::testing::Test {
protected:
    // A fresh temporary folder for each test, deleted when the fixture object is destroyed.
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // Two versions: a photo with a text and a path on top, and a version with a partial
    // description (name and resolution only).
    void writeSample(const QString& file) {
        Image first(64, 48);
        first.layers.background()->bitmap.fill(qRgb(200, 100, 50));
        auto text = std::make_unique<TextLayer>();
        text->setRect(QRectF(4, 4, 40, 20));
        text->text = "Hello";
        text->name = "Caption";
        first.layers.add(std::move(text));
        auto path = std::make_unique<PolylineLayer>();
        // info reports these two points as [0, 0] and [1000, 1000], relative to the layer's own
        // extent.
        path->setCanvasPoints({{1, 1}, {21, 11}});
        path->isPath = true;
        path->locked = true;
        first.layers.add(std::move(path));
        first.io.description = kFull;
        Image second(64, 48);
        second.layers.background()->bitmap.fill(qRgb(0, 0, 255));
        // One alpha byte of the first row is set to 0, so the second background has transparency
        // that only a pixel decode reveals.
        second.layers.background()->bitmap.alpha().scanline(0)[0] = 0;
        second.io.description = "VersionName=Cool;DPI=150;";
        setProjectStreamPosition(0);
        ASSERT_TRUE(writeProject({&first, &second}, file));
    }
};

// Without --pixels, info reads the structure and descriptions but not the bitmaps, so has_alpha
// stays null.
TEST_F(CliProjectTest, InfoListsVersionsAndLayers) {
    writeSample(path("doc.kvlo"));
    const CliResult r = cli({"info", path("doc.kvlo")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonObject o = r.json();
    EXPECT_EQ(o["file"].toString(), path("doc.kvlo"));
    EXPECT_FALSE(o.contains("error"));
    const QJsonArray versions = o["versions"].toArray();
    ASSERT_EQ(versions.size(), 2);

    const QJsonObject v0 = versions[0].toObject();
    // Name and dpi come from the VersionName and DPI fields of the description.
    EXPECT_EQ(v0["name"].toString(), "Warm");
    EXPECT_EQ(v0["description"].toString(), kFull);
    EXPECT_EQ(v0["width"].toInt(), 64);
    EXPECT_EQ(v0["height"].toInt(), 48);
    EXPECT_EQ(v0["dpi"].toDouble(), 300);
    // The thumbnail is reported by its size, here the full 64 by 48.
    EXPECT_EQ(v0["thumbnail"].toArray(), QJsonArray({64, 48}));
    const QJsonArray layers = v0["layers"].toArray();
    ASSERT_EQ(layers.size(), 3);
    const QJsonObject bg = layers[0].toObject();
    EXPECT_EQ(bg["kind"].toString(), "image");
    EXPECT_EQ(bg["locked"].toBool(), true);
    // Read without the pixels: a zlib-compressed layer's alpha flag follows its rows.
    EXPECT_EQ(bg["bitmap"].toObject(),
              QJsonObject({{"width", 64}, {"height", 48}, {"pixel_format", "ie24RGB"}, {"has_alpha", QJsonValue()}}));
    const QJsonObject text = layers[1].toObject();
    EXPECT_EQ(text["kind"].toString(), "text");
    EXPECT_EQ(text["name"].toString(), "Caption");
    EXPECT_EQ(text["text"].toString(), "Hello");
    EXPECT_EQ(text["x"].toDouble(), 4);
    EXPECT_EQ(text["width"].toDouble(), 40);
    EXPECT_EQ(text["opacity"].toDouble(), 1);
    EXPECT_EQ(text["flip"].toInt(), int(fdNone));
    const QJsonObject poly = layers[2].toObject();
    EXPECT_EQ(poly["kind"].toString(), "polyline");
    EXPECT_EQ(poly["is_path"].toBool(), true);
    EXPECT_EQ(poly["closed"].toBool(), false);
    // The points (1, 1) and (21, 11) come out as the two corners of the layer's extent.
    EXPECT_EQ(poly["points"].toArray(), QJsonArray({QJsonArray{0, 0}, QJsonArray{1000, 1000}}));

    // A partial description sets the name and resolution only.
    const QJsonObject v1 = versions[1].toObject();
    EXPECT_EQ(v1["name"].toString(), "Cool");
    EXPECT_EQ(v1["dpi"].toDouble(), 150);
    // The second version's alpha is unknown too, even though it does have transparency.
    EXPECT_TRUE(v1["layers"].toArray()[0].toObject()["bitmap"].toObject()["has_alpha"].isNull());

    // With --pixels every bitmap is decoded and the alpha planes are known.
    const CliResult full = cli({"info", path("doc.kvlo"), "--pixels"});
    ASSERT_EQ(full.exitCode, 0) << full.err.toStdString();
    const QJsonArray decoded = full.json()["versions"].toArray();
    ASSERT_EQ(decoded.size(), 2);
    EXPECT_EQ(decoded[0].toObject()["layers"].toArray()[0].toObject()["bitmap"].toObject(),
              QJsonObject({{"width", 64}, {"height", 48}, {"pixel_format", "ie24RGB"}, {"has_alpha", false}}));
    // The zeroed alpha byte makes has_alpha true for the second background.
    EXPECT_EQ(decoded[1].toObject()["layers"].toArray()[0].toObject()["bitmap"].toObject()["has_alpha"].toBool(), true);
    // The text layer's entry must be identical with and without --pixels.
    EXPECT_EQ(decoded[0].toObject()["layers"].toArray()[1], layers[1]);
}

// A plain JPEG is reported as one version named Original, with no thumbnail and a single 24-bit
// layer as wide as Qt reads the file.
TEST_F(CliProjectTest, InfoOfAnImageFileIsOneVersion) {
    const QString photo = kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg";
    const QImage img(photo);
    ASSERT_FALSE(img.isNull());
    const CliResult r = cli({"info", photo});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QJsonArray versions = r.json()["versions"].toArray();
    ASSERT_EQ(versions.size(), 1);
    const QJsonObject v = versions[0].toObject();
    EXPECT_EQ(v["name"].toString(), "Original");
    EXPECT_TRUE(v["thumbnail"].isNull());
    EXPECT_EQ(v["width"].toInt(), img.width());
    const QJsonArray layers = v["layers"].toArray();
    ASSERT_EQ(layers.size(), 1);
    EXPECT_EQ(layers[0].toObject()["bitmap"].toObject()["pixel_format"].toString(), "ie24RGB");
}

// SVG text needs the font database, which needs a GUI application even without a display.
TEST_F(CliProjectTest, InfoOfAnSvgWithTextWorksWithoutADisplay) {
    QFile f(path("label.svg"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\">"
            "<text x=\"2\" y=\"20\" font-size=\"12\">Hi</text></svg>");
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With these removed, Qt has no display to connect to and no platform chosen for it. Both
    // commands must still finish with exit 0.
    env.remove("QT_QPA_PLATFORM");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    for (const char* command : {"info", "convert"}) {
        SCOPED_TRACE(command);
        const QStringList args = QString(command) == "info" ? QStringList{"info", path("label.svg")}
                                                           : QStringList{"convert", path("label.svg"), path("label.png")};
        const CliResult r = kv::test::runCli(args, env);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
    // info is run again to read the SVG's size from its JSON.
    const CliResult r = kv::test::runCli({"info", path("label.svg")}, env);
    const QJsonObject v = r.json()["versions"].toArray()[0].toObject();
    EXPECT_EQ(v["width"].toInt(), 40);
    EXPECT_EQ(v["height"].toInt(), 30);
    EXPECT_EQ(QImage(path("label.png")).size(), QSize(40, 30));
}

// Replaces the first `times` occurrences of `from` in the file.
void patchFile(const QString& file, const QByteArray& from, const QByteArray& to, int times) {
    // Reads the whole file, replaces occurrences in memory and writes the result back from offset
    // 0. The callers here replace bytes with bytes of the same length, so no later offsets move.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    qsizetype at = 0;
    for (int i = 0; i < times; ++i) {
        // The search resumes after the previous replacement, so replaced bytes are never matched
        // again. Fewer than `times` occurrences fails the assertion.
        at = bytes.indexOf(from, at);
        ASSERT_GE(at, 0) << "occurrence " << i;
        bytes.replace(at, from.size(), to);
        at += to.size();
    }
    f.seek(0);
    f.write(bytes);
}

// The bytes of v in little-endian order, sizeof(T) long: 4 bytes for int32_t and 8 for double.
// This is how patchFile finds and replaces a stored value.
template <class T> QByteArray littleEndian(T v) {
    QByteArray b(sizeof(T), '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// Values the format holds but the renderer cannot take: the tool converts what can be shown.
TEST_F(CliProjectTest, ConvertOfAHostileProjectNeverAborts) {
    // The odd width 1237 makes its 4 bytes easy to find where the size is stored.
    Image doc(1237, 4); // no thumbnail at this height: the size appears in the header and the record
    auto text = std::make_unique<TextLayer>();
    text->setRect(QRectF(0, 0, 20, 4));
    text->text = "Hi";
    // The value 12345.678 is only there so its eight bytes can be found in the written file and
    // replaced by 1e20 below.
    text->softShadow = {true, 12345.678, 1, 1, 90, qRgb(0, 0, 0)};
    doc.layers.add(std::move(text));
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProject({&doc}, path("hostile.kvlo")));
    patchFile(path("hostile.kvlo"), littleEndian(12345.678), littleEndian(1e20), 1);

    // Even with a shadow value of 1e20, convert must succeed and keep the 1237 by 4 canvas.
    CliResult r = cli({"convert", path("hostile.kvlo"), path("shadow.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(QImage(path("shadow.png")).size(), QSize(1237, 4));

    // The canvas displayed 2,000,000 pixels wide is drawn as wide as the renderer goes.
    patchFile(path("hostile.kvlo"), littleEndian<int32_t>(1237), littleEndian<int32_t>(2'000'000), 2);
    r = cli({"convert", path("hostile.kvlo"), path("wide.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // QImageReader reports the size from the PNG header without decoding the very wide image.
    EXPECT_EQ(QImageReader(path("wide.png")).size(), QSize(kMaxDimension, 4));

}

TEST_F(CliProjectTest, InfoReportsDamageAfterTheGoodVersions) {
    writeSample(path("doc.kvlo"));
    QFile f(path("doc.kvlo"));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    // Cut the second version in the middle of its records.
    const qsizetype second = bytes.indexOf("IMAGEENLAYERS", 1);
    ASSERT_GT(second, 0);
    // The file is cut halfway into the second version. For example, a file of 1000 bytes with the
    // second version at 600 becomes 600 + 200 = 800 bytes long.
    f.resize(second + (bytes.size() - second) / 2);
    f.close();

    const CliResult r = cli({"info", path("doc.kvlo")});
    // info still prints JSON on failure: the first version is complete and the error is
    // kErrCorrupt.
    EXPECT_EQ(r.exitCode, 1);
    const QJsonObject o = r.json();
    EXPECT_EQ(o["versions"].toArray().size(), 1);
    EXPECT_EQ(o["error"].toString(), kErrCorrupt);

    // A missing file gives exit 1, no versions and a non-empty error.
    const CliResult missing = cli({"info", path("none.kvlo")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(missing.json()["versions"].toArray().isEmpty());
    EXPECT_FALSE(missing.json()["error"].toString().isEmpty());
}

TEST_F(CliProjectTest, ConvertImageToProjectAndBack) {
    QImage src(30, 20, QImage::Format_RGB32);
    src.fill(qRgb(10, 120, 230));
    src.setPixel(3, 4, qRgb(255, 0, 0));
    // 300 / 0.0254 = 11811.02 dots per metre, stored rounded.
    src.setDotsPerMeterX(11811); // 300 DPI
    src.setDotsPerMeterY(11811);
    ASSERT_TRUE(src.save(path("in.png")));

    CliResult r = cli({"convert", path("in.png"), path("out.kvlo")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    ProjectContents c = readProject(path("out.kvlo"));
    ASSERT_TRUE(c.error.isEmpty());
    ASSERT_EQ(c.versions.size(), 1u);
    // The new project's description is filled with defaults, and its DPI is taken from the PNG.
    EXPECT_EQ(c.versions[0]->io.description,
              "VersionName=Original;LockAspectRatio=2;SnapToGrid=0;GridCellSize=16;DPI=300;");
    EXPECT_TRUE(kv::test::imagesClose(c.versions[0]->layers.background()->bitmap, Bitmap::fromQImage(src)));

    r = cli({"convert", path("out.kvlo"), path("back.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QImage back(path("back.png"));
    ASSERT_EQ(back.size(), src.size());
    EXPECT_EQ(back.pixel(3, 4), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(0, 0), qRgb(10, 120, 230));
    // The resolution also survives the way back from project to PNG.
    EXPECT_EQ(back.dotsPerMeterX(), 11811);
}

TEST_F(CliProjectTest, ConvertProjectKeepsEveryVersionAndItsParameters) {
    writeSample(path("doc.kvlo"));
    const CliResult r = cli({"convert", path("doc.kvlo"), path("copy.kvlo")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const ProjectContents c = readProject(path("copy.kvlo"));
    ASSERT_EQ(c.versions.size(), 2u);
    EXPECT_EQ(c.versions[0]->io.description, kFull);
    // The partial description comes back complete, with the defaults for what it lacked.
    EXPECT_EQ(c.versions[1]->io.description,
              "VersionName=Cool;LockAspectRatio=2;SnapToGrid=0;GridCellSize=16;DPI=150;");
    EXPECT_EQ(c.versions[0]->layers.count(), 3);
    EXPECT_EQ(c.versions[0]->layers.layerAs<TextLayer>(1)->text, "Hello");

    // The first version merged: the text layer is drawn over the background.
    const CliResult flat = cli({"convert", path("doc.kvlo"), path("flat.jpg")});
    ASSERT_EQ(flat.exitCode, 0) << flat.err.toStdString();
    EXPECT_EQ(QImage(path("flat.jpg")).size(), QSize(64, 48));
}

// What convert encoded before it wrote from the layers directly: the version flattened, made an
// ARGB32 image, then 24-bit colour again (drawn on white for formats without alpha).
Bitmap formerConvertPixels(const Image& v, const QString& suffix) {
    // Builds reference pixels for a version. A fully opaque merge becomes plain RGB. A partly
    // transparent merge is drawn over white for JPEG and BMP. For PNG and TIFF it keeps its alpha.
    const Bitmap merged = flatten(v.layers);
    QImage img = merged.toQImage();
    // Only these two suffixes count as formats without alpha here.
    const bool noAlpha = suffix == "jpg" || suffix == "bmp";
    if (merged.alphaIsFull()) {
        img = img.convertToFormat(QImage::Format_RGB888);
    } else if (noAlpha) {
        QImage flat(img.size(), QImage::Format_RGB888);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, img);
        img = flat;
    }
    return Bitmap::fromQImage(img);
}

QByteArray fileBytes(const QString& p) {
    QFile f(p);
    // An unreadable file gives an empty array, which the non-empty assertion in the test catches.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// For three projects and four formats, the tool's file must equal, byte for byte, the file
// ImageIO::save writes from the reference pixels with the version's own io parameters.
TEST_F(CliProjectTest, ConvertWritesTheSameFilesAsFlatteningDid) {
    // One opaque layer (encoded from its own pixels now), several layers, a transparent hole.
    Bitmap photo(301, 167, PixelFormat::ie24RGB);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x % 256, (x * y) % 256, (3 * y) % 256));
    Image single;
    single.layers.add(std::make_unique<ImageLayer>(photo));
    single.io.description = "VersionName=One;DPI=240;";
    Image other(20, 10); // a second version, read without its pixels
    Image holes;
    Bitmap withHole = photo;
    // Rows 40 to 59 and columns 10 to 89 get alpha 3x, which wraps past 255: x = 85 gives 255, and
    // x = 86 gives 258 mod 256 = 2.
    for (int y = 40; y < 60; ++y)
        for (int x = 10; x < 90; ++x) withHole.alpha().scanline(y)[x] = uint8_t(x * 3);
    holes.layers.add(std::make_unique<ImageLayer>(withHole));
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProject({&single, &other}, path("single.kvlo")));
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProject({&holes}, path("holes.kvlo")));
    writeSample(path("layers.kvlo"));

    for (const char* name : {"single", "layers", "holes"})
        for (const char* suffix : {"jpg", "png", "tif", "bmp"}) {
            SCOPED_TRACE(std::string(name) + "." + suffix);
            const QString in = path(QString(name) + ".kvlo");
            const QString ours = path(QString(name) + "-ours." + suffix);
            const CliResult r = cli({"convert", in, ours});
            ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
            Document d;
            ASSERT_TRUE(d.load(in));
            // Only the main version is converted, so the reference is built from it too.
            const Image& v = d.mainVersion()->image();
            const QString former = path(QString(name) + "-former." + suffix);
            ImageIO::save(formerConvertPixels(v, suffix), former, v.io);
            const QByteArray a = fileBytes(ours), b = fileBytes(former);
            ASSERT_FALSE(a.isEmpty());
            EXPECT_TRUE(a == b) << "the files differ";
            // Decoded pixels are also compared, so a byte mismatch can be told apart from a
            // visible one.
            EXPECT_TRUE(kv::test::imagesClose(Bitmap::fromQImage(QImage(ours)), Bitmap::fromQImage(QImage(former))));
        }
}

// A damaged project or a missing input exits 1, and a missing output argument exits 2. Each run
// must print a reason and leave old.kvlo as it was.
TEST_F(CliProjectTest, ConvertFailuresLeaveTheTargetAlone) {
    QFile bad(path("bad.kvlo"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The tag that opens a version, followed by 40 bytes of 0x01.
    bad.write(QByteArray("IMAGEENLAYERS") + QByteArray(40, '\x01'));
    bad.close();
    QFile old(path("old.kvlo"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("previous contents");
    old.close();

    struct Case { QStringList args; int exitCode; };
    const Case cases[] = {
        {{"convert", path("bad.kvlo"), path("old.kvlo")}, 1},
        {{"convert", path("missing.png"), path("old.kvlo")}, 1},
        {{"convert", path("bad.kvlo")}, 2},
    };
    for (const auto& c : cases) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
        QFile f(path("old.kvlo"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), "previous contents");
    }
    writeSample(path("doc.kvlo"));
    // An output inside a folder that does not exist is a failed run (exit 1), not a usage error.
    EXPECT_EQ(cli({"convert", path("doc.kvlo"), path("no/such/folder/x.kvlo")}).exitCode, 1);
}

} // namespace
