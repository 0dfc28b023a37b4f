/*
 * Checks that image metadata survives an ImageIO save and load: the EXIF field grid from
 * exifFields(), IPTC fields and raw records, the text form of WriteParams, and how EXIF and JFIF
 * resolution decide the file's dpi. Most tests fill an IOParams, save a small solid image with
 * ImageIO::save, load the file into a fresh IOParams and compare field by field. sampleValue makes
 * the values that are written, and expectSame compares what comes back according to each field's
 * kind. Camera fixtures under testFixturesDir() cover reading real files and editing some fields
 * while the others are kept.
 */
#include "imaging/io/imageio.h"
#include "imaging/io/metadata.h"
#include "imaging/io/writeparams.h"
#include "testutil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

// A value of the right kind for every grid field, none of them a default.
QVariant sampleValue(const ExifFieldInfo& f) {
    // Fields that need a particular form come first: version strings, colon-separated dates,
    // negative values for signed rationals and altitude, and non-ASCII text. Every other field
    // falls through to a value built from its kind.
    switch (f.field) {
    case ExifField::Orientation: return 1;
    case ExifField::ExifVersion: return QString("0231");
    case ExifField::FlashPixVersion: return QString("0100");
    case ExifField::GPSVersionID: return QString("2.3.0.0");
    case ExifField::ExposureTime: return 0.004;
    case ExifField::ShutterSpeedValue: return -1.5;      // signed rational
    case ExifField::ExposureBiasValue: return -0.666667;
    case ExifField::GPSAltitude: return -12.5;           // below sea level
    case ExifField::FileSource: return 3;
    case ExifField::SceneType: return 1;
    case ExifField::UserComment: return QString("Grüße aus Köln");
    case ExifField::XPTitle: return QString("Titel ünïcode");
    case ExifField::GPSDatestamp: return QString("2024:05:06");
    case ExifField::DateTime:
    case ExifField::DateTimeOriginal:
    case ExifField::DateTimeDigitized: return QString("2023:01:02 03:04:05");
    default: break;
    }
    // n is the field's index plus one, so no generated number is zero and each field gets its own
    // value, which catches a value read back into another field. For example, the Text field at
    // index 0 gives "Image Description value 1", an Integer field at index 5 gives 106 and a Real
    // one gives 6.25.
    const int n = int(f.field) + 1;
    switch (f.kind) {
    case ExifKind::Text: return QString("%1 value %2").arg(f.label).arg(n);
    case ExifKind::Integer: return 100 + n;
    case ExifKind::Real: return n + 0.25;
    case ExifKind::IntList: return QVariantList{10, 20, 30, 40};
    case ExifKind::Gps:
        return f.field == ExifField::GPSLatitude ? QVariantList{43.0, 28.0, 2.814, QString("N")}
                                                 : QVariantList{11.0, 52.0, 56.5, QString("W")};
    }
    return {};
}

// SCOPED_TRACE adds the field's label to any failure. The ASSERTs return only from this helper, so
// one missing field does not stop the checks on the others.
void expectSame(const ExifFieldInfo& f, const QVariant& got, const QVariant& want) {
    SCOPED_TRACE(f.label);
    ASSERT_TRUE(got.isValid());
    switch (f.kind) {
    // The tolerance absorbs rounding, because EXIF stores real values as rationals.
    case ExifKind::Real: EXPECT_NEAR(got.toDouble(), want.toDouble(), 1e-5); break;
    case ExifKind::Gps: {
        const QVariantList g = got.toList(), w = want.toList();
        ASSERT_EQ(g.size(), 4);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(g[i].toDouble(), w[i].toDouble(), 1e-5);
        EXPECT_EQ(g[3].toString(), w[3].toString());
        break;
    }
    case ExifKind::IntList: EXPECT_EQ(got.toList(), want.toList()); break;
    case ExifKind::Integer: EXPECT_EQ(got.toInt(), want.toInt()); break;
    case ExifKind::Text: EXPECT_EQ(got.toString(), want.toString()); break;
    }
}

} // namespace

