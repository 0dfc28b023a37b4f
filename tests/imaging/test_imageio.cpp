/*
 * Tests reading and writing images through ImageIO: the export and open format lists, file type
 * detection by content, a round trip through every export format, the PDF page size, alpha and
 * multi-frame files, EXIF orientation, damaged or oversized input and the decode budget, write
 * parameters as they appear in the file bytes, and layered PSD and project files. Most tests save
 * into a QTemporaryDir, load the file back and compare it with the kv::test helpers, using two
 * generated images. Some state is global: the decode budget stays set until restored, the project
 * stream position is reset to 0 before project writes and reads, and the pixel allocator's peak is
 * reset before it is measured.
 */
#include "imaging/bitmap/allocator.h"
#include "imaging/io/imageio.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/orientation.h"
#include "imaging/io/projectstream.h"
#include "testutil.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kv::imaging;

namespace {

// 16x16 blocks of colours from a 6x6x6 cube: at most 216 colours (GIF and PCX keep them
// exactly) and block edges on JPEG's colour grid (small lossy error).
Bitmap blockImage(int w, int h) {
    // The block at (bx, by) gets channels that are multiples of 51, so each is one of six levels
    // from 0 to 255; for x = 40, y = 20 the block is (2, 1) and the colour is (102, 51, 204).
    Bitmap b(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = x / 16, by = y / 16;
            b.setPixel(x, y, qRgb((bx % 6) * 51, (by % 6) * 51, ((bx + 2 * by) % 6) * 51));
        }
    return b;
}

// Smooth ramps with a different slope per channel and axis: any turn or mirror shows, and
// JPEG's error stays small everywhere.
Bitmap rampImage(int w, int h) {
    Bitmap b(w, h, PixelFormat::ie24RGB);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x + 2 * y) * 255 / (w + 2 * h)));
    return b;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    // A file that cannot be opened gives an empty array, so byte checks on it fail instead of
    // throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A failed open is a fatal failure that returns from this helper only; the calling test goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(ImageFormats, ExportListHasTheTwentyThreeItemsWithTheirExtensions) {
    const auto& list = exportFormats();
    // The order is fixed: each index must hold the extension listed at the same place below.
    ASSERT_EQ(list.size(), 23);
    const char* exts[] = {".jpg", ".png", ".bmp", ".tif", ".gif", ".tga", ".psd", ".ico", ".pdf", ".jp2", ".j2k", ".hdp",
                          ".webp", ".pcx", ".ppm", ".pgm", ".pbm", ".dpx", ".dcx", ".dicom", ".jng", ".cin", ".pict"};
    for (int i = 0; i < 23; ++i) EXPECT_EQ(list[i].extension, QString(exts[i])) << i;
    EXPECT_EQ(list[0].item, "JPG - JPG/JPEG Format(*.jpg)");
    EXPECT_EQ(list[16].item, "BPM - Portable Bitmap (*.pbm)");
    // The extension is taken from between "(*" and ")" and lower-cased.
    EXPECT_EQ(exportItemExtension("X - Y (*.ABC)"), ".abc");
    // Every exported extension must also be accepted by canWrite on a bare file name.
    for (const ExportFormat& f : list) EXPECT_TRUE(ImageIO::canWrite("a" + f.extension)) << f.item.toStdString();
}

TEST(ImageFormats, RawExtensionsIgnoreCaseAndNeedTheWholeExtension) {
    EXPECT_TRUE(isRawFileName("/x/IMG_1.CR2"));
    EXPECT_TRUE(isRawFileName("a.dng"));
    EXPECT_TRUE(isRawFileName("a.Srw"));
    EXPECT_FALSE(isRawFileName("a.cr"));    // "*.cr;" is not in the list
    EXPECT_FALSE(isRawFileName("a.jpg"));
    EXPECT_FALSE(isRawFileName("noextension"));
    EXPECT_EQ(rawExtensionList().count(';'), 36);
}

TEST(ImageFormats, OpenFilterListsEveryReadableFormat) {
    const QString filter = ImageIO::openFilter();
    EXPECT_TRUE(filter.startsWith("All Graphics ("));
    // A pattern counts only when a space or the closing parenthesis follows it, so "*.jp2" cannot
    // be found inside a longer extension.
    for (const QString ext : {"kvlo", "jpg", "png", "tif", "psd", "dcx", "dpx", "cin", "pict", "jng", "dcm", "jp2",
                               "j2k", "hdp", "nef", "cr3", "srw", "webp", "pbm"})
        EXPECT_TRUE(filter.contains("*." + ext + " ") || filter.contains("*." + ext + ")")) << ext.toStdString();
    // PDF and .dicom are left out here; DICOM's read pattern .dcm is checked in the list above.
    for (const ExportFormat& f : exportFormats())
        if (f.extension != ".pdf" && f.extension != ".dicom") {
            EXPECT_TRUE(filter.contains("*" + f.extension)) << f.extension.toStdString();
        }
}

