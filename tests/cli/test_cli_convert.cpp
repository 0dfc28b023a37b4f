// `kavelio-cli convert` through the image I/O layer: every export format, frames, orientation.
#include "imaging/io/imageio.h"
#include "clirunner.h"
#include "filesizelimit.h"
#include "testutil.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

// Runs the tool at KV_CLI_PATH and returns its exit code. It returns -1 when the run passes 60
// seconds and is killed, and -2 when it ends abnormally, such as by a crash. Its stderr goes
// straight to the test's own stderr, so a failing run shows the tool's messages.
int runCli(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(KV_CLI_PATH, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        // Waits again after the kill so the child has really ended before the QProcess object is
        // destroyed.
        p.waitForFinished();
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
}

} // namespace

// Each export format is picked only by the extension of the output path. Every result except PDF
// must read back at the 30 by 20 size of the input.
TEST(CliConvert, WritesEveryExportFormat) {
    QTemporaryDir dir;
    const Bitmap img = kv::test::solid(30, 20, qRgb(40, 120, 200));
    ImageIO::save(img, dir.filePath("in.png"), IOParams());
    for (const ExportFormat& f : exportFormats()) {
        SCOPED_TRACE(f.item.toStdString());
        const QString out = dir.filePath("out" + f.extension);
        // An assertion inside the loop ends the whole test at the first format that fails, and
        // SCOPED_TRACE names that format in the report.
        ASSERT_EQ(runCli({"convert", dir.filePath("in.png"), out}), 0);
        if (f.type == FileType::PDF) continue; // no PDF reader here; the writer has its own test
        EXPECT_EQ(ImageIO::load(out).size(), img.size());
    }
}

// The TIFF has two 8 by 8 pages, red at index 0 and blue at index 1. Without --frame the first
// page is used. A frame past the last page is a failure (exit 1), while a frame that is not a
// number is a usage error (exit 2).
TEST(CliConvert, FrameOptionPicksThePage) {
    QTemporaryDir dir;
    const std::vector<Bitmap> pages = {kv::test::solid(8, 8, qRgb(255, 0, 0)), kv::test::solid(8, 8, qRgb(0, 0, 255))};
    ImageIO::saveFrames(pages, dir.filePath("pages.tif"), IOParams());
    ASSERT_EQ(runCli({"convert", dir.filePath("pages.tif"), dir.filePath("p1.png"), "--frame", "1"}), 0);
    EXPECT_EQ(ImageIO::load(dir.filePath("p1.png")).pixel(3, 3), qRgb(0, 0, 255));
    ASSERT_EQ(runCli({"convert", dir.filePath("pages.tif"), dir.filePath("p0.png")}), 0);
    EXPECT_EQ(ImageIO::load(dir.filePath("p0.png")).pixel(3, 3), qRgb(255, 0, 0));
    EXPECT_EQ(runCli({"convert", dir.filePath("pages.tif"), dir.filePath("p9.png"), "--frame", "9"}), 1);
    EXPECT_EQ(runCli({"convert", dir.filePath("pages.tif"), dir.filePath("px.png"), "--frame", "x"}), 2);
}