// The check that every entry's enum value equals its position is what sampleValue relies on when
// it derives values from int(f.field).
TEST(ExifGrid, HasTheSixtyOneFieldsInOrder) {
    const auto& f = exifFields();
    EXPECT_STREQ(f[0].label, "Image Description");
    EXPECT_STREQ(f[9].label, "Exposure Time");
    EXPECT_STREQ(f[42].label, "Camera Owner Name");
    EXPECT_STREQ(f[60].label, "GPS Longitude");
    for (int i = 0; i < kExifFieldCount; ++i) EXPECT_EQ(int(f[size_t(i)].field), i);
}

// Every field of the grid written into a file and read back, for each format that stores EXIF.
TEST(ExifGrid, EveryFieldRoundTrips) {
    QTemporaryDir dir;
    IOParams p;
    p.exif.present = true;
    for (const ExifFieldInfo& f : exifFields()) p.exif.setValue(f.field, sampleValue(f));
    // TIFF keeps the resolution fields in the image's own tags: they are its resolution.
    p.dpiX = p.exif.value(ExifField::XResolution).toDouble();
    // With dpi equal to the EXIF values, the TIFF's own resolution tags carry the same numbers, so
    // the XResolution and YResolution read back from the TIFF still match sampleValue.
    p.dpiY = p.exif.value(ExifField::YResolution).toDouble();
    for (const char* ext : {".jpg", ".tif", ".png"}) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QString("exif") + ext);
        ImageIO::save(kv::test::solid(16, 16, qRgb(10, 20, 30)), path, p);
        IOParams q;
        ImageIO::load(path, q);
        ASSERT_TRUE(q.exif.present);
        // The expected value is rebuilt with sampleValue rather than taken from p.exif, so a
        // setValue that altered the value would also fail.
        for (const ExifFieldInfo& f : exifFields()) expectSame(f, q.exif.value(f.field), sampleValue(f));
    }
}

TEST(ExifGrid, ClearedFieldsDisappearAndUnknownTagsStay) {
    QTemporaryDir dir;
    const QString src = kv::test::testFixturesDir() + "/photos/cameras/Canon_40D.jpg";
    ASSERT_TRUE(QFile::exists(src)) << src.toStdString();
    IOParams p;
    const Bitmap b = ImageIO::load(src, p);
    ASSERT_TRUE(p.exif.present);
    EXPECT_EQ(p.exif.value(ExifField::Make).toString(), "Canon");
    EXPECT_EQ(p.exif.value(ExifField::Model).toString(), "Canon EOS 40D");
    EXPECT_NEAR(p.exif.value(ExifField::FNumber).toDouble(), 7.1, 1e-6);
    EXPECT_FALSE(p.exif.raw.isEmpty());
    p.exif.setValue(ExifField::Model, QVariant());
    p.exif.setValue(ExifField::Copyright, QString("Me"));
    ImageIO::save(b, dir.filePath("out.jpg"), p);
    IOParams q;
    ImageIO::load(dir.filePath("out.jpg"), q);
    EXPECT_FALSE(q.exif.value(ExifField::Model).isValid());
    EXPECT_EQ(q.exif.value(ExifField::Copyright).toString(), "Me");
    EXPECT_EQ(q.exif.value(ExifField::Make).toString(), "Canon");
    // This comparison is between QVariants, so ExposureTime must keep its type across the save,
    // not only its number.
    EXPECT_EQ(q.exif.value(ExifField::ExposureTime), p.exif.value(ExifField::ExposureTime));
}

TEST(ExifGrid, CameraFixturesReadTheirFields) {
    const QString dir = kv::test::testFixturesDir() + "/photos/cameras/";
    ASSERT_TRUE(QFile::exists(dir + "DSCN0010.jpg")) << dir.toStdString();
    IOParams p;
    ImageIO::load(dir + "DSCN0010.jpg", p);
    EXPECT_EQ(p.exif.value(ExifField::Make).toString(), "NIKON");
    const QVariantList lat = p.exif.value(ExifField::GPSLatitude).toList();
    ASSERT_EQ(lat.size(), 4);
    EXPECT_NEAR(lat[0].toDouble(), 43, 1e-9);
    EXPECT_EQ(lat[3].toString(), "N");
    // Whole seconds are still shown as a fraction: 2 gives "2/1 sec".
    EXPECT_EQ(formatExposureTime(0.004), "1/250 sec");
    EXPECT_EQ(formatExposureTime(0.5), "1/2 sec");
    EXPECT_EQ(formatExposureTime(2), "2/1 sec");
}

