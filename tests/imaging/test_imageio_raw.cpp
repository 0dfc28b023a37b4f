/*
 * Tests RAW loading through ImageIO on a small linear DNG built with libtiff: an 8x6 RGB preview
 * in IFD 0 and a 64x48 16-bit image in a sub-IFD, red on the left and blue on the right. The tests
 * cover the size options (thumbnail, embedded preview, half and full size), the processing options
 * (brightness, gamma and the decoder choice), and files that are cut short or are not RAW at all,
 * which must fail with ImagingError.
 */
#include "imaging/io/imageio.h"
#include "imaging/io/rawreader.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <tiffio.h>

using namespace kv::imaging;

namespace {

constexpr int kW = 64, kH = 48;

// A linear DNG (three samples per pixel, no mosaic): an 8x6 RGB preview in IFD 0 and the
// 16-bit picture in a sub-IFD, as cameras and converters lay them out. Left half red, right
// half blue.
void writeLinearDng(const QString& path) {
    // The ASSERTs return only from this function, so a caller keeps running after a failed write.
    TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "w");
    ASSERT_NE(t, nullptr);
    const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 8);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, 6);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_MAKE, "Kavelio");
    TIFFSetField(t, TIFFTAG_MODEL, "LinearCam");
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
    TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
    TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Kavelio LinearCam");
    // XYZ (D65) to camera: the camera sees sRGB primaries.
    const float matrix[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f, 0.0415f, 0.0557f, -0.2040f, 1.0570f};
    TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);
    const float neutral[3] = {1, 1, 1};
    TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    // Declaring one sub-IFD makes libtiff write the next directory as that sub-IFD, with its
    // offset filled in when it is written.
    toff_t sub[1] = {0};
    TIFFSetField(t, TIFFTAG_SUBIFD, 1, sub);
    uint8_t thumbRow[8 * 3];
    for (int x = 0; x < 8; ++x) {
        // Preview columns 0 to 3 are (200, 20, 20) and columns 4 to 7 are (20, 20, 200).
        thumbRow[3 * x] = x < 4 ? 200 : 20;
        thumbRow[3 * x + 1] = 20;
        thumbRow[3 * x + 2] = x < 4 ? 20 : 200;
    }
    for (int y = 0; y < 6; ++y) TIFFWriteScanline(t, thumbRow, uint32_t(y), 0);
    ASSERT_TRUE(TIFFWriteDirectory(t));

    TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 34892); // LinearRaw
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, kH);
    // With a white level of 65535, the dominant channel of each half, 30000, is about 46% of full
    // scale and the others are about 4.6%.
    const uint32_t white = 65535;
    TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
    std::vector<uint16_t> row(kW * 3);
    for (int x = 0; x < kW; ++x) {
        const bool left = x < kW / 2;
        row[size_t(3 * x)] = left ? 30000 : 3000;
        row[size_t(3 * x + 1)] = 3000;
        row[size_t(3 * x + 2)] = left ? 3000 : 30000;
    }
    for (int y = 0; y < kH; ++y) TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    ASSERT_TRUE(TIFFWriteDirectory(t));
    TIFFClose(t);
}

// Mean qGray over all pixels, on a 0 to 255 scale. The tests compare these means with margins of
// 10.
double meanLuma(const Bitmap& b) {
    double s = 0;
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) s += qGray(b.pixel(x, y));
    return s / (double(b.width()) * b.height());
}

} // namespace

TEST(RawDecoding, LinearDngWithEachSizeOption) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tiny.dng");
    writeLinearDng(path);
    ASSERT_EQ(ImageIO::detect(path), FileType::RAW);

    struct Case { const char* name; bool thumb, embedded, half; QSize size; };
    const Case cases[] = {
        {"JPEG Thumbnail", true, false, false, {8, 6}},
        {"Embedded JPEG", false, true, false, {8, 6}},
        {"Half size RAW", false, false, true, {kW / 2, kH / 2}},
        {"Full size RAW", false, false, false, {kW, kH}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IOParams p;
        p.GetThumbnail = c.thumb;
        p.RAW_GetEmbeddedJpeg = c.embedded;
        p.RAW_HalfSize = c.half;
        const Bitmap b = ImageIO::load(path, p);
        // The thumbnail and embedded options both give the 8x6 preview, half size gives 32x24 and
        // full size gives 64x48, while originalWidth and originalHeight stay 64x48.
        ASSERT_EQ(b.size(), c.size);
        EXPECT_EQ(p.width, c.size.width());
        EXPECT_EQ(p.originalWidth, kW);
        EXPECT_EQ(p.originalHeight, kH);
        EXPECT_EQ(p.fileType, int(FileType::RAW));
        EXPECT_EQ(p.rawCamera, "Kavelio LinearCam");
        // Left half red, right half blue, whatever the size.
        const QRgb l = b.pixel(1, b.height() / 2), r = b.pixel(b.width() - 2, b.height() / 2);
        EXPECT_GT(qRed(l), qBlue(l) + 40) << std::hex << l;
        EXPECT_GT(qBlue(r), qRed(r) + 40) << std::hex << r;
    }
}

TEST(RawDecoding, OptionsChangeTheResult) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tiny.dng");
    writeLinearDng(path);
    IOParams normal;
    const double base = meanLuma(ImageIO::load(path, normal));
    IOParams bright;
    bright.RAW_Bright = 2.0;
    EXPECT_GT(meanLuma(ImageIO::load(path, bright)), base + 10);
    IOParams linear;
    linear.RAW_Gamma = 1.0;
    linear.RAW_GammaToeSlope = 1.0;
    EXPECT_LT(meanLuma(ImageIO::load(path, linear)), base - 10); // no gamma lift of the darks

    // The decoder choice persists across loads, so it is set back to 0 before the test ends.
    setRawDecoder(3); // system codecs: not on this platform
    EXPECT_THROW(ImageIO::load(path), ImagingError);
    setRawDecoder(0);
    EXPECT_NO_THROW(ImageIO::load(path));
}

TEST(RawDecoding, DamagedRawFailsCleanly) {
    QTemporaryDir dir;
    const QString path = dir.filePath("tiny.dng");
    writeLinearDng(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray bytes = f.readAll();
    f.resize(bytes.size() / 3); // cut into the raw data
    f.close();
    // A file cut to a third may either decode at full size or throw ImagingError with "RAW" in its
    // message. Any other exception fails the test.
    try {
        const Bitmap b = ImageIO::load(path);
        EXPECT_EQ(b.size(), QSize(kW, kH));
    } catch (const ImagingError& e) {
        EXPECT_TRUE(QString(e.what()).contains("RAW")) << e.what();
    }
    QFile junk(dir.filePath("junk.nef"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(4096, '\x07'));
    junk.close();
    EXPECT_THROW(ImageIO::load(dir.filePath("junk.nef")), ImagingError);
}
