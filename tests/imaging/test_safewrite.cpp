/*
 * Checks that writes go to a temporary file in the target's folder that replaces the target only
 * when the writer succeeds, so a failed image export, project save or stream write leaves the old
 * file byte-identical and no temporary names behind. Errors must have the form Cannot write
 * "<path>": <reason>, naming the path the caller asked for. FileSizeLimit imposes a file-size cap
 * in scoped blocks to make writes fail like a full disk. The ExportCopy tests check that
 * prepareExportCopy merges layers for flat formats, keeps them for layered ones, scales and cuts
 * them to the canvas, and never alters the source image.
 */
#include "imaging/io/exportcopy.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/safewrite.h"
#include "imaging/render/compositor.h"
#include "filesizelimit.h"
#include "imaging/io/formats.h"
#include "testutil.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kv::imaging;
using kv::test::FileSizeLimit;

namespace {

// A missing or unreadable file reads as an empty array, so comparing against expected contents
// also fails when the file is gone.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hidden files are listed too, so temporary files count as leftovers whatever their names look
// like.
QStringList leftovers(const QString& folder) {
    QStringList temp;
    for (const QString& n : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if (isSafeWriteTempName(n)) temp << n;
    return temp;
}
QStringList leftovers(const QTemporaryDir& dir) { return leftovers(dir.path()); }

// The error text `save` throws, empty when it succeeds.
std::string errorOf(const std::function<void()>& save) {
    try {
        save();
    } catch (const ImagingError& e) {
        return e.what();
    }
    return {};
}

// The expected error format, with the path quoted and the reason after a colon.
std::string cannotWrite(const QString& path, const QString& reason) {
    return QStringLiteral("Cannot write \"%1\": %2").arg(path, reason).toStdString();
}
const QString kDiskFull = QStringLiteral("there is not enough space on the disk");

// Fills pixels from the top three bytes of a linear congruential sequence, so images barely
// compress and file size grows with area, which the size-limit tests rely on.
Bitmap noisy(int w, int h) {
    Bitmap b(w, h, PixelFormat::ie24RGB);
    uint32_t s = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            b.setPixel(x, y, qRgb(s >> 24, (s >> 16) & 255, (s >> 8) & 255));
        }
    return b;
}

} // namespace

// The writer leaves a partial temporary file and throws an error naming the temporary path.
TEST(SafeWrite, FailingWriterLeavesTheOldFileAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath("photo.jpg");
    writeBytes(target, "the old picture");
    const std::string error = errorOf([&] {
        writeFileSafely(target, [](const QString& temp) {
            QFile f(temp);
            f.open(QIODevice::WriteOnly);
            f.write("half a pict");
            f.close();
            throw ImagingError(("Cannot write \"" + temp + "\": encoder gave up").toStdString());
        });
    });
    // The writer only knew the temporary name; the user is told about their own file.
    EXPECT_EQ(error, cannotWrite(target, "encoder gave up"));
    EXPECT_EQ(readAll(target), QByteArray("the old picture"));
    EXPECT_TRUE(leftovers(dir).isEmpty()) << leftovers(dir).join(',').toStdString();
}

// Mode 0640 on the old file must carry over to the replacement.
TEST(SafeWrite, ReplacesTheTargetKeepingItsPermissions) {
    QTemporaryDir dir;
    const QString target = dir.filePath("a.png");
    writeBytes(target, "old");
    ASSERT_EQ(chmod(QFile::encodeName(target).constData(), 0640), 0);
    QString seen;
    writeFileSafely(target, [&](const QString& temp) {
        seen = temp;
        writeBytes(temp, "new");
    });
    EXPECT_EQ(readAll(target), QByteArray("new"));
    // Same folder and extension, so the same writer is chosen and rename stays on one disk.
    EXPECT_EQ(QFileInfo(seen).absolutePath(), QFileInfo(target).absolutePath());
    EXPECT_EQ(QFileInfo(seen).suffix(), QStringLiteral("png"));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(target).constData(), &st), 0);
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(leftovers(dir).isEmpty());
}

// A target in a missing folder is refused before the writer is called.
TEST(SafeWrite, MissingFolderIsAnError) {
    QTemporaryDir dir;
    bool called = false;
    EXPECT_THROW(writeFileSafely(dir.filePath("nope/x.png"), [&](const QString&) { called = true; }), ImagingError);
    EXPECT_FALSE(called);
}

