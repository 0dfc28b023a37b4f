// Autosaves without a window: the snapshot, the files, damage, a full disk and the sessions.
#include "imaging/document/autosavestore.h"
#include "imaging/document/document.h"
#include "imaging/io/safewrite.h"

#include "support/deadlock.h"
#include "support/filesizelimit.h"
#include "support/testutil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace kv::imaging;
using kv::test::imagesClose;

namespace {

// Each channel wraps at 256 through &255, and the seed shifts all three, so versions differ pixel
// by pixel. With seed 50, pixel (1, 0) is red 57, green 150, blue 51.
Image gradient(int w, int h, int seed, const QString& name) {
    Image img(w, h);
    Bitmap& b = img.layers.background()->bitmap;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 5 + seed * 3) & 255, (x + y + seed) & 255));
    img.versionName = name;
    return img;
}

// Noise: the compressor cannot shrink it, so the file is as large as the pixels.
Image noise(int w, int h) {
    // The rows are filled through scanline, three bytes per pixel. Random bytes give the
    // compressor nothing to shrink.
    Image img(w, h);
    Bitmap& b = img.layers.background()->bitmap;
    auto* rng = QRandomGenerator::global();
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.scanline(y);
        for (int x = 0; x < w * 3; ++x) row[x] = uint8_t(rng->generate());
    }
    return img;
}

// Three versions, the second with an edit in its history and a second layer, all modified.
std::unique_ptr<Document> threeVersions() {
    // The three versions get seeds 0, 50 and 99 so their pixels differ. Warm gets two history
    // steps, so only it can undo, and this lets the snapshot and recovery tests see the history
    // dropped.
    auto d = std::make_unique<Document>();
    d->addVersion(gradient(40, 30, 0, "Original"));
    Version* warm = d->addVersion(gradient(40, 30, 50, "Warm"));
    // The rectangle at (2, 2) with size 5 by 5 covers x and y from 2 to 6, the same span the loop
    // paints red.
    warm->editRect("Paint", 0, QRect(2, 2, 5, 5), [](Image& img) {
        for (int y = 2; y < 7; ++y)
            for (int x = 2; x < 7; ++x) img.layers.background()->bitmap.setPixel(x, y, qRgb(255, 0, 0));
    });
    warm->edit("Add layer", [](Image& img) {
        // The 10 by 8 layer at (12, 9) lies inside the 40 by 30 canvas, and its position is later
        // checked through layer rects.
        const int i = img.layers.addImageLayer(10, 8);
        img.layers.layerAs<ImageLayer>(i)->bitmap.fill(qRgb(0, 0, 255));
        img.layers.layer(i).posX = 12;
        img.layers.layer(i).posY = 9;
    });
    d->addVersion(gradient(40, 30, 99, "Cold"));
    // This path becomes the record's originalPath and every recovered version's io.fileName.
    d->setFileName("/photos/trip.kvlo");
    // Every version is flagged as modified so recovery can be checked to bring the flag back.
    for (Version* v : d->versions()) v->setModified(true);
    return d;
}

// Versions are compared by name, layer count, layer rect and exact pixels (tolerance 0). Each
// layer must be an ImageLayer, or the assertion stops the comparison.
void expectSameVersions(const Document& actual, const Document& expected) {
    ASSERT_EQ(actual.count(), expected.count());
    for (int i = 0; i < actual.count(); ++i) {
        const Image& a = actual.version(i)->image();
        const Image& e = expected.version(i)->image();
        EXPECT_EQ(a.versionName, e.versionName);
        ASSERT_EQ(a.layers.count(), e.layers.count()) << i;
        for (int l = 0; l < a.layers.count(); ++l) {
            EXPECT_EQ(a.layers.layer(l).rect(), e.layers.layer(l).rect()) << i << "/" << l;
            const auto* al = a.layers.layerAs<ImageLayer>(l);
            const auto* el = e.layers.layerAs<ImageLayer>(l);
            ASSERT_TRUE(al && el);
            EXPECT_TRUE(imagesClose(al->bitmap, el->bitmap, 0, QStringLiteral("autosave-%1-%2").arg(i).arg(l)));
        }
    }
}

