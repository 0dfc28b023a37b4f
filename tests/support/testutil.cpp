/*
 * Shared test helpers: fixture and source directories, small photos and camera-like JPEGs written
 * to disk, solid, noisy and turned-layer images, and bitmap comparison by worst or mean channel
 * difference. Both comparisons read pixels through Bitmap::pixel, so they compare what each format
 * yields as QRgb. writeJpegWithExifResolution saves through ImageIO, cuts the leading APP0 segment
 * out of the file bytes and only then adds EXIF with writeMetadata, so the EXIF goes into a file
 * without JFIF.
 */
#include "testutil.h"

#include "imaging/image.h"
#include "imaging/io/imageio.h"
#include "imaging/io/metadata.h"

#include <QCoreApplication>
#include <cstdlib>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>

namespace kv::test {

// Both paths come from KV_TEST_FIXTURES_DIR and KV_SOURCE_DIR, which the build has to define.
QString testFixturesDir() { return QStringLiteral(KV_TEST_FIXTURES_DIR); }
QString sourceDir() { return QStringLiteral(KV_SOURCE_DIR); }

bool writeSmallPhoto(const QString& path) {
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgb(x * 4, y * 5, 128));
    return img.save(path, "JPG");
}

::testing::AssertionResult imagesClose(const imaging::Bitmap& actual, const imaging::Bitmap& expected,
                                       int tolerance, const QString& name) {
    // Sizes are checked first because the loop below reads expected at every coordinate of actual.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << name.toStdString() << ": size " << actual.width() << "x"
                                             << actual.height() << " != " << expected.width() << "x"
                                             << expected.height();
    int worst = 0;
    QPoint where;
    for (int y = 0; y < actual.height(); ++y)
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(e)), std::abs(qGreen(a) - qGreen(e)),
                                    std::abs(qBlue(a) - qBlue(e)), std::abs(qAlpha(a) - qAlpha(e))});
            // Strictly greater, so ties keep the first worst pixel in row order; e.g.
            // (10,20,30,255) against (12,17,30,255) counts 3.
            if (d > worst) { worst = d; where = {x, y}; }
        }
    if (worst <= tolerance) return ::testing::AssertionSuccess();
    // Files go beside the test binary as failed-<name>-actual.png and -expected.png, so checks
    // sharing a name overwrite each other's images.
    const QString base = QDir(QCoreApplication::applicationDirPath()).filePath("failed-" + name);
    actual.toQImage().save(base + "-actual.png");
    expected.toQImage().save(base + "-expected.png");
    return ::testing::AssertionFailure()
           << name.toStdString() << ": difference " << worst << " at (" << where.x() << "," << where.y()
           << ") actual " << std::hex << actual.pixel(where.x(), where.y()) << " expected "
           << expected.pixel(where.x(), where.y()) << std::dec << "; images written to "
           << base.toStdString() << "-{actual,expected}.png";
}

void writeJpegWithExifResolution(const QString& path, const imaging::Bitmap& b, double xres, double yres, int unit) {
    imaging::IOParams p;
    p.dpiX = p.dpiY = 0; // no density in the JFIF header, which then goes entirely
    imaging::ImageIO::save(b, path, p);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    f.close();
    ASSERT_TRUE(bytes.startsWith("\xFF\xD8\xFF\xE0")) << "expected a JFIF segment first";
    // The APP0 length field counts itself but not the FFE0 marker; e.g. length 16 gives app0 = 20,
    // and remove(2, 18) drops marker and segment, leaving SOI followed by the next segment.
    const int app0 = 2 + 2 + ((uchar(bytes[4]) << 8) | uchar(bytes[5]));
    bytes.remove(2, app0 - 2);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    imaging::ExifData exif;
    exif.present = true;
    exif.setValue(imaging::ExifField::Make, QStringLiteral("Camera"));
    exif.setValue(imaging::ExifField::XResolution, xres);
    exif.setValue(imaging::ExifField::YResolution, yres);
    exif.resolutionUnit = unit;
    ASSERT_TRUE(imaging::writeMetadata(path, exif, {}));
}

imaging::Bitmap noise(int w, int h, unsigned seed, bool withAlpha) {
    QRandomGenerator rng(seed);
    imaging::Bitmap b(w, h, imaging::PixelFormat::ie24RGB, imaging::Init::Uninitialized);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < 3 * w; ++x) b.scanline(y)[x] = uint8_t(rng.bounded(256));
    if (withAlpha) {
        imaging::Bitmap a(w, h, imaging::PixelFormat::ie8g, imaging::Init::Uninitialized);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) a.scanline(y)[x] = uint8_t(x % 7 == 0 ? 0 : x % 5 == 0 ? 255 : rng.bounded(256));
        b.setAlpha(a);
        b.updateAlphaFull();
    }
    return b;
}

imaging::Bitmap solid(int w, int h, QRgb c, imaging::PixelFormat f) {
    imaging::Bitmap b(w, h, f);
    b.fill(c);
    return b;
}

double meanDifference(const imaging::Bitmap& a, const imaging::Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    // Alpha is left out, unlike imagesClose, and b is read at a's coordinates; e.g. 2 x 1 pictures
    // differing by 30 in one red value give 30 / 6 = 5.
    return sum / (3.0 * a.width() * a.height());
}

imaging::ImageLayer& addTurnedLayer(imaging::Image& img, QRgb c, int* index) {
    *index = img.layers.addImageLayer(20, 10);
    auto* layer = img.layers.layerAs<imaging::ImageLayer>(*index);
    layer->bitmap.fill(c);
    layer->posX = 20;
    layer->posY = 25;
    layer->rotate = 90;
    return *layer;
}

} // namespace kv::test