// A disk that fills half-way through an export, in every export format: the previous export
// stays byte-identical and the error says so in plain words, naming the user's file.
TEST(SafeWrite, FullDiskDuringImageExportKeepsThePreviousFile) {
    // Each export format plus .dcm; .hdp is skipped unless the external encoder is on the path.
    QTemporaryDir dir;
    QStringList extensions;
    for (const ExportFormat& f : exportFormats()) extensions << f.extension;
    extensions << ".dcm";
    const bool hdPhoto = !QStandardPaths::findExecutable("JxrEncApp").isEmpty();
    for (const QString& ext : extensions) {
        SCOPED_TRACE(ext.toStdString());
        if (ext == ".hdp" && !hdPhoto) continue; // needs the external JPEG XR tool
        const QString target = dir.filePath("out" + ext);
        IOParams p;
        ImageIO::save(noisy(32, 32), target, p);
        const QByteArray before = readAll(target);
        ASSERT_FALSE(before.isEmpty());
        std::string error;
        {
            // A 600x600 noisy image is far larger than the 32x32 one plus 4096 bytes, so the write
            // must hit the limit; the block lifts the limit before the checks.
            FileSizeLimit limit(before.size() + 4096); // the new picture is much larger
            error = errorOf([&] { ImageIO::save(noisy(600, 600), target, p); });
        }
        EXPECT_EQ(error, cannotWrite(target, kDiskFull));
        EXPECT_EQ(readAll(target), before);
        EXPECT_TRUE(leftovers(dir).isEmpty()) << leftovers(dir).join(',').toStdString();
    }
}

// A red background, a blue 10x10 layer at (5, 5) and a 5-pixel black path line along y = 15: flat
// formats get one merged layer, .psd and .svg keep all three, and the extension is matched
// case-insensitively.
TEST(ExportCopy, MergesUnlessTheFormatKeepsLayersAndHidesPaths) {
    Image v(40, 30);
    v.layers.background()->bitmap.fill(qRgb(255, 0, 0));
    auto top = std::make_unique<ImageLayer>(kv::test::solid(10, 10, qRgb(0, 0, 255)));
    top->posX = 5;
    top->posY = 5;
    v.layers.add(std::move(top));
    auto path = std::make_unique<PolylineLayer>();
    path->isPath = true;
    path->borderColor = clBlack;
    path->borderWidth = 5;
    path->setCanvasPoints({{0, 15}, {39, 15}});
    v.layers.add(std::move(path));

    struct Case { const char* ext; int layers; };
    for (const Case c : {Case{".jpg", 1}, Case{".png", 1}, Case{".psd", 3}, Case{".PSD", 3}, Case{".svg", 3}}) {
        SCOPED_TRACE(c.ext);
        const Image copy = prepareExportCopy(v, QString::fromLatin1(c.ext));
        ASSERT_EQ(copy.layers.count(), c.layers);
        const Bitmap flat = flatten(copy.layers);
        // (2, 15) lies under the path line, so it stays red only if the path is not drawn; (8, 8)
        // lies inside the blue layer.
        EXPECT_EQ(flat.pixel(2, 15), qRgb(255, 0, 0)) << "the path line must not be drawn";
        EXPECT_EQ(flat.pixel(8, 8), qRgb(0, 0, 255));
    }
    // The source keeps its three layers and its path layer stays visible.
    EXPECT_EQ(v.layers.count(), 3);
    EXPECT_TRUE(v.layers.layer(2).visible) << "the version itself is untouched";
}

// A hidden, locked mask over a green background: the layered copy keeps the mask as an unlocked
// layer, and the flat copy applies it, leaving the left half opaque green and the right half
// transparent.
TEST(ExportCopy, MaskOverTheBackgroundStillMasksAfterMerging) {
    Image v(20, 10);
    v.layers.background()->bitmap.fill(qRgb(0, 200, 0));
    // Left half white (shows), right half black (hides).
    Bitmap m(20, 10, PixelFormat::ie8g);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) m.setPixel(x, y, x < 10 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    auto mask = std::make_unique<ImageLayer>(m);
    mask->isMask = true;
    mask->visible = false;
    mask->locked = true;
    v.layers.add(std::move(mask));

    const Image psd = prepareExportCopy(v, ".psd");
    ASSERT_EQ(psd.layers.count(), 3);
    EXPECT_FALSE(psd.layers.layer(2).locked);
    EXPECT_EQ(qAlpha(flatten(psd.layers).pixel(15, 5)), 0);

    const Image png = prepareExportCopy(v, ".png");
    ASSERT_EQ(png.layers.count(), 1);
    const Bitmap& out = png.layers.background()->bitmap;
    EXPECT_EQ(qAlpha(out.pixel(2, 5)), 255);
    EXPECT_EQ(qGreen(out.pixel(2, 5)), 200);
    EXPECT_EQ(qAlpha(out.pixel(15, 5)), 0);
}