QStringList filesIn(const QString& folder) {
    // Hidden and system files are listed too, so a temporary file left behind by a write would
    // show. The names are sorted so the result can be compared with fixed lists.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void write(const QString& folder, const QString& id, const Document& d, const QString& caption = "trip.kvlo") {
    // Takes the snapshot and writes it at once on the calling thread, with a default caption that
    // matches the tests' expectations.
    AutosaveSnapshot s = takeAutosaveSnapshot(d, caption);
    writeAutosave(folder, id, s);
}

} // namespace

TEST(AutosaveSnapshot, SharesEveryPixelLeavesTheHistoryAndStaysAsTakenWhileTheDocumentChanges) {
    auto d = threeVersions();
    AutosaveSnapshot s = takeAutosaveSnapshot(*d, "trip.kvlo");
    // There is one snapshot image per version, and the record counts the same three.
    ASSERT_EQ(s.versions.size(), 3u);
    EXPECT_EQ(s.record.versions, 3);
    EXPECT_EQ(s.record.originalPath, "/photos/trip.kvlo");
    EXPECT_EQ(s.record.caption, "trip.kvlo");
    for (int i = 0; i < 3; ++i) {
        const Image& taken = s.versions[size_t(i)];
        const Image& live = d->version(i)->image();
        EXPECT_FALSE(taken.history.canUndo());
        // Each image's io.description carries its version name as a leading "VersionName=...;"
        // entry.
        EXPECT_TRUE(taken.io.description.startsWith("VersionName=" + live.versionName + ";")) << taken.io.description.toStdString();
        ASSERT_EQ(taken.layers.count(), live.layers.count());
        for (int l = 0; l < live.layers.count(); ++l)
            EXPECT_TRUE(taken.layers.layerAs<ImageLayer>(l)->bitmap.sharesPixelsWith(live.layers.layerAs<ImageLayer>(l)->bitmap));
    }
    // Only the snapshot drops history; the live Warm version can still undo.
    EXPECT_TRUE(d->version(1)->image().history.canUndo());

    // The document goes on: its first write copies its own pixels, the snapshot keeps the old.
    const QRgb before = d->version(0)->image().layers.background()->bitmap.pixel(1, 1);
    // The snapshot still shares this bitmap, so the edit must copy the document's pixels rather
    // than change the shared ones.
    d->version(0)->editRect("Paint", 0, QRect(0, 0, 3, 3), [](Image& img) {
        img.layers.background()->bitmap.setPixel(1, 1, qRgb(1, 2, 3));
    });
    // A rename after the snapshot must not reach the name the snapshot took.
    d->rename(d->version(2), "Frozen");
    EXPECT_EQ(s.versions[0].layers.background()->bitmap.pixel(1, 1), before);
    EXPECT_EQ(d->version(0)->image().layers.background()->bitmap.pixel(1, 1), qRgb(1, 2, 3));
    EXPECT_EQ(s.versions[2].versionName, "Cold");
}

TEST(AutosaveFiles, RecoverEveryVersionWithItsNameTheOriginalPathAndModified) {
    QTemporaryDir dir;
    auto d = threeVersions();
    write(dir.path(), "doc1", *d);

    // The folder holds one project file and one record, and listAutosaves turns them into a single
    // entry.
    const auto entries = listAutosaves(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    const AutosaveEntry& e = entries[0];
    EXPECT_TRUE(e.ok()) << e.error.toStdString();
    EXPECT_EQ(e.id, "doc1");
    EXPECT_EQ(e.record.caption, "trip.kvlo");
    EXPECT_EQ(e.record.originalPath, "/photos/trip.kvlo");
    EXPECT_EQ(e.record.versions, 3);
    // The record time is in UTC and must lie within a minute of now.
    EXPECT_LE(qAbs(e.record.time.secsTo(QDateTime::currentDateTimeUtc())), 60);
    EXPECT_FALSE(e.thumbnail.isNull());

    QString error;
    // On failure recoverAutosave returns null and fills error.
    std::unique_ptr<Document> r = recoverAutosave(e, &error);
    ASSERT_TRUE(r) << error.toStdString();
    expectSameVersions(*r, *d);
    EXPECT_EQ(r->fileName(), "/photos/trip.kvlo");
    EXPECT_TRUE(r->complete());
    for (const Version* v : r->versions()) {
        EXPECT_TRUE(v->modified());
        EXPECT_FALSE(v->image().history.canUndo()); // the history starts anew
        // Every version takes the original path as its file name, not the autosave file's path.
        EXPECT_EQ(v->image().io.fileName, "/photos/trip.kvlo");
    }
}

TEST(AutosaveFiles, AnIncompleteDocumentComesBackIncomplete) {
    QTemporaryDir dir;
    auto d = threeVersions();
    // The incomplete state and its load error travel through the autosave.
    d->markIncomplete("File stream is corrupt");
    write(dir.path(), "doc1", *d);
    std::unique_ptr<Document> r = recoverAutosave(listAutosaves(dir.path()).at(0));
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->complete());
    EXPECT_EQ(r->loadError(), "File stream is corrupt");
}