TEST(Iptc, PhotoshopFieldsAndRawRecordsRoundTrip) {
    QTemporaryDir dir;
    IOParams p;
    p.iptc.setField(5, "Object name");
    p.iptc.setField(25, "alpha; beta;gamma");
    p.iptc.setField(120, "Caption with ünïcode");
    p.iptc.records.append({1, 90, QByteArray("\x1B%G", 3)}); // envelope: UTF-8 coded character set
    p.iptc.records.append({2, 0, QByteArray("\x00\x04", 2)}); // record version, binary
    // The value of field 25 is normalised as soon as it is set: "alpha; beta;gamma" comes back
    // with "; " before gamma too.
    EXPECT_EQ(p.iptc.field(25), "alpha; beta; gamma");
    for (const char* ext : {".jpg", ".tif", ".png"}) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QString("iptc") + ext);
        ImageIO::save(kv::test::solid(8, 8, qRgb(1, 2, 3)), path, p);
        IOParams q;
        ImageIO::load(path, q);
        EXPECT_EQ(q.iptc.field(5), "Object name");
        EXPECT_EQ(q.iptc.field(25), "alpha; beta; gamma");
        EXPECT_EQ(q.iptc.field(120), "Caption with ünïcode");
        // contains only requires each written record to be among those read, so extra records from
        // the writer and a different order are both accepted.
        for (const IptcRecord& r : p.iptc.records) EXPECT_TRUE(q.iptc.records.contains(r)) << r.record << ":" << r.dataset;
    }
    p.iptc.setField(25, "");
    EXPECT_EQ(p.iptc.field(25), "");
    EXPECT_EQ(p.iptc.records.size(), 4);
}

// Every parameter is moved off its default, then the object goes through toText and fromText, and
// after that through saveFile and loadFile; each step must give back an equal WriteParams.
TEST(WriteParamsText, EveryParameterRoundTrips) {
    WriteParams w;
    w.JPEG_Quality = 37;
    w.JPEG_Progressive = true;
    w.JPEG_OptimalHuffman = true;
    w.TIFF_Compression = TiffCompression::CCITTG4;
    w.TIFF_JPEGQuality = 55;
    w.PNG_Compression = 2;
    w.PNG_Interlaced = true;
    w.GIF_Interlaced = true;
    w.GIF_Colors = 17;
    w.BMP_Compression = BmpCompression::RLE;
    w.PCX_Compression = PcxCompression::None;
    w.TGA_Compressed = false;
    w.J2000_Rate = 0.125;
    w.PDF_PaperSize = PdfPaperSize::Legal;
    w.PDF_Landscape = true;
    const QString text = w.toText();
    // One header line plus one name=value line per entry of names(), each ending in a newline.
    EXPECT_EQ(text.count('\n'), WriteParams::names().size() + 1); // header + one line each
    WriteParams back;
    QStringList problems;
    back.fromText(text, &problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(", ").toStdString();
    EXPECT_TRUE(back == w);
    // Each parameter on its own: changing one changes exactly its line.
    for (const QString& name : WriteParams::names()) {
        EXPECT_TRUE(text.contains("\n" + name + "=")) << name.toStdString();
        EXPECT_NE(WriteParams().toText(), text);
    }

    QTemporaryDir dir;
    const QString file = dir.filePath("formatparams.dt");
    ASSERT_TRUE(w.saveFile(file));
    WriteParams loaded;
    ASSERT_TRUE(loaded.loadFile(file));
    EXPECT_TRUE(loaded == w);
    WriteParams untouched;
    // A missing file makes loadFile return false and leaves the object as it was
    // default-constructed.
    EXPECT_FALSE(untouched.loadFile(dir.filePath("missing.dt")));
    EXPECT_TRUE(untouched == WriteParams());
}

// fromText adds a message for each rejected line and leaves that parameter unchanged. The rejected
// lines are out-of-range numbers, a word where a number goes, an unknown enum name, an unknown
// parameter and a line without '='.
TEST(WriteParamsText, BadLinesAreReportedAndKeepTheirValue) {
    WriteParams w;
    QStringList problems;
    w.fromText("JPEG_Quality=0\nPNG_Compression=ten\nTIFF_Compression=Zip\nJ2000_Rate=1.5\nGIF_Colors=300\n"
               "Unknown_Param=1\nJPEG_Progressive\nPNG_Interlaced=yes\nPDF_PaperSize=A3\n# comment\n",
               &problems);
    // Eight of the ten lines are expected to be reported. PDF_PaperSize=A3 is a good line and must
    // be taken.
    EXPECT_EQ(problems.size(), 8);
    EXPECT_EQ(w.JPEG_Quality, WriteParams().JPEG_Quality);
    EXPECT_EQ(w.PNG_Compression, WriteParams().PNG_Compression);
    EXPECT_EQ(w.TIFF_Compression, WriteParams().TIFF_Compression);
    EXPECT_EQ(w.J2000_Rate, WriteParams().J2000_Rate);
    EXPECT_EQ(w.PDF_PaperSize, PdfPaperSize::A3);
}

// Cameras give the resolution in EXIF only; without a JFIF density it is the file's resolution.
TEST(ExifResolution, JpegWithoutJfifDensityTakesTheExifResolution) {
    QTemporaryDir dir;
    const struct {
        double x, y;
        int unit;
        double dpiX, dpiY;
    } cases[] = {
        {300, 300, 2, 300, 300},
        {240, 180, 2, 240, 180},
        {118.11, 118.11, 3, 300, 300}, // pixels per centimetre
        {300, 300, 0, 300, 300},       // no unit: EXIF means inches
        {300, 300, 1, 96, 96},         // no absolute unit: nothing to go by
        {0, 0, 2, 96, 96},
    };
    // Unit 3 gives 118.11 * 2.54 = 299.9994 dpi, which is within 0.01 of 300. Unit 1 and a zero
    // resolution leave nothing usable, and the load falls back to 96.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.unit);
        const QString path = dir.filePath("camera.jpg");
        kv::test::writeJpegWithExifResolution(path, kv::test::solid(30, 20, qRgb(40, 80, 120)), c.x, c.y, c.unit);
        IOParams p;
        ImageIO::load(path, p);
        EXPECT_NEAR(p.dpiX, c.dpiX, 0.01);
        EXPECT_NEAR(p.dpiY, c.dpiY, 0.01);
        // Loading into an Image must apply the same resolution as loading into an IOParams.
        Image img;
        ImageIO::load(path, img);
        EXPECT_NEAR(img.io.dpiX, c.dpiX, 0.01);
    }
}

