/*
 * Checks loadThumbnail, which returns a picture no larger than the requested side and can fill a
 * ThumbnailDetails with the route it took and the upright size of the whole image. The tests write
 * files to disk with writeJpegFile, writeMetadata, withExifThumbnail or QImage::save. They then
 * read back the reported source and sample quadrant colours to see which picture came back and how
 * it was turned. meanDifference compares two routes without needing matching pixels. The last test
 * runs the same requests on a thread pool and checks the results against single-threaded ones.
 */
#include "imaging/image.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/metadata.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/thumbnail.h"
#include "exifthumbnail.h"
#include "quadrants.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::quadrantColour;
using kv::test::quadrantColours;
using kv::test::quadrants;

namespace {

// Ends with a slash so callers can append a bare file name.
QString cameras() { return kv::test::testFixturesDir() + "/photos/cameras/"; }

// Mean absolute difference of two pictures brought to 32x24.
double meanDifference(const QImage& a, const QImage& b) {
    // Both pictures are squeezed to the same 32x24 grid, ignoring proportions, and made RGB32 so
    // pixel() gives opaque values that can be compared whatever the source format was.
    const QImage x = a.scaled(32, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(32, 24, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 32; ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // The sum covers 32*24*3 = 2304 channel samples, so the result is the average channel
    // difference on the 0..255 scale; the limit of 12 used below is under 5% per channel.
    return sum / (32 * 24 * 3);
}

} // namespace

// From a 640x480 photo with a 160x120 camera thumbnail, a request for 100 can be met by scaling
// the thumbnail down to 100x75. A request for 400 is larger than the thumbnail, so the JPEG itself
// is decoded at reduced size to 400x300.
TEST(Thumbnail, CameraThumbnailServesSmallSizesAndDecodingLargerOnes) {
    const QString file = cameras() + "DSCN0010.jpg"; // 640x480 with a 160x120 camera thumbnail
    ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    ThumbnailDetails small, large;
    const QImage a = loadThumbnail(file, 100, &small);
    const QImage b = loadThumbnail(file, 400, &large);
    EXPECT_EQ(small.source, ThumbnailSource::ExifThumbnail);
    EXPECT_EQ(a.size(), QSize(100, 75));
    EXPECT_EQ(large.source, ThumbnailSource::ReducedJpeg);
    EXPECT_EQ(b.size(), QSize(400, 300));
    // imageSize describes the full photo on both routes, not the thumbnail that was scaled.
    EXPECT_EQ(small.imageSize, QSize(640, 480));
    EXPECT_EQ(large.imageSize, QSize(640, 480));
    // Both paths show the same picture.
    EXPECT_LT(meanDifference(a, b), 12.0);
    // Never enlarged.
    EXPECT_EQ(loadThumbnail(file, 2000).size(), QSize(640, 480));
}

// Encodes at quality 90 through a temporary file and returns its bytes; the QTemporaryDir removes
// the file when it goes out of scope, and a file that cannot be opened gives an empty array.
QByteArray encoded(const Bitmap& b) {
    QTemporaryDir dir;
    const QString path = dir.filePath("x.jpg");
    writeJpegFile(b, path, {.quality = 90});
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(Thumbnail, CameraThumbnailIsUsedOnlyWhenLargeEnoughAndOfTheSameProportions) {
    QTemporaryDir dir;
    const QByteArray picture = encoded(quadrants(600, 400));
    // The picture is 600x400, which is 3:2. The 150x100 thumbnail has the same proportions and
    // serves any side up to 150. At 151 it would need enlarging. The 160x120 thumbnail is 4:3 and
    // is never used.
    const struct { QSize thumb; int side; ThumbnailSource expected; } cases[] = {
        {{150, 100}, 150, ThumbnailSource::ExifThumbnail},
        {{150, 100}, 120, ThumbnailSource::ExifThumbnail},
        {{150, 100}, 151, ThumbnailSource::ReducedJpeg}, // too small: never enlarged
        {{160, 120}, 100, ThumbnailSource::ReducedJpeg}, // 4:3 thumbnail of a 3:2 picture: bars
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.side);
        // Each case reuses the same path; opening WriteOnly truncates the previous case's file.
        const QString path = dir.filePath("camera.jpg");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The thumbnail's own colours differ, so the test sees which one was taken.
        Bitmap thumb(c.thumb.width(), c.thumb.height(), PixelFormat::ie24RGB);
        thumb.fill(qRgb(255, 255, 0));
        // The expected imageSize of 400x600 is the stored 600x400 swapped, so the 6 passed here
        // makes the reader turn the picture a quarter turn.
        f.write(kv::test::withExifThumbnail(picture, encoded(thumb), 6));
        f.close();
        ThumbnailDetails d;
        const QImage img = loadThumbnail(path, c.side, &d);
        EXPECT_EQ(d.source, c.expected);
        EXPECT_EQ(d.imageSize, QSize(400, 600));
        ASSERT_FALSE(img.isNull());
        EXPECT_EQ(img.height(), c.side); // turned upright in both cases
        // The quarter point lies well inside the top-left quadrant, which is never yellow in the
        // quadrant picture, so yellow there can only come from the camera thumbnail.
        const QRgb px = img.pixel(img.width() / 4, img.height() / 4);
        const bool yellow = qRed(px) > 128 && qGreen(px) > 128 && qBlue(px) < 128;
        EXPECT_EQ(yellow, c.expected == ThumbnailSource::ExifThumbnail);
    }
}

TEST(Thumbnail, EveryOrientationComesOutUpright) {
    QTemporaryDir dir;
    const Bitmap stored = quadrants(240, 160);
    // Stored quadrants: R G / B W. Expected upright quadrants (TL, TR, BL, BR) per orientation.
    const struct { int orientation; const char* expected; } cases[] = {
        {1, "RGBW"}, {2, "GRWB"}, {3, "WBGR"}, {4, "BWRG"},
        {5, "RBGW"}, {6, "BRWG"}, {7, "WGBR"}, {8, "GWRB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString path = dir.filePath(QString("o%1.jpg").arg(c.orientation));
        writeJpegFile(stored, path, {.quality = 95});
        ExifData exif;
        exif.present = true;
        ASSERT_TRUE(writeMetadata(path, exif, IptcData(), c.orientation));
        // Both sides are below 240, so neither request returns the picture at full size.
        for (int side : {40, 200}) { // reduced decode at 1/8 and at 7/8
            ThumbnailDetails d;
            const QImage img = loadThumbnail(path, side, &d);
            ASSERT_FALSE(img.isNull());
            EXPECT_EQ(d.source, ThumbnailSource::ReducedJpeg);
            // Orientations 5 to 8 swap width and height, so the upright picture is 160x240.
            const bool portrait = c.orientation >= 5;
            EXPECT_EQ(d.imageSize, portrait ? QSize(160, 240) : QSize(240, 160));
            EXPECT_EQ(std::max(img.width(), img.height()), side);
            EXPECT_EQ(img.width() > img.height(), !portrait);
            // quadrantColours gives the letters of the top-left, top-right, bottom-left and
            // bottom-right quadrants, in the same order as the table.
            EXPECT_EQ(quadrantColours(img), c.expected);
        }
    }
}

TEST(Thumbnail, BadFilesGiveANullImageAndNeverThrow) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.jpg");
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write(QByteArray("\xFF\xD8\xFF\xE1\x00\x10" "Exif\0\0II*\0\xFF\xFF\xFF\x7F", 22));
    g.write(QByteArray(5000, '\x5A'));
    g.close();
    const QString empty = dir.filePath("empty.png");
    // Opening the file for writing and closing it at once leaves a zero-length file.
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = dir.filePath("notes.tif");
    QFile t(text);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("II*\0 not really a tiff");
    t.close();
    for (const QString& path : {garbage, empty, text, dir.filePath("missing.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        ThumbnailDetails d;
        // Setting a non-None source first shows that a failed load writes None itself rather than
        // leaving the field untouched.
        d.source = ThumbnailSource::FullDecode;
        EXPECT_TRUE(loadThumbnail(path, 128, &d).isNull());
        EXPECT_EQ(d.source, ThumbnailSource::None);
    }
}

TEST(Thumbnail, DamagedCameraFilesStillGiveWhatCanBeRead) {
    QTemporaryDir dir;
    // A photo cut off half-way: the rows read come back, the rest is filled.
    const QString source = cameras() + "DSCN0010.jpg";
    ASSERT_TRUE(QFile::exists(source)) << source.toStdString();
    QFile in(source);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray all = in.readAll();
    const QString cut = dir.filePath("cut.jpg");
    QFile out(cut);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Keeps the first half of the bytes, so the JPEG stops in the middle of its scan data.
    out.write(all.left(all.size() / 2));
    out.close();
    for (const QString& path : {cut, cameras() + "corrupted.jpg", cameras() + "image00971.jpg"}) {
        SCOPED_TRACE(path.toStdString());
        const QImage img = loadThumbnail(path, 300);
        EXPECT_FALSE(img.isNull());
        EXPECT_LE(std::max(img.width(), img.height()), 300);
    }
}

TEST(Thumbnail, OtherFormatsAndProjectFiles) {
    QTemporaryDir dir;
    const QString png = dir.filePath("a.png");
    ASSERT_TRUE(quadrants(300, 100).toQImage().save(png));
    ThumbnailDetails d;
    QImage img = loadThumbnail(png, 150, &d);
    EXPECT_EQ(d.source, ThumbnailSource::ScaledReader);
    EXPECT_EQ(img.size(), QSize(150, 50));
    EXPECT_EQ(quadrantColour(img, true, true), 'W');

    // No scaling reader for this one: the full decoder.
    ASSERT_TRUE(quadrants(90, 60).toQImage().convertToFormat(QImage::Format_RGB888).save(dir.filePath("a.ppm")));
    // The 90x60 picture is halved to 45x30, keeping its 3:2 proportions.
    img = loadThumbnail(dir.filePath("a.ppm"), 45, &d);
    EXPECT_EQ(d.source, ThumbnailSource::FullDecode);
    EXPECT_EQ(img.size(), QSize(45, 30));
    EXPECT_EQ(quadrantColour(img, false, true), 'B');

    Image project(400, 300);
    project.layers.background()->bitmap.fill(qRgb(0, 0, 255));
    const QString kvlo = dir.filePath("p.kvlo");
    // The project stream position is set to 0 before the write and again before the read.
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProjectVersion(project, kvlo));
    setProjectStreamPosition(0);
    img = loadThumbnail(kvlo, 100, &d);
    EXPECT_EQ(d.source, ThumbnailSource::ProjectPreview);
    ASSERT_FALSE(img.isNull());
    EXPECT_LE(std::max(img.width(), img.height()), 100);
    // The background layer was filled blue, so the preview's top-left area is blue.
    EXPECT_EQ(quadrantColour(img, false, false), 'B');
}

TEST(Thumbnail, ManyThreadsAtOnceGiveWhatOneThreadGives) {
    QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"DSCN0010.jpg", "Canon_40D.jpg", "corrupted.jpg", "image00971.jpg"})
        files << cameras() + name;
    for (const QString& f : files) ASSERT_TRUE(QFile::exists(f)) << f.toStdString();
    for (int i = 0; i < 4; ++i) {
        const QString png = dir.filePath(QString("g%1.png").arg(i));
        ASSERT_TRUE(quadrants(200 + 40 * i, 120).toQImage().save(png));
        const QString ppm = dir.filePath(QString("g%1.ppm").arg(i));
        ASSERT_TRUE(quadrants(90, 60 + 20 * i).toQImage().convertToFormat(QImage::Format_RGB888).save(ppm));
        files << png << ppm;
    }
    std::vector<QImage> alone;
    for (const QString& f : files) alone.push_back(loadThumbnail(f, 64));
    QThreadPool pool;
    pool.setMaxThreadCount(8);
    // Every file is requested six times, 72 jobs in all on up to 8 threads; each job writes only
    // its own slot k, so the vector needs no lock.
    std::vector<QImage> together(size_t(files.size()) * 6);
    for (size_t k = 0; k < together.size(); ++k)
        pool.start([&, k] { together[k] = loadThumbnail(files[int(k % size_t(files.size()))], 64); });
    // All jobs must finish before the slots are read.
    pool.waitForDone();
    for (size_t k = 0; k < together.size(); ++k) {
        SCOPED_TRACE(files[int(k % size_t(files.size()))].toStdString());
        // QImage equality compares the pixels, so each threaded result must match the
        // single-threaded result for the same file exactly.
        EXPECT_EQ(together[k], alone[k % size_t(files.size())]);
    }
}