TEST(AutosaveFiles, ANewerWriteReplacesTheOlderFileAndARemovalLeavesNothing) {
    QTemporaryDir dir;
    auto d = threeVersions();
    write(dir.path(), "doc1", *d);
    // The second id starts with the first, so name matching must use whole ids.
    write(dir.path(), "doc10", *d); // an id that starts like the other
    d->version(0)->editRect("Paint", 0, QRect(0, 0, 1, 1), [](Image& img) {
        img.layers.background()->bitmap.setPixel(0, 0, qRgb(9, 9, 9));
    });
    write(dir.path(), "doc1", *d);
    // Project files are named by id and write count: doc1, written twice, keeps only doc1-2.kvlo,
    // and its first file is gone. doc10 has its single doc10-1.kvlo.
    EXPECT_EQ(filesIn(dir.path()), QStringList({"doc1-2.kvlo", "doc1.autosave", "doc10-1.kvlo", "doc10.autosave"}));
    const auto entries = listAutosaves(dir.path());
    ASSERT_EQ(entries.size(), 2u);
    // entries[0] is doc1 in the order listAutosaves returns them, and it holds the later write.
    std::unique_ptr<Document> r = recoverAutosave(entries[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version(0)->image().layers.background()->bitmap.pixel(0, 0), qRgb(9, 9, 9));

    // Removing doc1 must leave doc10's files, despite the shared prefix.
    removeAutosave(dir.path(), "doc1");
    EXPECT_EQ(filesIn(dir.path()), QStringList({"doc10-1.kvlo", "doc10.autosave"}));
}

TEST(AutosaveFiles, AFullDiskKeepsTheOlderAutosaveWhole) {
    QTemporaryDir dir;
    Document d;
    d.addVersion(gradient(40, 30, 0, "Original"));
    d.version(0)->setModified(true);
    d.setFileName("/photos/small.jpg");
    write(dir.path(), "doc1", d, "small");
    const QStringList before = filesIn(dir.path());

    // The edit replaces the layers with an 800 by 600 noise image, so the new file is 800 × 600 ×
    // 3 = 1,440,000 bytes and cannot be compressed.
    d.version(0)->edit("Noise", [](Image& img) { img.layers = noise(800, 600).layers; });
    {
        kv::test::FileSizeLimit limit(256 * 1024); // the new file needs about 1.4 MB
        // The snapshot is taken inside the limit's scope, so only the write runs against it.
        AutosaveSnapshot s = takeAutosaveSnapshot(d, "small");
        try {
            writeAutosave(dir.path(), "doc1", s);
            // This is reached only if writeAutosave did not throw.
            FAIL() << "the write went through";
        } catch (const WriteError& e) {
            EXPECT_EQ(e.reason(), writeFailureReason(ENOSPC)) << e.what();
        }
    }
    // The limit has ended here. The folder must match the first write exactly, and that autosave
    // must still recover at its 40 by 30 size.
    EXPECT_EQ(filesIn(dir.path()), before); // no temporary file, no half file
    const auto entries = listAutosaves(dir.path());
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_TRUE(entries[0].ok()) << entries[0].error.toStdString();
    std::unique_ptr<Document> r = recoverAutosave(entries[0]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->version(0)->image().layers.background()->bitmap.size(), QSize(40, 30));
}

TEST(AutosaveFiles, DamagedAutosavesAreListedWithTheirErrorAndCanBeRemoved) {
    using Damage = std::function<void(const QString& folder)>;
    // The helper reads the whole file, changes it in memory and rewrites it truncated. An ASSERT
    // inside it returns only from the lambda.
    auto edit = [](const QString& path, const std::function<void(QByteArray&)>& change) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray b = f.readAll();
        f.close();
        change(b);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(b);
    };
    // doc1 was written once, so its project file has write number 1.
    auto project = [](const QString& folder) { return QDir(folder).filePath("doc1-1.kvlo"); };
    auto record = [](const QString& folder) { return QDir(folder).filePath("doc1.autosave"); };
    const struct {
        const char* what;
        Damage damage;
    } cases[] = {
        {"project cut short", [&](const QString& f) { edit(project(f), [](QByteArray& b) { b.chop(b.size() / 2); }); }},
        {"a byte changed", [&](const QString& f) { edit(project(f), [](QByteArray& b) { b[b.size() / 2] = char(b[b.size() / 2] ^ 0x5a); }); }},
        {"project gone", [&](const QString& f) { QFile::remove(project(f)); }},
        {"record gone", [&](const QString& f) { QFile::remove(record(f)); }},
        {"record garbage", [&](const QString& f) { edit(record(f), [](QByteArray& b) { b = "\x01\x02not json"; }); }},
        {"record empty", [&](const QString& f) { edit(record(f), [](QByteArray& b) { b.clear(); }); }},
        {"record cut short", [&](const QString& f) { edit(record(f), [](QByteArray& b) { b.chop(20); }); }},
        {"record points outside", [&](const QString& f) {
             // The record names the project file in quotes, so this makes it point into the parent
             // folder, which the reader must refuse.
             edit(record(f), [](QByteArray& b) { b.replace("\"doc1-1.kvlo\"", "\"../doc1-1.kvlo\""); });
         }},
        {"record of a newer kind", [&](const QString& f) {
             // This raises the record's format number above the one the writer uses.
             edit(record(f), [](QByteArray& b) { b.replace("\"format\": 1", "\"format\": 7"); });
         }},
    };
    auto d = threeVersions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // Each case starts from a fresh folder and a fresh write of the same document.
        write(dir.path(), "doc1", *d);
        c.damage(dir.path());
        const auto entries = listAutosaves(dir.path());
        ASSERT_EQ(entries.size(), 1u);
        // Each damaged autosave is still listed under its id, with a non-empty error, so it can be
        // offered or removed.
        EXPECT_FALSE(entries[0].ok());
        EXPECT_FALSE(entries[0].error.isEmpty());
        EXPECT_EQ(entries[0].id, "doc1");
        QString error;
        EXPECT_FALSE(recoverAutosave(entries[0], &error));
        // The recovery error must be the same text as the listed error.
        EXPECT_EQ(error, entries[0].error);
        removeAutosave(dir.path(), "doc1");
        // Removal must clear whatever is left, whether a file is missing or garbled.
        EXPECT_TRUE(filesIn(dir.path()).isEmpty()) << filesIn(dir.path()).join(", ").toStdString();
    }
}

