// Reading a photo ahead on its own thread, and Document::load taking what was read.
#include "imaging/document/document.h"
#include "imaging/document/prefetch.h"
#include "imaging/io/jpegcodec.h"
#include "documentphotos.h"
#include "quadrants.h"
#include "testutil.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::quadrants;

namespace {

// Polls finished() every 5 ms, up to 2000 times (about ten seconds), then fails if the read ahead
// still has not ended. Because the ASSERT sits in a void helper, a failure returns from this
// helper only, not from the calling test.
void waitFinished(const ImagePrefetch& p) {
    for (int i = 0; i < 2000 && !p.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(p.finished());
}

} // namespace

TEST(Prefetch, GivesWhatALoadOnTheSpotGives) {
    // Turned, with camera metadata, and damaged part-way.
    for (const char* name : {"orientation/landscape_6.jpg", "orientation/portrait_8.jpg", "cameras/Canon_40D.jpg",
                             "cameras/corrupted.jpg"}) {
        SCOPED_TRACE(name);
        const QString path = kv::test::photoFixture(name);
        Document direct;
        QString directError;
        // The load made on the spot is the reference: the load that takes the read ahead must give
        // the same success flag and error text. For the damaged file, the result is compared as it
        // comes rather than assumed to be a failure.
        const bool directRead = direct.load(path, {}, &directError);

        ImagePrefetch prefetch(path);
        // active() must hold for each of these JPEG fixtures. Registering offers this read to the
        // next Document::load of the same path, so the load below is expected to take it instead
        // of reading the file itself.
        ASSERT_TRUE(prefetch.active());
        ImagePrefetch::registerForLoad(&prefetch);
        Document ahead;
        QString aheadError;
        EXPECT_EQ(ahead.load(path, {}, &aheadError), directRead);
        EXPECT_EQ(aheadError, directError);
        // When both loads fail there is no image to compare, so only the flag and the error text
        // are checked.
        if (!directRead) continue;
        EXPECT_EQ(ahead.count(), 1);
        EXPECT_EQ(ahead.fileName(), path);
        EXPECT_FALSE(ahead.modified());
        const Image& a = ahead.mainVersion()->image();
        const Image& b = direct.mainVersion()->image();
        EXPECT_EQ(a.layers.canvasSize(), b.layers.canvasSize());
        EXPECT_EQ(kv::test::backgroundPixels(ahead), kv::test::backgroundPixels(direct));
        EXPECT_EQ(a.io.exif.present, b.io.exif.present);
        EXPECT_EQ(a.io.dpiX, b.io.dpiX);
        // Used once: nothing is left registered for the next load.
        Image again;
        bool ok = false;
        QString error;
        // take finds nothing here because the load above already used the registration.
        EXPECT_FALSE(ImagePrefetch::take(path, 0, again, ok, error));
    }
}

TEST(Prefetch, WhatWasReadIsTakenOnlyForThatFileUnchanged) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg"), other = dir.filePath("other.jpg");
    writeJpegFile(quadrants(320, 240, 0), path, {.quality = 92});
    writeJpegFile(quadrants(320, 240, 90), other, {.quality = 92});
    // The same length for both, so only the time tells them apart: bytes after the end
    // marker are ignored by readers.
    QFile a(path), b(other);
    ASSERT_TRUE(a.open(QIODevice::Append) && b.open(QIODevice::Append));
    // Padding both files with zeros to the longer length makes their sizes equal. At load time the
    // only difference the file system reports between them is then the modification time set
    // below.
    const qint64 length = std::max(a.size(), b.size());
    a.write(QByteArray(length - a.size(), '\0'));
    b.write(QByteArray(length - b.size(), '\0'));
    a.close();
    b.close();
    Document first;
    ASSERT_TRUE(first.load(path));
    Document second;
    ASSERT_TRUE(second.load(other));
    ASSERT_NE(kv::test::backgroundPixels(first), kv::test::backgroundPixels(second));