// The stored picture is 20 wide and 32 high with a black left column. Orientation 6 turns it a
// quarter clockwise for display, so that column becomes the top row of a 32 by 20 picture. That is
// why the output must measure 32 by 20, be dark at (16, 0) and light at (16, 19).
TEST(CliConvert, PicturesComeOutUprightWithOrientationOne) {
    QTemporaryDir dir;
    // Stored turned a quarter (orientation 6: the 0th row is the right side).
    Bitmap stored(20, 32, PixelFormat::ie24RGB);
    stored.fill(qRgb(250, 250, 250));
    for (int y = 0; y < 32; ++y) stored.setPixel(0, y, qRgb(0, 0, 0)); // the upright picture's top row
    IOParams p;
    p.exif.present = true;
    p.exif.setValue(ExifField::Orientation, 6);
    p.exif.setValue(ExifField::Make, QString("Kavelio"));
    // A high quality keeps the black edge and the light field apart after JPEG compression, so the
    // grey thresholds of 60 and 200 below still hold.
    p.write.JPEG_Quality = 98;
    ImageIO::save(stored, dir.filePath("turned.jpg"), p);
    // Both outputs must have their pixels turned. Only the JPEG output carries EXIF back, and
    // there the orientation must read 1, so a viewer does not turn the picture a second time.
    for (const char* ext : {".png", ".jpg"}) {
        SCOPED_TRACE(ext);
        const QString out = dir.filePath(QString("upright") + ext);
        ASSERT_EQ(runCli({"convert", dir.filePath("turned.jpg"), out}), 0);
        IOParams q;
        // Loading with q fills q.exif from the output file, which the JPEG case checks below.
        const Bitmap b = ImageIO::load(out, q);
        EXPECT_EQ(b.size(), QSize(32, 20));
        EXPECT_LT(qGray(b.pixel(16, 0)), 60);
        EXPECT_GT(qGray(b.pixel(16, 19)), 200);
        if (QByteArray(ext) == ".jpg") {
            EXPECT_EQ(exifOrientation(q.exif), 1);
            EXPECT_EQ(q.exif.value(ExifField::Make).toString(), "Kavelio"); // the rest is kept
        }
    }
}

// A failed write is an error exit with the reason, naming the file; the previous file stays.
TEST(CliConvert, FailedWritesExitWithThePlainReason) {
    QTemporaryDir dir;
    // A 500 by 500 picture of pseudo-random opaque colours. Noise hardly compresses, so both the
    // PDF and the project output come out far larger than the size limit set below, and their
    // writes must fail part way.
    Bitmap big(500, 500, PixelFormat::ie24RGB);
    uint32_t s = 3;
    for (int y = 0; y < 500; ++y)
        for (int x = 0; x < 500; ++x) {
            // A linear congruential step on a 32-bit seed that wraps on overflow. The three
            // highest bytes of the seed give red, green and blue.
            s = s * 1664525u + 1013904223u;
            big.setPixel(x, y, qRgb(s >> 24, (s >> 16) & 255, (s >> 8) & 255)); // opaque
        }
    ImageIO::save(big, dir.filePath("in.png"), IOParams());
    // Each target path is first filled with these bytes, and after the failed conversion it must
    // still hold exactly them.
    const QByteArray old = "the previous file";
    struct Case { const char* name; QString reason; };
    for (const Case& c : {Case{"out.pdf", "there is not enough space on the disk"},
                          Case{"out.kvlo", "there is not enough space on the disk"},
                          Case{"readonly.png", "the file is read-only"}}) {
        SCOPED_TRACE(c.name);
        const QString out = dir.filePath(c.name);
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        kv::test::CliResult r;
        // The read-only case removes write permission instead of limiting the file size, and the
        // reason text picks which branch runs.
        if (c.reason.startsWith("the file")) {
            // Only the owner may read, so the child's attempt to open the file for writing fails.
            ASSERT_TRUE(f.setPermissions(QFileDevice::ReadOwner));
            r = kv::test::runCli({"convert", dir.filePath("in.png"), out});
        } else {
            // The limit is 8 * 1024 = 8192 bytes, well below what the noisy image needs in either
            // format.
            kv::test::FileSizeLimit limit(8 * 1024); // the child inherits it
            r = kv::test::runCli({"convert", dir.filePath("in.png"), out});
        }
        // Exit code 1 marks a failed run, as opposed to the 2 the tool gives for bad arguments.
        EXPECT_EQ(r.exitCode, 1);
        // The last line: Qt may warn about its environment before.
        EXPECT_EQ(QString::fromUtf8(r.err).trimmed().split('\n').last().toStdString(),
                  QStringLiteral("kavelio-cli: Cannot write \"%1\": %2").arg(out, c.reason).toStdString());
        // Reading the file back proves the failed write did not touch the earlier bytes.
        QFile back(out);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), old);
    }
}