TEST(AutosaveWriter, RunsTheJobsInOrderAndReportsEach) {
    QTemporaryDir dir;
    auto d = threeVersions();
    std::mutex m;
    std::vector<AutosaveWriter::Result> results;
    {
        AutosaveWriter w([&](const AutosaveWriter::Result& r) {
            // The callback's appends are guarded by a mutex so that the callback and the test
            // never touch results at the same time.
            std::lock_guard lock(m);
            results.push_back(r);
        });
        // doc1 gets sequence numbers 1 to 3 in order. The test only demands that reported
        // sequences rise and end at 3, so intermediate snapshots may go unreported.
        for (quint64 n = 1; n <= 3; ++n)
            w.write(dir.path(), "doc1", n, std::make_shared<AutosaveSnapshot>(takeAutosaveSnapshot(*d, "a")));
        w.write(dir.path(), "doc2", 7, std::make_shared<AutosaveSnapshot>(takeAutosaveSnapshot(*d, "b")));
        // The removal is queued after doc2's write, so it must win over it.
        w.remove(dir.path(), "doc2");
        // waitIdle returns once the queued jobs are done, and the scope end then destroys the
        // writer before any file is checked.
        w.waitIdle();
        EXPECT_TRUE(w.idle());
    }
    // doc2 was removed after (or instead of) its write; doc1 ends with the last snapshot.
    EXPECT_EQ(filesIn(dir.path()).filter("doc2").size(), 0);
    ASSERT_FALSE(results.empty());
    quint64 last = 0;
    for (const auto& r : results) {
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        if (r.id == "doc1") {
            EXPECT_GT(r.sequence, last); // never an older snapshot after a newer one
            last = r.sequence;
        }
    }
    EXPECT_EQ(last, 3u);
    // The last job queued was the removal, so its result comes last.
    EXPECT_TRUE(results.back().removed);
    EXPECT_EQ(listAutosaves(dir.path()).size(), 1u);
}