    const auto bytesOf = [](const QString& file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray firstBytes = bytesOf(path), otherBytes = bytesOf(other);
    const auto write = [&](const QByteArray& bytes) {
        QFile g(path);
        // An ASSERT in this void lambda leaves only the lambda, so the loop goes on even if the
        // file could not be opened.
        ASSERT_TRUE(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.write(bytes);
    };

    // Unchanged as far as the file system tells: the read is taken, not the file read again.
    // Rewritten since: what is there now is read.
    for (const bool keepTime : {true, false}) {
        SCOPED_TRACE(keepTime);
        write(firstBytes);
        ImagePrefetch p(path);
        // Waiting for finished() makes sure the read ahead holds the first photo's pixels before
        // the file is overwritten with the other photo's bytes.
        waitFinished(p);
        ImagePrefetch::registerForLoad(&p);
        // The time is taken after the read and before overwriting. Restoring it makes the
        // rewritten file look unchanged; moving it 5 seconds later makes the file look rewritten.
        const QDateTime time = QFileInfo(path).lastModified();
        write(otherBytes);
        QFile h(path);
        ASSERT_TRUE(h.open(QIODevice::ReadWrite));
        ASSERT_TRUE(h.setFileTime(keepTime ? time : time.addSecs(5), QFileDevice::FileModificationTime));
        h.close();
        Document d;
        ASSERT_TRUE(d.load(path));
        // With the time kept, the load gives the prefetched first photo although the file now
        // holds the other one. With the time moved, the file is read again and gives the second
        // photo.
        EXPECT_EQ(kv::test::backgroundPixels(d), kv::test::backgroundPixels(keepTime ? first : second));
    }
    {
        // Another file, or another frame, is read the usual way and leaves the read ahead be.
        writeJpegFile(quadrants(320, 240, 0), path, {.quality = 92});
        // This prefetch is not waited on, yet the matching take below still succeeds with ok set
        // and a 320x240 canvas.
        ImagePrefetch p(path);
        ImagePrefetch::registerForLoad(&p);
        Image img;
        bool ok = false;
        QString error;
        // A different path and frame 1 both return false without using up the registration, since
        // the third call, with the right path and frame 0, still succeeds.
        EXPECT_FALSE(ImagePrefetch::take(other, 0, img, ok, error));
        EXPECT_FALSE(ImagePrefetch::take(path, 1, img, ok, error));
        EXPECT_TRUE(ImagePrefetch::take(path, 0, img, ok, error));
        EXPECT_TRUE(ok);
        EXPECT_EQ(img.layers.canvasSize(), QSize(320, 240));
    }
}

TEST(Prefetch, OnlyJpegFilesAreReadAhead) {
    QTemporaryDir dir;
    const QString png = dir.filePath("photo.png");
    ASSERT_TRUE(quadrants(64, 48).constQImage().save(png));
    std::atomic<int> calls = 0;
    for (const QString& path : {png, dir.filePath("missing.jpg")}) {
        // Each callback bumps one counter, and none of them may ever run for a PNG or a missing
        // file.
        ImagePrefetch p(path, {.beforeRead = [&] { ++calls; },
                               .onDone = [&] { ++calls; },
                               .afterRead = [&](const Bitmap&) { ++calls; }});
        // Neither path gets a read ahead: one is not a JPEG and the other does not exist. So
        // active() is false, and even after registering there is nothing for take to hand over.
        EXPECT_FALSE(p.active());
        ImagePrefetch::registerForLoad(&p);
        Image img;
        bool ok = false;
        QString error;
        EXPECT_FALSE(ImagePrefetch::take(path, 0, img, ok, error));
    }
    Document d;
    EXPECT_TRUE(d.load(png));
    // A count of zero after the loop and after a normal load of the PNG shows that no read was
    // started.
    EXPECT_EQ(calls.load(), 0);
}

TEST(Prefetch, EndingBeforeTheReadEndsWaitsForIt) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    writeJpegFile(quadrants(1200, 800), path, {.quality = 90});
    // Each step once, in order, on the reading thread; the pixels given after are the photo's.
    std::vector<std::string> steps;
    std::vector<std::thread::id> threads;
    QSize afterSize;
    {
        // The callbacks write plain vectors with no lock. The checks after this block rely on the
        // prefetch's destructor waiting for the reading thread to finish.
        ImagePrefetch p(path, {.beforeRead = [&] { steps.push_back("before"); threads.push_back(std::this_thread::get_id()); },
                               .onDone = [&] { steps.push_back("done"); threads.push_back(std::this_thread::get_id()); },
                               .afterRead = [&](const Bitmap& pixels) {
                                   steps.push_back("after");
                                   threads.push_back(std::this_thread::get_id());
                                   afterSize = pixels.size();
                               }});
        // The prefetch is registered and then destroyed at once, with no load taking it, so
        // closing this block has to wait for the read to end.
        ImagePrefetch::registerForLoad(&p);
    }
    // onDone runs before afterRead, and each step runs exactly once.
    EXPECT_EQ(steps, (std::vector<std::string>{"before", "done", "after"}));
    ASSERT_EQ(threads.size(), 3u);
    // All three steps ran on one thread, and that thread is not the test's own.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(threads[1], threads[0]);
    EXPECT_EQ(threads[2], threads[0]);
    EXPECT_EQ(afterSize, QSize(1200, 800));
    // Its registration went with it.
    Image img;
    bool ok = false;
    QString error;
    // Destroying the prefetch removed its registration, so take finds nothing for the path.
    EXPECT_FALSE(ImagePrefetch::take(path, 0, img, ok, error));
}