// 1001x603 is scaled to 500x302; in the layered case halving moves a layer at (100, 40) to (50,
// 20) and shrinks its 50x20 bitmap to 25x10.
TEST(ExportCopy, ResizesToTheTargetAndKeepsLayersInProportion) {
    Image v(1001, 603);
    v.layers.background()->bitmap.fill(qRgb(10, 20, 30));
    const Image flat = prepareExportCopy(v, ".png", QSize(500, 302));
    EXPECT_EQ(flat.layers.canvasSize(), QSize(500, 302));
    EXPECT_EQ(flat.layers.background()->bitmap.width(), 500);
    EXPECT_EQ(flat.layers.background()->bitmap.height(), 302);
    EXPECT_EQ(flat.layers.background()->bitmap.pixel(250, 150), qRgb(10, 20, 30));

    Image layered(200, 100);
    auto top = std::make_unique<ImageLayer>(kv::test::solid(50, 20, qRgb(1, 2, 3)));
    top->posX = 100;
    top->posY = 40;
    layered.layers.add(std::move(top));
    const Image half = prepareExportCopy(layered, ".psd", QSize(100, 50));
    ASSERT_EQ(half.layers.count(), 2);
    const Layer& l = half.layers.layer(1);
    EXPECT_DOUBLE_EQ(l.posX, 50);
    EXPECT_DOUBLE_EQ(l.posY, 20);
    EXPECT_EQ(half.layers.layerAs<ImageLayer>(1)->bitmap.width(), 25);
    EXPECT_EQ(half.layers.layerAs<ImageLayer>(1)->bitmap.height(), 10);

    // Same size: no resampling, the pixels stay shared.
    const Image same = prepareExportCopy(v, ".png", QSize(1001, 603));
    // Equal pointers show the bitmap was neither resampled nor copied.
    EXPECT_EQ(same.layers.background()->bitmap.constBits(), v.layers.background()->bitmap.constBits());
}

// A layered export holds the canvas only: what sticks out is cut off, the rest stays put.
TEST(ExportCopy, LayeredExportsCutLayersToTheCanvas) {
    Image v(100, 80);
    v.layers.background()->bitmap.fill(qRgb(255, 255, 255));
    // Pixel (x, y) of a layer's bitmap tells where it came from.
    const auto labelled = [](int w, int h) {
        Bitmap b(w, h, PixelFormat::ie24RGB);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgb(x, y, 7));
        return b;
    };
    // For placed (-10, -5, 30, 30), the part on the canvas spans x 0..19 and y 0..24, and its
    // corner was bitmap pixel (10, 5).
    const struct {
        QRect placed;
        QRect kept;    // on the canvas, empty when the layer goes
        QPoint source; // bitmap pixel now at the kept rectangle's corner
    } cases[] = {
        {{10, 10, 30, 20}, {10, 10, 30, 20}, {0, 0}},   // inside: untouched
        {{80, 60, 40, 40}, {80, 60, 20, 20}, {0, 0}},   // over the bottom right
        {{-10, -5, 30, 30}, {0, 0, 20, 25}, {10, 5}},   // over the top left
        {{-20, 30, 150, 10}, {0, 30, 100, 10}, {20, 0}}, // wider than the canvas
        {{200, 200, 10, 10}, {}, {}},                     // entirely outside
    };
    for (const auto& c : cases) {
        auto l = std::make_unique<ImageLayer>(labelled(c.placed.width(), c.placed.height()));
        l->posX = c.placed.x();
        l->posY = c.placed.y();
        v.layers.add(std::move(l));
    }
    // The shape spans x 90..109, so cutting at the canvas edge at 100 leaves a 10x10 pixel layer
    // at (90, 10).
    auto shape = std::make_unique<ShapeLayer>(); // vector content reaching out becomes pixels
    shape->setRect(QRectF(90, 10, 20, 10));
    shape->fillColor = clBlack;
    v.layers.add(std::move(shape));

    const Image psd = prepareExportCopy(v, ".psd");
    // Background, four kept image layers and the cut shape make 6 of the source's 7 layers.
    ASSERT_EQ(psd.layers.count(), 6) << "the layer outside the canvas goes";
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto* l = psd.layers.layerAs<ImageLayer>(i + 1);
        ASSERT_TRUE(l);
        EXPECT_EQ(QRectF(l->posX, l->posY, l->width, l->height), QRectF(cases[i].kept));
        EXPECT_EQ(l->bitmap.size(), cases[i].kept.size());
        EXPECT_EQ(l->bitmap.pixel(0, 0), qRgb(cases[i].source.x(), cases[i].source.y(), 7));
    }
    EXPECT_EQ(psd.layers.layerAs<ImageLayer>(1)->bitmap.constBits(),
              v.layers.layerAs<ImageLayer>(1)->bitmap.constBits()) << "a layer inside is not copied";
    const auto* cut = psd.layers.layerAs<ImageLayer>(5);
    ASSERT_TRUE(cut) << "the shape became pixels";
    EXPECT_EQ(QRectF(cut->posX, cut->posY, cut->width, cut->height), QRectF(90, 10, 10, 10));
    // The picture is the same as before.
    EXPECT_TRUE(kv::test::imagesClose(flatten(psd.layers), flatten(v.layers), 2, "cut"));
    EXPECT_EQ(v.layers.count(), 7) << "the version itself is untouched";

    // Cut first, then scaled: the kept part lands where it was, at the new scale.
    const Image half = prepareExportCopy(v, ".psd", QSize(50, 40));
    const Layer& corner = half.layers.layer(2);
    EXPECT_DOUBLE_EQ(corner.posX, 40);
    EXPECT_DOUBLE_EQ(corner.posY, 30);
    EXPECT_EQ(half.layers.layerAs<ImageLayer>(2)->bitmap.size(), QSize(10, 10));
}