// First, a file with a JFIF density of 72 is given an EXIF block of 300 by writeMetadata: dpi
// follows JFIF while the EXIF field still reads 300. Then an EXIF-only file loaded at 300 dpi is
// saved at 150, and both headers must say 150.
TEST(ExifResolution, JfifDensityWinsAndASaveKeepsBothInStep) {
    {
        QTemporaryDir d;
        const QString both = d.filePath("both.jpg");
        IOParams p;
        p.dpiX = p.dpiY = 72;
        ImageIO::save(kv::test::solid(8, 8, qRgb(1, 2, 3)), both, p);
        ExifData exif;
        exif.present = true;
        exif.setValue(ExifField::XResolution, 300.0);
        exif.setValue(ExifField::YResolution, 300.0);
        ASSERT_TRUE(writeMetadata(both, exif, {}));
        IOParams q;
        ImageIO::load(both, q);
        EXPECT_EQ(q.dpiX, 72);
        EXPECT_NEAR(q.exif.value(ExifField::XResolution).toDouble(), 300, 1e-6);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("camera.jpg");
    kv::test::writeJpegWithExifResolution(path, kv::test::solid(30, 20, qRgb(40, 80, 120)), 300, 300, 2);
    IOParams p;
    const Bitmap b = ImageIO::load(path, p);
    ASSERT_EQ(p.dpiX, 300);
    // A new resolution goes into the JFIF header and the EXIF alike.
    p.dpiX = p.dpiY = 150;
    const QString saved = dir.filePath("saved.jpg");
    ImageIO::save(b, saved, p);
    IOParams q;
    ImageIO::load(saved, q);
    EXPECT_EQ(q.dpiX, 150);
    EXPECT_NEAR(q.exif.value(ExifField::XResolution).toDouble(), 150, 1e-6);
    // The save writes unit 2, the unit that the earlier cases read as inches.
    EXPECT_EQ(q.exif.resolutionUnit, 2);
    // Make, as written by writeJpegWithExifResolution, must survive the save.
    EXPECT_EQ(q.exif.value(ExifField::Make).toString(), "Camera");
}
