// The launcher's early decode of the photo named at start, and the reader taking its pixels.
#include "imaging/bitmap/allocator.h"
#include "imaging/document/document.h"
#include "imaging/io/earlyjpeg.h"
#include "imaging/io/iolimits.h"
#include "imaging/io/jpegcodec.h"
#include "documentphotos.h"
#include "quadrants.h"
#include "testutil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kv::imaging;
using kv::test::quadrants;

namespace {

std::string local(const QString& path) { return QFileInfo(path).absoluteFilePath().toStdString(); }

// Registered under the path the document is opened by, as the editor's entry point does.
struct Registered {
    EarlyJpegRead read;
    explicit Registered(const QString& path) : read(local(path)) { EarlyJpegRead::registerForLoad(&read, local(path)); }
    // True when the registered read was still there, untaken (it is taken and freed here).
    static bool pending(const QString& path) {
        EarlyJpegRead::Result r;
        const bool taken = EarlyJpegRead::takeRegistered(local(path), r);
        PixelAllocator::unmapBlock(r.block, r.blockBytes);
        return taken;
    }
};

QByteArray bytesOf(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(EarlyJpeg, TheDocumentOpensAsFromTheUsualReader) {
    QTemporaryDir dir;
    const QString grey = dir.filePath("grey.jpg"), big = dir.filePath("big.jpg");
    writeJpegFile(quadrants(1500, 1000, 30), big, {.quality = 90, .progressive = true, .dpiX = 300, .dpiY = 300});
    writeJpegFile(quadrants(333, 250).convertedTo(PixelFormat::ie8g), grey, {.quality = 85});
    // Turned (the reader turns the early pixels too), camera metadata, odd widths, grey,
    // progressive with a density, and a file damaged part-way.
    for (const QString& path : {kv::test::photoFixture("orientation/portrait_6.jpg"), kv::test::photoFixture("cameras/DSCN0010.jpg"),
                                kv::test::photoFixture("cameras/image00971.jpg"), grey, big, kv::test::photoFixture("cameras/corrupted.jpg")}) {
        SCOPED_TRACE(path.toStdString());
        Document direct;
        QString directError;
        const bool directRead = direct.load(path, {}, &directError);

        Registered early(path);
        ASSERT_TRUE(early.read.active());
        Document d;
        QString error;
        EXPECT_EQ(d.load(path, {}, &error), directRead);
        EXPECT_EQ(error, directError);
        EXPECT_FALSE(Registered::pending(path)); // consulted, and only once
        if (!directRead) continue;
        const Image& a = d.mainVersion()->image();
        const Image& b = direct.mainVersion()->image();
        EXPECT_EQ(a.layers.canvasSize(), b.layers.canvasSize());
        EXPECT_EQ(kv::test::backgroundPixels(d), kv::test::backgroundPixels(direct));
        EXPECT_EQ(a.io.exif.present, b.io.exif.present);
        EXPECT_EQ(a.io.dpiX, b.io.dpiX);
        EXPECT_EQ(a.io.samplesPerPixel, b.io.samplesPerPixel);
        EXPECT_EQ(a.layers.background()->bitmap.format(), b.layers.background()->bitmap.format());
    }
}

TEST(EarlyJpeg, TakenOnlyForTheSameFileUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg"), other = dir.filePath("other.jpg");
    writeJpegFile(quadrants(800, 600, 0), path, {.quality = 92});
    writeJpegFile(quadrants(800, 600, 90), other, {.quality = 92});
    // The same length for both, so that only the time tells them apart.
    for (const QString& f : {path, other}) {
        QFile g(f);
        ASSERT_TRUE(g.open(QIODevice::Append));
        g.write(QByteArray(int(std::max(QFileInfo(path).size(), QFileInfo(other).size()) - g.size()), '\0'));
    }
    Document first, second;
    ASSERT_TRUE(first.load(path));
    ASSERT_TRUE(second.load(other));
    const QByteArray firstBytes = bytesOf(path), otherBytes = bytesOf(other);

    // Rewritten after the early read with the time kept: the early pixels are what opens,
    // which shows they were taken. With the time changed: what is there now.
    for (const bool keepTime : {true, false}) {
        SCOPED_TRACE(keepTime);
        {
            QFile g(path);
            ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
            g.write(firstBytes);
        }
        Registered early(path);
        for (int i = 0; i < 2000 && !early.read.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(early.read.finished());
        const QDateTime time = QFileInfo(path).lastModified();
        {
            QFile g(path);
            ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
            g.write(otherBytes);
            ASSERT_TRUE(g.flush()); // a write after would move the time
            ASSERT_TRUE(g.setFileTime(keepTime ? time : time.addSecs(5), QFileDevice::FileModificationTime));
        }
        Document d;
        ASSERT_TRUE(d.load(path));
        EXPECT_EQ(kv::test::backgroundPixels(d), kv::test::backgroundPixels(keepTime ? first : second));
    }

    // Another file leaves the read be; the file itself takes it.
    {
        QFile g(path);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.write(firstBytes);
    }
    Registered early(path);
    Document d;
    ASSERT_TRUE(d.load(other));
    EXPECT_EQ(kv::test::backgroundPixels(d), kv::test::backgroundPixels(second));
    EXPECT_TRUE(Registered::pending(path));
}

TEST(EarlyJpeg, TheLimitsInForceWhenTakenApply) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    writeJpegFile(quadrants(1000, 800), path, {.quality = 90});
    const uint64_t limit = decodePixelLimit();
    setDecodePixelLimit(500 * 500);
    Document direct;
    QString directError;
    EXPECT_FALSE(direct.load(path, {}, &directError));
    Registered early(path);
    Document d;
    QString error;
    EXPECT_FALSE(d.load(path, {}, &error));
    setDecodePixelLimit(limit);
    EXPECT_FALSE(directError.isEmpty());
    EXPECT_EQ(error, directError);
}

TEST(EarlyJpeg, OnlyJpegFilesAreRead) {
    QTemporaryDir dir;
    const QString png = dir.filePath("photo.png"), renamed = dir.filePath("png.jpg");
    ASSERT_TRUE(quadrants(64, 48).constQImage().save(png));
    ASSERT_TRUE(QFile::copy(png, renamed));
    // A pipe named on the command line must not hold the start up.
    const QString pipe = dir.filePath("pipe.jpg");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& path : {png, renamed, dir.filePath("missing.jpg"), pipe, dir.path(), QString()}) {
        EarlyJpegRead read(path.isEmpty() ? std::string() : local(path));
        EXPECT_FALSE(read.active());
        EarlyJpegRead::Result r;
        EXPECT_FALSE(read.take(r));
    }
    Document d;
    EXPECT_TRUE(d.load(renamed)); // the usual reader goes by content
}

TEST(EarlyJpeg, DroppingStopsTheReadAndUnregistersIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    writeJpegFile(quadrants(3000, 2000), path, {.quality = 90});
    Registered early(path);
    EarlyJpegRead::dropRegistered();
    EarlyJpegRead::Result r;
    EXPECT_FALSE(early.read.take(r));
    EXPECT_FALSE(Registered::pending(path));
    Document d;
    ASSERT_TRUE(d.load(path)); // read the usual way
    EXPECT_EQ(d.mainVersion()->image().layers.canvasSize(), QSize(3000, 2000));
}

// The size is known as soon as the header is read, while the rows are still being decoded; a
// read that will give nothing says so instead of keeping the asker waiting.
TEST(EarlyJpeg, TheHeaderIsToldBeforeThePixels) {
    QTemporaryDir dir;
    const QString colour = dir.filePath("colour.jpg"), grey = dir.filePath("grey.jpg"), broken = dir.filePath("broken.jpg");
    writeJpegFile(quadrants(3001, 1999, 20), colour, {.quality = 90});
    writeJpegFile(quadrants(333, 250).convertedTo(PixelFormat::ie8g), grey, {.quality = 85});
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(200, 'x'));
    }
    struct Case {
        QString path;
        bool known;
        int width, height, channels;
    };
    for (const Case& c : {Case{colour, true, 3001, 1999, 3}, Case{grey, true, 333, 250, 1}, Case{broken, false, 0, 0, 0}}) {
        SCOPED_TRACE(c.path.toStdString());
        Registered early(c.path);
        int w = 0, h = 0, channels = 0;
        // Only the read registered for that very path answers.
        EXPECT_FALSE(EarlyJpegRead::registeredHeader(local(dir.filePath("other.jpg")), w, h, channels));
        ASSERT_EQ(EarlyJpegRead::registeredHeader(local(c.path), w, h, channels), c.known);
        if (!c.known) {
            EXPECT_FALSE(Registered::pending(c.path));
            continue;
        }
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        EXPECT_EQ(channels, c.channels);
        EarlyJpegRead::Result r;
        ASSERT_TRUE(EarlyJpegRead::takeRegistered(local(c.path), r));
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_EQ(r.channels, channels);
        PixelAllocator::unmapBlock(r.block, r.blockBytes);
    }
    // Without a read registered there is nothing to wait for.
    int w = 0, h = 0, channels = 0;
    EXPECT_FALSE(EarlyJpegRead::registeredHeader(local(colour), w, h, channels));
}