// Two 400x400 noisy versions exceed the old file's size plus 8192 bytes, so the project save must
// fail and report a full disk.
TEST(SafeWrite, FullDiskDuringProjectSaveKeepsThePreviousProject) {
    QTemporaryDir dir;
    const QString target = dir.filePath("doc.kvlo");
    Image small(16, 16);
    small.layers.background()->bitmap = noisy(16, 16);
    ASSERT_TRUE(writeProject({&small}, target));
    const QByteArray before = readAll(target);
    Image a(400, 400), b(400, 400);
    a.layers.background()->bitmap = noisy(400, 400);
    b.layers.background()->bitmap = noisy(400, 400);
    {
        FileSizeLimit limit(before.size() + 8192);
        QString error;
        EXPECT_FALSE(writeProject({&a, &b}, target, &error));
        EXPECT_EQ(error.toStdString(), cannotWrite(target, kDiskFull));
    }
    EXPECT_EQ(readAll(target), before);
    EXPECT_TRUE(leftovers(dir).isEmpty()) << leftovers(dir).join(',').toStdString();
}

namespace {

// The two ways a file is written: an image export and a project save. Each returns the error
// text, empty on success; `big` makes a larger file than the default.
struct Saver {
    const char* ext;
    std::function<std::string(const QString& path, bool big)> save;
};

// An image export and a project save; the project saver reports failed when writeProject fails
// without giving a reason.
const Saver kSavers[] = {
    {".png",
     [](const QString& path, bool big) {
         return errorOf([&] { ImageIO::save(noisy(big ? 300 : 20, 20), path, IOParams()); });
     }},
    {".kvlo",
     [](const QString& path, bool big) {
         Image v(big ? 300 : 20, 20);
         v.layers.background()->bitmap = noisy(big ? 300 : 20, 20);
         QString error;
         return writeProject({&v}, path, &error) ? std::string() : error.isEmpty() ? std::string("failed") : error.toStdString();
     }},
};

// Reads back the saved width so the test can tell whether the big (300) or small (20) file was
// written; a project with no versions gives 0.
int savedWidth(const QString& path) {
    if (path.endsWith(".kvlo")) {
        ProjectContents back = readProject(path);
        return back.versions.empty() ? 0 : back.versions[0]->layers.canvasSize().width();
    }
    return ImageIO::load(path).width();
}

} // namespace