TEST(ImageFormats, DetectionGoesByContentNotByName) {
    QTemporaryDir dir;
    const Bitmap img = blockImage(16, 16);
    IOParams p;
    // A PNG named .jpg and a JPEG named .png both open.
    ImageIO::save(img, dir.filePath("real.png"), p);
    ImageIO::save(img, dir.filePath("real.jpg"), p);
    // The copies swap the names, so each file's extension disagrees with its content.
    QFile::copy(dir.filePath("real.png"), dir.filePath("lying.jpg"));
    QFile::copy(dir.filePath("real.jpg"), dir.filePath("lying.png"));
    EXPECT_EQ(ImageIO::detect(dir.filePath("lying.jpg")), FileType::PNG);
    EXPECT_EQ(ImageIO::detect(dir.filePath("lying.png")), FileType::JPEG);
    IOParams q;
    // q.fileType reports the type found in the content, not the one the name suggests.
    EXPECT_TRUE(kv::test::imagesClose(ImageIO::load(dir.filePath("lying.jpg"), q), img, 0));
    EXPECT_EQ(q.fileType, int(FileType::PNG));
    EXPECT_EQ(ImageIO::load(dir.filePath("lying.png")).size(), img.size());

    struct Case { QByteArray head; FileType type; };
    // Each head is only the first bytes of a file, passed straight to detectFileType. Heads
    // holding NUL bytes are built with an explicit length, because a string literal alone would
    // end at the first zero. The DICOM head puts its signature after a 128-byte preamble, and text
    // that matches nothing gives Unknown.
    const Case cases[] = {
        {"IMAGEENLAYERS\x10\x27", FileType::Project}, {"8BPS\x00\x01", FileType::PSD},
        {QByteArray("\x00\x00\x00\x0CjP  \r\n\x87\n", 12), FileType::JP2}, {"\xFF\x4F\xFF\x51", FileType::J2K},
        {"SDPX", FileType::DPX}, {QByteArray("\xB1\x68\xDE\x3A", 4), FileType::DCX}, {"P6\n2 2\n255\n", FileType::PNM},
        {QByteArray(128, '\0') + "DICM", FileType::DICOM}, {"II\xBC\x01", FileType::HDP},
        {QByteArray("II*\0\x08\0\0\0CR", 10), FileType::RAW}, {QByteArray("MM\0*", 4), FileType::TIFF},
        {"GIF89a", FileType::GIF}, {QByteArray("RIFF\0\0\0\0WEBP", 12), FileType::WEBP}, {"hello", FileType::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(detectFileType(c.head), c.type) << c.head.left(16).toHex().toStdString();
}

// Every export format written and read back: size, resolution and pixels within the codec's
// tolerance.
TEST(ImageIORoundTrip, EveryExportFormat) {
    struct Case {
        const char* ext;
        int tolerance;  // largest channel difference allowed; lossy codecs: the mean
        bool keepsDpi;
        PixelFormat compareAs; // the format the file holds (grey and bilevel formats)
    };
    const Case cases[] = {
        {".jpg", 3, true, PixelFormat::ie24RGB},   {".png", 0, true, PixelFormat::ie24RGB},
        {".bmp", 0, true, PixelFormat::ie24RGB},    {".tif", 0, true, PixelFormat::ie24RGB},
        {".gif", 0, false, PixelFormat::ie24RGB},   {".tga", 0, false, PixelFormat::ie24RGB},
        {".psd", 0, true, PixelFormat::ie24RGB},    {".ico", 0, false, PixelFormat::ie24RGB},
        {".jp2", 0, false, PixelFormat::ie24RGB},   {".j2k", 0, false, PixelFormat::ie24RGB},
        {".hdp", 0, false, PixelFormat::ie24RGB},   {".webp", 0, false, PixelFormat::ie24RGB},
        {".pcx", 0, true, PixelFormat::ie24RGB},    {".ppm", 0, false, PixelFormat::ie24RGB},
        {".pgm", 0, false, PixelFormat::ie8g},      {".pbm", 0, false, PixelFormat::ie1g},
        {".dpx", 0, false, PixelFormat::ie24RGB},   {".dcx", 0, false, PixelFormat::ie24RGB},
        {".dicom", 0, false, PixelFormat::ie24RGB}, {".jng", 3, false, PixelFormat::ie24RGB},
        {".cin", 2, false, PixelFormat::ie24RGB},   {".pict", 0, false, PixelFormat::ie24RGB},
    };
    QTemporaryDir dir;
    const Bitmap img = blockImage(48, 40);
    IOParams p;
    // The 0.6 dpi allowance covers rounding where a format stores resolution in other units: PNG
    // stores pixels per metre, and 150 dpi is 5905.5 per metre, stored as a whole number.
    p.dpiX = p.dpiY = 150;
    p.write.JPEG_Quality = 95;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        const QString path = dir.filePath(QString("out") + c.ext);
        // A throw is recorded as a failure for this format, and the loop goes on with the next
        // one.
        try {
            ImageIO::save(img, path, p);
            IOParams q;
            const Bitmap back = ImageIO::load(path, q);
            EXPECT_EQ(back.size(), img.size());
            // Converting to the format the file holds and back gives what a grey or bilevel file
            // can return, so only the codec's own error is measured.
            const Bitmap expected = img.convertedTo(c.compareAs).convertedTo(PixelFormat::ie24RGB);
            const bool lossy = QByteArray(c.ext) == ".jpg" || QByteArray(c.ext) == ".jng";
            // The mean is taken only when the sizes agree; a mismatch has already failed above.
            if (lossy && back.size() == img.size())
                EXPECT_LT(kv::test::meanDifference(back, expected), c.tolerance);
            else
                EXPECT_TRUE(kv::test::imagesClose(back.convertedTo(PixelFormat::ie24RGB), expected, c.tolerance,
                                                  QString("roundtrip") + c.ext));
            if (c.keepsDpi) {
                EXPECT_NEAR(q.dpiX, 150, 0.6);
                EXPECT_NEAR(q.dpiY, 150, 0.6);
            }
            EXPECT_EQ(q.width, 48);
            EXPECT_EQ(q.height, 40);
        } catch (const ImagingError& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

// No reader here opens PDF (the system's ImageMagick policy forbids it), so the file itself is
// checked: one page the picture's size at its resolution, holding a 48x40 image.
TEST(ImageIORoundTrip, PdfPageIsThePictureAtItsResolution) {
    QTemporaryDir dir;
    IOParams p;
    p.dpiX = p.dpiY = 144; // 48 px at 144 dpi = 24 pt
    ImageIO::save(blockImage(48, 40), dir.filePath("a.pdf"), p);
    const QByteArray pdf = fileBytes(dir.filePath("a.pdf"));
    ASSERT_TRUE(pdf.startsWith("%PDF-"));
    EXPECT_TRUE(pdf.contains("/Width 48")) ;
    EXPECT_TRUE(pdf.contains("/Height 40"));
    // Captures the page's width and height in points from the MediaBox.
    const QRegularExpression box(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])");
    const auto m = box.match(QString::fromLatin1(pdf));
    ASSERT_TRUE(m.hasMatch());
    // 48 px at 144 dpi is a third of an inch, 24 pt; 40 px is 20 pt.
    EXPECT_NEAR(m.captured(1).toDouble(), 24, 0.5);
    EXPECT_NEAR(m.captured(2).toDouble(), 20, 0.5);

    // A paper size replaces the picture's size: A4 is 595 x 842 points.
    p.write.PDF_PaperSize = PdfPaperSize::A4;
    ImageIO::save(blockImage(48, 40), dir.filePath("a4.pdf"), p);
    const auto a4 = box.match(QString::fromLatin1(fileBytes(dir.filePath("a4.pdf"))));
    ASSERT_TRUE(a4.hasMatch());
    EXPECT_NEAR(a4.captured(1).toDouble(), 595, 1);
    EXPECT_NEAR(a4.captured(2).toDouble(), 842, 1);
}

TEST(ImageIORoundTrip, AlphaSurvivesFormatsThatStoreIt) {
    QTemporaryDir dir;
    Bitmap img = blockImage(24, 16);
    Bitmap& a = img.alpha();
    // Columns 0 to 11 are opaque and columns 12 to 23 transparent.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) a.scanline(y)[x] = uint8_t(x < 12 ? 255 : 0);
    img.updateAlphaFull();
    for (const char* ext : {".png", ".tif", ".tga", ".psd", ".webp", ".bmp"}) {
        SCOPED_TRACE(ext);
        const QString path = dir.filePath(QString("alpha") + ext);
        ImageIO::save(img, path, IOParams());
        const Bitmap back = ImageIO::load(path);
        ASSERT_TRUE(back.hasAlpha());
        // (2, 3) lies in the opaque half and (20, 3) in the transparent one; at the opaque pixel
        // both colour and alpha must come back.
        EXPECT_EQ(qAlpha(back.pixel(2, 3)), 255);
        EXPECT_EQ(qAlpha(back.pixel(20, 3)), 0);
        EXPECT_EQ(back.pixel(2, 3), img.pixel(2, 3));
    }
}

TEST(ImageIOFrames, MultiPageFilesCountAndLoadEachFrame) {
    QTemporaryDir dir;
    const QRgb colors[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    std::vector<Bitmap> frames;
    for (QRgb c : colors) frames.push_back(kv::test::solid(20, 10, c));
    struct Case { const char* name; size_t frames; };
    for (const Case& c : {Case{"pages.tif", 3}, Case{"anim.gif", 4}, Case{"pages.dcx", 2}}) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.name);
        // Each format gets the first c.frames of the four colours: 3 TIFF pages, 4 GIF frames, 2
        // DCX pages.
        ImageIO::saveFrames(std::vector<Bitmap>(frames.begin(), frames.begin() + long(c.frames)), path, IOParams());
        EXPECT_EQ(ImageIO::frameCount(path), int(c.frames));
        for (size_t i = 0; i < c.frames; ++i) {
            IOParams p;
            p.imageIndex = int(i);
            const Bitmap b = ImageIO::load(path, p);
            // Frame i must be solid colours[i]; the load also reports the index it read and the
            // file's frame count.
            EXPECT_EQ(b.pixel(5, 5), colors[i]) << "frame " << i;
            EXPECT_EQ(p.imageIndex, int(i));
            EXPECT_EQ(p.imageCount, int(c.frames));
        }
        IOParams beyond;
        // An index equal to the count is one past the last frame and must throw.
        beyond.imageIndex = int(c.frames);
        EXPECT_THROW(ImageIO::load(path, beyond), ImagingError);
    }
    ImageIO::save(frames[0], dir.filePath("one.png"), IOParams());
    // A single-image file counts as one frame.
    EXPECT_EQ(ImageIO::frameCount(dir.filePath("one.png")), 1);
}

namespace {

// Where upright pixel (ux, uy) of a w x h picture lands when stored with EXIF orientation o
// (0th row and 0th column as the EXIF standard defines them), written out independently of
// the code under test.
Bitmap storedWithOrientation(const Bitmap& up, int o) {
    const int w = up.width(), h = up.height();
    const bool swap = o >= 5;
    Bitmap s(swap ? h : w, swap ? w : h, PixelFormat::ie24RGB);
    for (int sy = 0; sy < s.height(); ++sy)
        for (int sx = 0; sx < s.width(); ++sx) {
            int ux = sx, uy = sy;
            // The switch maps each stored pixel back to its upright source; for o = 6 and a 64 x
            // 40 picture the stored bitmap is 40 x 64, and its pixel (0, 0) takes upright (63, 0),
            // the top-right corner.
            switch (o) {
            case 2: ux = w - 1 - sx; break;
            case 3: ux = w - 1 - sx; uy = h - 1 - sy; break;
            case 4: uy = h - 1 - sy; break;
            case 5: ux = sy; uy = sx; break;
            case 6: ux = w - 1 - sy; uy = sx; break;
            case 7: ux = w - 1 - sy; uy = h - 1 - sx; break;
            case 8: ux = sy; uy = h - 1 - sx; break;
            default: break;
            }
            s.setPixel(sx, sy, up.pixel(ux, uy));
        }
    return s;
}

} // namespace

TEST(ImageIOOrientation, AllEightOrientationsComeOutUprightAndTheSameSize) {
    QTemporaryDir dir;
    // A landscape and a portrait size, so the width-height swap of orientations 5 to 8 is checked
    // both ways.
    for (QSize size : {QSize(64, 40), QSize(40, 64)}) {
        const Bitmap upright = rampImage(size.width(), size.height());
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(o);
            IOParams p;
            p.write.JPEG_Quality = 98;
            p.exif.present = true;
            // The pixels are stored turned and the tag says how, so loading with
            // EnableAdjustOrientation must give the upright picture back; 12 levels allow for JPEG
            // error at quality 98.
            p.exif.setValue(ExifField::Orientation, o);
            const QString path = dir.filePath(QString("o%1_%2.jpg").arg(o).arg(size.width()));
            ImageIO::save(storedWithOrientation(upright, o), path, p);
            IOParams q;
            q.EnableAdjustOrientation = true;
            const Bitmap back = ImageIO::load(path, q);
            EXPECT_TRUE(kv::test::imagesClose(back, upright, 12, QString("orientation%1").arg(o)));
            EXPECT_EQ(q.orientationApplied, o);
            // Saved again, the upright pixels carry orientation 1.
            ImageIO::save(back, dir.filePath("again.jpg"), q);
            IOParams r;
            r.EnableAdjustOrientation = true;
            EXPECT_EQ(ImageIO::load(dir.filePath("again.jpg"), r).size(), upright.size());
            EXPECT_EQ(r.orientationApplied, 1);
            EXPECT_EQ(exifOrientation(r.exif), 1);
            // Without adjustment the stored pixels come as they are.
            IOParams raw;
            // For orientations 5 to 8 this size is swapped relative to the upright one.
            EXPECT_EQ(ImageIO::load(path, raw).size(), storedWithOrientation(upright, o).size());
        }
    }
}

// Photo fixtures of the same picture stored in the eight orientations. Each file also carries
// its own drawn number in the middle, so even a correct orientation differs from picture 1 by
// about 15 grey levels on average; a wrong one by 50 or more.
TEST(ImageIOOrientation, PhotoFixturesComeOutUprightAndEqual) {
    const QString dir = kv::test::testFixturesDir() + "/photos/orientation";
    // Mean absolute grey difference over every third pixel in both directions; it reads b at a's
    // coordinates, so the sizes must match first.
    const auto meanGreyDifference = [](const Bitmap& a, const Bitmap& b) {
        double sum = 0;
        int n = 0;
        for (int y = 0; y < a.height(); y += 3)
            for (int x = 0; x < a.width(); x += 3, ++n) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum / n;
    };
    // A threshold between the difference of a correct orientation and that of a wrong one.
    constexpr double kSamePicture = 32;
    for (const char* kind : {"landscape", "portrait"}) {
        SCOPED_TRACE(kind);
        IOParams p1;
        p1.EnableAdjustOrientation = true;
        const Bitmap reference = ImageIO::load(QString("%1/%2_1.jpg").arg(dir, kind), p1);
        ASSERT_FALSE(reference.isNull());
        // The measure tells a wrong orientation apart: the mirrored picture is far off.
        const QImage r = reference.toQImage();
        EXPECT_GT(meanGreyDifference(Bitmap::fromQImage(r.mirrored(true, false)), reference), kSamePicture);
        EXPECT_GT(meanGreyDifference(Bitmap::fromQImage(r.mirrored(false, true)), reference), kSamePicture);
        for (int o = 2; o <= 8; ++o) {
            IOParams p;
            p.EnableAdjustOrientation = true;
            const Bitmap b = ImageIO::load(QString("%1/%2_%3.jpg").arg(dir, kind).arg(o), p);
            // ASSERT, because the measure below reads b at the reference's coordinates.
            ASSERT_EQ(b.size(), reference.size()) << o;
            EXPECT_EQ(p.orientationApplied, o);
            EXPECT_LT(meanGreyDifference(b, reference), kSamePicture) << o;
        }
    }
}

TEST(ImageIOBadInput, DamagedFixturesOpenOrFailCleanly) {
    const QString dir = kv::test::testFixturesDir() + "/photos/cameras";
    // These two either load to a bitmap whose reported width matches, or throw an error with a
    // message longer than ten characters.
    for (const char* name : {"corrupted.jpg", "image00971.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = dir + "/" + name;
        ASSERT_TRUE(QFile::exists(path));
        IOParams p;
        p.EnableAdjustOrientation = true;
        try {
            const Bitmap b = ImageIO::load(path, p);
            EXPECT_FALSE(b.isNull());
            EXPECT_EQ(p.width, b.width());
        } catch (const ImagingError& e) {
            EXPECT_GT(std::strlen(e.what()), 10u);
        }
    }
    // Every photo of the fixtures opens or fails with a message.
    QDirIterator it(kv::test::testFixturesDir() + "/photos", {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
    // Walks all subfolders; loads that throw are ignored, and at least seven photos must open.
    int opened = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        try {
            IOParams p;
            p.EnableAdjustOrientation = true;
            opened += !ImageIO::load(path, p).isNull();
        } catch (const ImagingError&) {
        }
    }
    EXPECT_GE(opened, 7);
}

TEST(ImageIOBadInput, TruncatedLyingAndBombFilesFailWithAMessageOrPartialImage) {
    QTemporaryDir dir;
    const Bitmap img = blockImage(64, 64);
    for (const char* ext : {".jpg", ".png", ".tif", ".gif", ".bmp", ".psd", ".pcx", ".jp2", ".webp", ".tga"}) {
        SCOPED_TRACE(ext);
        const QString good = dir.filePath(QString("good") + ext);
        ImageIO::save(img, good, IOParams());
        const QByteArray bytes = fileBytes(good);
        // Each file is cut to nothing, to 3 bytes and to half; a load must then give the full size
        // from what it read, or throw with a message.
        for (int keep : {0, 3, int(bytes.size() / 2)}) {
            const QString bad = dir.filePath(QString("cut%1%2").arg(keep).arg(ext));
            writeBytes(bad, bytes.left(keep));
            try {
                const Bitmap b = ImageIO::load(bad);
                EXPECT_EQ(b.size(), img.size()) << keep; // opened with what could be read
            } catch (const ImagingError& e) {
                EXPECT_GT(std::strlen(e.what()), 5u);
            }
        }
    }
    // A JPEG header claiming 60000 x 60000 pixels is refused before any allocation.
    QByteArray jpg = fileBytes(dir.filePath("good.jpg"));
    // The SOF0 marker starts the frame header: two length bytes and one precision byte follow,
    // then height and width as big-endian 16-bit values at offsets 5 to 8.
    const int sof = jpg.indexOf("\xFF\xC0");
    ASSERT_GT(sof, 0);
    jpg[sof + 5] = char(0xEA); jpg[sof + 6] = char(0x60); // height 60000
    jpg[sof + 7] = char(0xEA); jpg[sof + 8] = char(0x60); // width 60000
    writeBytes(dir.filePath("bomb.jpg"), jpg);
    try {
        ImageIO::load(dir.filePath("bomb.jpg"));
        ADD_FAILURE() << "bomb accepted";
    } catch (const ImagingError& e) {
        EXPECT_TRUE(QString(e.what()).contains("limit")) << e.what();
    }
    // The same for a PNG header.
    QByteArray png = fileBytes(dir.filePath("good.png"));
    // The IHDR width sits at bytes 16 to 19 and the height at 20 to 23, big-endian, after the
    // 8-byte signature and the chunk's length and type.
    png[16] = 0; png[17] = 1; png[18] = 0; png[19] = 0; // width 65536
    png[20] = 0; png[21] = 1; png[22] = 0; png[23] = 0;
    writeBytes(dir.filePath("bomb.png"), png);
    EXPECT_THROW(ImageIO::load(dir.filePath("bomb.png")), ImagingError);

    // 5000 'x' bytes match no format; loading and counting frames must both throw, as must loading
    // a missing file and saving under an extension with no writer.
    writeBytes(dir.filePath("garbage.tif"), QByteArray(5000, 'x'));
    EXPECT_THROW(ImageIO::load(dir.filePath("garbage.tif")), ImagingError);
    EXPECT_THROW(ImageIO::frameCount(dir.filePath("garbage.tif")), ImagingError);
    EXPECT_THROW(ImageIO::load(dir.filePath("missing.png")), ImagingError);
    EXPECT_THROW(ImageIO::save(img, dir.filePath("x.unknownext"), IOParams()), ImagingError);
}

// A few bytes that declare a size near the pixel limit: the decoder's peak memory is checked
// against the decode budget before anything is allocated.
TEST(ImageIOBadInput, TinyFilesDeclaringHugeImagesAreRefusedBeforeAllocating) {
    QTemporaryDir dir;
    struct Bomb {
        const char* name;
        QByteArray bytes;
    };
    std::vector<Bomb> bombs;

    // Progressive JPEG (all its coefficients are kept while decoding), 16384 x 16384, 4:4:4.
    writeJpegFile(blockImage(16, 16), dir.filePath("small.jpg"), {80, true});
    QByteArray jpg = fileBytes(dir.filePath("small.jpg"));
    // SOF2 is the progressive frame header, laid out as SOF0 is above.
    const int sof = jpg.indexOf("\xFF\xC2");
    ASSERT_GT(sof, 0);
    jpg[sof + 5] = char(0x40); jpg[sof + 6] = 0; // height 16384
    jpg[sof + 7] = char(0x40); jpg[sof + 8] = 0; // width 16384
    // Component c's sampling byte is at sof + 11 + 3c: after the component count at sof + 9, each
    // component has an id, a sampling byte and a table byte.
    for (int c = 0; c < 3; ++c) jpg[sof + 10 + 1 + 3 * c] = char(0x11);
    bombs.push_back({"bomb.jpg", jpg});

    // Deflate-compressed RGB TIFF of 16000 x 16000 whose strip is 10 bytes: 138 bytes in all.
    QByteArray tif("II*\0\x08\0\0\0", 8);
    // TIFF values here are little-endian, as the "II" header says.
    auto u16 = [&](int v) { tif.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(int(v & 0xffff)); u16(int(v >> 16)); };
    // A SHORT (type 3) with one value fills the first two bytes of the four-byte value field;
    // other entries store a LONG, or an offset when the values do not fit.
    auto entry = [&](int tag, int type, uint32_t count, uint32_t value) {
        u16(tag); u16(type); u32(count);
        if (type == 3 && count == 1) { u16(int(value)); u16(0); } else u32(value);
    };
    // Nine entries: width and length 16000, bits per sample at offset 122, compression 8,
    // photometric 2 for RGB, the strip at offset 128, 3 samples per pixel, all 16000 rows in one
    // strip, and a strip byte count of 10.
    u16(9);
    entry(256, 4, 1, 16000); entry(257, 4, 1, 16000); entry(258, 3, 3, 122); entry(259, 3, 1, 8);
    entry(262, 3, 1, 2); entry(273, 4, 1, 128); entry(277, 3, 1, 3); entry(278, 4, 1, 16000);
    entry(279, 4, 1, 10);
    u32(0);
    // The three bits-per-sample values land at 8 + 2 + 9 x 12 + 4 = 122 and take 6 bytes, so the
    // strip starts at 128 and ends at 138.
    u16(8); u16(8); u16(8);
    tif.append(QByteArray::fromHex("789c0300000000010000").left(10));
    ASSERT_EQ(tif.size(), 138);
    bombs.push_back({"bomb.tif", tif});

    // An SVG canvas is whatever it says.
    bombs.push_back({"bomb.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16384\" height=\"16384\">"
                                 "<rect width=\"1\" height=\"1\"/></svg>"});

    auto& pool = PixelAllocator::instance();
    for (const auto& b : bombs) {
        SCOPED_TRACE(b.name);
        const QString path = dir.filePath(b.name);
        writeBytes(path, b.bytes);
        // The peak is reset so peakBytes covers this load only; it may grow by less than 16 MiB
        // over the live bytes before, far below the 256 MiB a 16384 x 16384 picture needs at even
        // one byte per pixel.
        pool.resetPeak();
        const size_t before = pool.stats().liveBytes;
        try {
            ImageIO::load(path);
            ADD_FAILURE() << "decoded";
        } catch (const ImagingError& e) {
            // The refusal must come from the decode-size check, recognised by this wording.
            EXPECT_TRUE(QString(e.what()).contains("MB to decode, more than the limit")) << e.what();
        }
        EXPECT_LT(pool.stats().peakBytes - before, size_t(16) << 20);
    }
}

// Loading never returns an empty bitmap: a project whose canvas is empty is an error.
TEST(ImageIOBadInput, AProjectWithAnEmptyCanvasIsAnError) {
    QTemporaryDir dir;
    Image doc(4, 4);
    // A layer of height 0 gives the written project an empty canvas.
    doc.layers.layer(0).height = 0;
    // The project stream position is reset before each project write and read in these tests.
    setProjectStreamPosition(0);
    ASSERT_TRUE(writeProject({&doc}, dir.filePath("empty.kvlo")));
    EXPECT_THROW(ImageIO::load(dir.filePath("empty.kvlo")), ImagingError);
}

TEST(ImageIOBadInput, TheDecodeBudgetLetsLargePhotosThrough) {
    // 100 megapixels at 16 bits: straight into the bitmap (TIFF), or through a 64-bit QImage.
    EXPECT_NO_THROW(checkDecodeSize(10000, 10000, 48, "TIFF"));
    // 10000 x 10000 at 48 bits is 600,000,000 bytes of bitmap; the fifth argument adds working
    // memory: 800,000,000 bytes for a 64-bit QImage here, 600,000,000 for six bytes of
    // coefficients per pixel below.
    EXPECT_NO_THROW(checkDecodeSize(10000, 10000, 64, "PNG", uint64_t(10000) * 10000 * 8));
    // A progressive 100-megapixel JPEG with every coefficient kept.
    EXPECT_NO_THROW(checkDecodeSize(10000, 10000, 24, "JPEG", uint64_t(10000) * 10000 * 6));
    // The SVG case, with 1,073,741,824 extra bytes, must be refused where the three calls above
    // pass.
    EXPECT_THROW(checkDecodeSize(16384, 16384, 32, "SVG", uint64_t(16384) * 16384 * 4), ImagingError);
    // With a 1 MiB budget even 1000 x 1000 at 24 bits, 3,000,000 bytes, is refused.
    setDecodeBudget(1u << 20);
    EXPECT_THROW(checkDecodeSize(1000, 1000, 24, "PNG"), ImagingError);
    // The budget is global, so it is put back for the tests that follow.
    setDecodeBudget(kDefaultDecodeBudget);
}

TEST(ImageIOWrite, ParametersReachTheFile) {
    QTemporaryDir dir;
    Bitmap img(256, 256, PixelFormat::ie24RGB);
    // Red and green ramps with a product pattern in blue give far more colours than a GIF palette
    // holds, so the quality and colour settings show in the files.
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) img.setPixel(x, y, qRgb(x, y, (x * y) & 255));
    IOParams p;
    // JPEG quality changes the size; progressive writes an SOF2 marker.
    p.write.JPEG_Quality = 30;
    ImageIO::save(img, dir.filePath("q30.jpg"), p);
    p.write.JPEG_Quality = 95;
    ImageIO::save(img, dir.filePath("q95.jpg"), p);
    EXPECT_LT(QFileInfo(dir.filePath("q30.jpg")).size(), QFileInfo(dir.filePath("q95.jpg")).size());
    p.write.JPEG_Progressive = true;
    ImageIO::save(img, dir.filePath("prog.jpg"), p);
    EXPECT_TRUE(fileBytes(dir.filePath("prog.jpg")).contains("\xFF\xC2"));
    EXPECT_FALSE(fileBytes(dir.filePath("q95.jpg")).contains("\xFF\xC2"));
    // PNG interlacing: the IHDR interlace byte.
    p.write.PNG_Interlaced = true;
    ImageIO::save(img, dir.filePath("i.png"), p);
    // Offset 28 is the IHDR interlace byte; bytes 16 to 27 hold width, height, bit depth, colour
    // type, compression and filter.
    EXPECT_EQ(fileBytes(dir.filePath("i.png"))[28], char(1));
    EXPECT_TRUE(kv::test::imagesClose(ImageIO::load(dir.filePath("i.png")), img, 0));
    // TIFF compression code (tag 259) for each choice, and lossless ones read back exactly.
    const std::pair<TiffCompression, int> tiff[] = {{TiffCompression::None, 1}, {TiffCompression::LZW, 5},
                                                    {TiffCompression::Deflate, 8}, {TiffCompression::PackBits, 32773},
                                                    {TiffCompression::JPEG, 7}};
    // The codes only name the files and label failures; only the JPEG-compressed file may differ,
    // by up to 40 per channel.
    for (auto [c, code] : tiff) {
        p.write.TIFF_Compression = c;
        const QString path = dir.filePath(QString("c%1.tif").arg(code));
        ImageIO::save(img, path, p);
        const Bitmap back = ImageIO::load(path);
        EXPECT_TRUE(kv::test::imagesClose(back, img, c == TiffCompression::JPEG ? 40 : 0, "tiff")) << code;
    }
    p.write.TIFF_Compression = TiffCompression::CCITTG4;
    // G4 takes bilevel images, so the picture is converted to ie1g before saving and must read
    // back at one bit per sample.
    ImageIO::save(img.convertedTo(PixelFormat::ie1g), dir.filePath("g4.tif"), p);
    IOParams g4;
    EXPECT_TRUE(kv::test::imagesClose(ImageIO::load(dir.filePath("g4.tif"), g4).convertedTo(PixelFormat::ie24RGB),
                                      img.convertedTo(PixelFormat::ie1g).convertedTo(PixelFormat::ie24RGB), 0));
    EXPECT_EQ(g4.bitsPerSample, 1);
    // BMP RLE and uncompressed: BI_RLE8 (1) at offset 30.
    p.write.BMP_Compression = BmpCompression::RLE;
    ImageIO::save(blockImage(40, 24), dir.filePath("rle.bmp"), p);
    EXPECT_EQ(fileBytes(dir.filePath("rle.bmp"))[30], char(1));
    EXPECT_TRUE(kv::test::imagesClose(ImageIO::load(dir.filePath("rle.bmp")), blockImage(40, 24), 0));
    // TGA: image type 10 is RLE true colour, 2 plain.
    p.write.TGA_Compressed = false;
    ImageIO::save(blockImage(40, 24), dir.filePath("plain.tga"), p);
    // Byte 2 of a TGA header is the image type.
    EXPECT_EQ(fileBytes(dir.filePath("plain.tga"))[2], char(2));
    p.write.TGA_Compressed = true;
    ImageIO::save(blockImage(40, 24), dir.filePath("rle.tga"), p);
    EXPECT_EQ(fileBytes(dir.filePath("rle.tga"))[2], char(10));
    // JPEG 2000 rate below 1 is lossy and smaller.
    p.write.J2000_Rate = 1.0;
    ImageIO::save(img, dir.filePath("full.jp2"), p);
    p.write.J2000_Rate = 0.05;
    ImageIO::save(img, dir.filePath("small.jp2"), p);
    // At rate 0.05 the file must be under a quarter of the size of the rate 1.0 file.
    EXPECT_LT(QFileInfo(dir.filePath("small.jp2")).size(), QFileInfo(dir.filePath("full.jp2")).size() / 4);
    // GIF: interlace flag of the image descriptor and the colour limit.
    p.write.GIF_Interlaced = true;
    p.write.GIF_Colors = 16;
    ImageIO::save(img, dir.filePath("i.gif"), p);
    QVector<QRgb> seen;
    const Bitmap gif = ImageIO::load(dir.filePath("i.gif"));
    // Distinct colours over every fourth pixel in both directions.
    for (int y = 0; y < gif.height(); y += 4)
        for (int x = 0; x < gif.width(); x += 4)
            if (!seen.contains(gif.pixel(x, y))) seen << gif.pixel(x, y);
    EXPECT_LE(seen.size(), 16);
}

TEST(ImageIOLayers, PsdKeepsLayersAndProjectFilesGoToTheProjectReader) {
    QTemporaryDir dir;
    Image img(40, 30);
    img.layers.background()->bitmap.fill(qRgb(200, 30, 30));
    auto top = std::make_unique<ImageLayer>(kv::test::solid(10, 8, qRgb(20, 40, 220)));
    // The 10 x 8 blue layer at (5, 6) covers pixels 5 to 14 across and 6 to 13 down, so (7, 8) is
    // inside it and (30, 20) outside.
    top->posX = 5;
    top->posY = 6;
    top->name = "Blue";
    img.layers.add(std::move(top));

    const QString psd = dir.filePath("layers.psd");
    ImageIO::save(img, psd);
    Image layered;
    // PSD_LoadLayers is read from the target image's io settings during the load.
    layered.io.PSD_LoadLayers = true;
    ImageIO::load(psd, layered);
    ASSERT_EQ(layered.layers.count(), 2);
    const auto* l1 = layered.layers.layerAs<ImageLayer>(1);
    ASSERT_NE(l1, nullptr);
    EXPECT_EQ(l1->name, "Blue");
    EXPECT_EQ(QPointF(l1->posX, l1->posY), QPointF(5, 6));
    EXPECT_EQ(l1->bitmap.size(), QSize(10, 8));
    EXPECT_EQ(l1->bitmap.pixel(3, 3), qRgb(20, 40, 220));
    EXPECT_EQ(layered.layers.background()->bitmap.pixel(1, 1), qRgb(200, 30, 30));

    Image flat; // without the option the merged picture opens as one layer
    ImageIO::load(psd, flat);
    ASSERT_EQ(flat.layers.count(), 1);
    EXPECT_EQ(flat.layers.background()->bitmap.pixel(7, 8), qRgb(20, 40, 220));
    EXPECT_EQ(flat.layers.background()->bitmap.pixel(30, 20), qRgb(200, 30, 30));

    // Other formats get the flattened picture; .kvlo goes through the project writer and reader.
    ImageIO::save(img, dir.filePath("flat.png"));
    EXPECT_EQ(ImageIO::load(dir.filePath("flat.png")).pixel(7, 8), qRgb(20, 40, 220));
    const QString kvlo = dir.filePath("doc.kvlo");
    setProjectStreamPosition(0);
    ImageIO::save(img, kvlo);
    EXPECT_EQ(ImageIO::detect(kvlo), FileType::Project);
    EXPECT_EQ(ImageIO::frameCount(kvlo), 1);
    setProjectStreamPosition(0);
    Image back;
    ImageIO::load(kvlo, back);
    EXPECT_EQ(back.layers.count(), 2);
    // Loading a project as a single bitmap gives the flattened picture.
    EXPECT_EQ(ImageIO::load(kvlo).pixel(7, 8), qRgb(20, 40, 220));
}

TEST(ImageIORoundTrip, GreyBilevelAndDeepLayoutsKeepTheirDepth) {
    QTemporaryDir dir;
    Bitmap deep(20, 10, PixelFormat::ie48RGB), grey16(20, 10, PixelFormat::ie16g);
    for (int y = 0; y < 10; ++y) {
        auto* d = reinterpret_cast<uint16_t*>(deep.scanline(y));
        auto* g = reinterpret_cast<uint16_t*>(grey16.scanline(y));
        for (int x = 0; x < 20; ++x) {
            // 16-bit samples with large steps cover most of the range: for x = 19, y = 9, red is
            // 57,020, blue 51,471 and grey 60,920.
            d[3 * x] = uint16_t(x * 3001 + 1); d[3 * x + 1] = uint16_t(y * 6007 + 3); d[3 * x + 2] = uint16_t(x * y * 301);
            g[x] = uint16_t(x * 3203 + y * 7);
        }
    }
    const Bitmap cases[] = {deep, grey16, blockImage(20, 10).convertedTo(PixelFormat::ie8g),
                            blockImage(20, 10).convertedTo(PixelFormat::ie1g)};
    for (const Bitmap& b : cases) {
        for (const char* ext : {".png", ".tif"}) {
            SCOPED_TRACE(std::string(pixelFormatName(b.format())) + ext);
            const QString path = dir.filePath(QString("deep") + ext);
            ImageIO::save(b, path, IOParams());
            const Bitmap back = ImageIO::load(path);
            EXPECT_EQ(back.format(), b.format());
            ASSERT_EQ(back.size(), b.size());
            // Whole bytes of every row (the unused bits after the last bilevel pixel excepted).
            const bool bits = b.format() == PixelFormat::ie1g;
            const size_t row = bits ? size_t(b.width()) / 8 : rowBytes(b.width(), b.format(), 8);
            for (int y = 0; y < b.height(); ++y)
                ASSERT_EQ(std::memcmp(back.constScanline(y), b.constScanline(y), row), 0) << "row " << y;
            if (bits) {
                for (int x = int(row) * 8; x < b.width(); ++x) EXPECT_EQ(back.pixel(x, 3), b.pixel(x, 3)) << x;
            }
        }
    }
}