TEST(AutosaveSession, RunningSessionsNeverClaimEachOthersAutosaves) {
    QTemporaryDir root;
    auto d = threeVersions();
    AutosaveSession a(root.path());
    AutosaveSession b(root.path());
    ASSERT_TRUE(a.isValid() && b.isValid()) << a.error().toStdString();
    // Each session gets its own folder under the shared root.
    EXPECT_NE(a.folder(), b.folder());
    write(a.folder(), "doc1", *d);
    // a is still running, so its folder is not an orphan for b.
    EXPECT_TRUE(b.claimOrphans().empty());
    // Releasing an empty claim must leave a's autosave where it is.
    b.releaseOrphans();
    EXPECT_EQ(listAutosaves(a.folder()).size(), 1u);
}

TEST(AutosaveSession, ASessionWhoseProcessDiedIsClaimedByOneStartAtATime) {
    QTemporaryDir root;
    auto d = threeVersions();
    const QString dead = QDir(root.path()).filePath("session-dead");
    ASSERT_TRUE(QDir().mkpath(dead));
    // The lock file beside the folder belongs to a process that has died, which marks the session
    // as orphaned.
    ASSERT_TRUE(kv::test::leaveLockOfDeadProcess(dead + ".lock"));
    write(dead, "doc1", *d);
    write(dead, "doc2", *d);
    // An empty folder of another dead session is tidied away without being offered.
    const QString empty = QDir(root.path()).filePath("session-empty");
    ASSERT_TRUE(QDir().mkpath(empty));
    ASSERT_TRUE(kv::test::leaveLockOfDeadProcess(empty + ".lock"));

    AutosaveSession first(root.path());
    auto entries = first.claimOrphans();
    // Both of the dead session's autosaves are offered, and the empty folder is already gone.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(empty));
    {
        AutosaveSession second(root.path());
        // While the first session holds the claim, another start must get nothing.
        EXPECT_TRUE(second.claimOrphans().empty()); // the first start holds them
    }
    // Later: the files stay for the next start.
    first.releaseOrphans();
    AutosaveSession third(root.path());
    entries = third.claimOrphans();
    ASSERT_EQ(entries.size(), 2u);
    third.discard(entries[0]);
    // Adoption moves the autosave into third's own folder under the new id doc5.
    ASSERT_TRUE(third.adopt(entries[1], "doc5"));
    third.releaseOrphans();
    // With one autosave discarded and the other adopted, the dead folder is empty, so the release
    // deletes it and its lock.
    EXPECT_FALSE(QFileInfo::exists(dead)); // emptied and gone
    EXPECT_FALSE(QFileInfo::exists(dead + ".lock"));
    const auto own = listAutosaves(third.folder());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].id, "doc5");
    ASSERT_TRUE(own[0].ok()) << own[0].error.toStdString();
    std::unique_ptr<Document> r = recoverAutosave(own[0]);
    ASSERT_TRUE(r);
    // The adopted autosave still recovers to the original three versions.
    expectSameVersions(*r, *d);
}

TEST(AutosaveSession, AnEndedSessionLeavesNoFolder) {
    QTemporaryDir root;
    QString folder;
    {
        AutosaveSession s(root.path());
        ASSERT_TRUE(s.isValid());
        folder = s.folder();
        EXPECT_TRUE(QFileInfo(folder).isDir());
    }
    // Destroying the session deletes its folder and leaves the root with no entries at all, hidden
    // lock files included.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}