// One rule for every format: a link is written through to its target and stays a link; a
// dangling link and a read-only file are refused and nothing changes.
TEST(SafeWrite, LinksAreWrittenThroughAndReadOnlyFilesAreRefused) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.ext);
        QTemporaryDir dir;
        ASSERT_TRUE(QDir(dir.path()).mkdir("real"));
        const QString real = dir.filePath(QStringLiteral("real/pic") + s.ext);
        const QString link = dir.filePath(QStringLiteral("link") + s.ext);
        ASSERT_EQ(s.save(real, false), "");
        ASSERT_TRUE(QFile::link(real, link));

        // A width of 300 read from the real file proves the new contents went to the link's
        // target.
        EXPECT_EQ(s.save(link, true), "");
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << "the link must stay a link";
        EXPECT_EQ(savedWidth(real), 300) << "the link's target holds the new file";
        EXPECT_TRUE(leftovers(dir).isEmpty());
        EXPECT_TRUE(leftovers(dir.filePath("real")).isEmpty());

        const QString gone = dir.filePath(QStringLiteral("real/gone") + s.ext);
        const QString dangling = dir.filePath(QStringLiteral("dangling") + s.ext);
        ASSERT_TRUE(QFile::link(gone, dangling));
        // The dangling link is refused with the missing target named, and the target is not
        // created.
        EXPECT_EQ(s.save(dangling, false), cannotWrite(dangling, QStringLiteral("it is a link to \"%1\", which does not exist").arg(gone)));
        EXPECT_FALSE(QFileInfo::exists(gone)) << "nothing is created through a dangling link";

        // Mode 0444 makes the real file read-only; both the direct path and the link must be
        // refused, each naming its own path.
        ASSERT_EQ(chmod(QFile::encodeName(real).constData(), 0444), 0);
        const QByteArray before = readAll(real);
        EXPECT_EQ(s.save(real, false), cannotWrite(real, "the file is read-only"));
        EXPECT_EQ(s.save(link, false), cannotWrite(link, "the file is read-only"));
        EXPECT_EQ(readAll(real), before);
        EXPECT_TRUE(leftovers(dir.filePath("real")).isEmpty());
    }
}

// A folder as target, a missing parent folder and a regular file used as a parent must each give
// their own reason; the last reason is the system's own text.
TEST(SafeWrite, ErrorsNameTheFileAndTheReason) {
    for (const Saver& s : kSavers) {
        SCOPED_TRACE(s.ext);
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder") + s.ext);
        ASSERT_TRUE(QDir().mkdir(folder));
        writeBytes(dir.filePath("file.txt"), "text");
        const QString inMissing = dir.filePath(QStringLiteral("nope/x") + s.ext);
        const QString underFile = dir.filePath(QStringLiteral("file.txt/x") + s.ext);
        struct Case { QString path, error; };
        for (const Case& c : {Case{folder, "it is a folder"},
                              Case{inMissing, QStringLiteral("the folder \"%1\" does not exist").arg(dir.filePath("nope"))},
                              Case{underFile, "Not a directory"}}) {
            SCOPED_TRACE(c.path.toStdString());
            EXPECT_EQ(s.save(c.path, false), cannotWrite(c.path, c.error));
        }
        // None of the failures may create anything: the folder stays empty, nope is not created
        // and no temporary files remain.
        EXPECT_TRUE(QDir(folder).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("nope")));
        EXPECT_TRUE(leftovers(dir).isEmpty());
    }
}

// A stream writer that never looks at what its writes returned still cannot leave a truncated
// file behind: the failed write is remembered and reported.
TEST(SafeWrite, StreamWriterThatIgnoresAFailedWriteIsStillReported) {
    QTemporaryDir dir;
    const QString target = dir.filePath("doc.pdf");
    writeBytes(target, "the old document");
    std::string error;
    {
        // Sixteen 16 KiB chunks make 256 KiB against a 64 KiB limit, so the writes fail partway
        // even though the writer never checks them.
        FileSizeLimit limit(64 * 1024);
        error = errorOf([&] {
            writeStreamSafely(target, [](QIODevice& out) {
                const QByteArray chunk(16 * 1024, 'x');
                for (int i = 0; i < 16; ++i) out.write(chunk); // results ignored on purpose
            });
        });
    }
    EXPECT_EQ(error, cannotWrite(target, kDiskFull));
    EXPECT_EQ(readAll(target), QByteArray("the old document"));
    EXPECT_TRUE(leftovers(dir).isEmpty());

    // With the limit lifted, a normal stream write replaces the old document.
    writeStreamSafely(target, [](QIODevice& out) { out.write("new"); });
    EXPECT_EQ(readAll(target), QByteArray("new"));
}
