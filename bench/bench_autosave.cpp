// Autosave of a 3-version document of 6000x4000 photos: the snapshot the UI thread takes, the
// write the worker does, beside the plain save of the same document (Document::save) and beside
// a snapshot that copies the pixels. Also what an edit costs on the UI thread while a write is
// in flight (its first write to a shared layer copies that layer once).
#include "imaging/document/autosavestore.h"
#include "imaging/document/document.h"
#include "photo.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace kv::imaging;
using kv::bench::photo;

namespace {

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Processor time of the calling thread: what an edit costs, apart from waiting for a core.
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QString loadAverage() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QStringLiteral("?");
}

void paint(Version* v, const QRect& r, QRgb c) {
    v->editRect("Paint", 0, r, [&](Image& img) {
        Bitmap& b = img.layers.background()->bitmap;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) b.setPixel(x, y, c);
    });
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int w = 6000, h = 4000;
    std::printf("autosave: 3 versions of %dx%d RGB (one layer each, own pixels), load average %s\n", w, h,
                qPrintable(loadAverage()));

    Document doc;
    for (int i = 0; i < 3; ++i) {
        Image img;
        img.layers.add(std::make_unique<ImageLayer>(photo(w, h, uint32_t(11 + i))));
        img.versionName = QStringLiteral("Version %1").arg(i + 1);
        Version* v = doc.addVersion(std::move(img));
        for (int k = 0; k < 20; ++k) paint(v, QRect(10 * k, 10 * k, 50, 50), qRgb(k * 10, 0, 0)); // a history
        v->setModified(true);
    }
    doc.setFileName(QStringLiteral("/photos/bench.kvlo"));

    // The snapshot on the UI thread: copy-on-write, no pixels copied.
    std::vector<double> snap;
    for (int i = 0; i < 51; ++i) {
        QElapsedTimer t;
        t.start();
        AutosaveSnapshot s = takeAutosaveSnapshot(doc, QStringLiteral("bench.kvlo"));
        snap.push_back(ms(t));
    }
    // Peer of the snapshot: the same copy with every pixel copied, as a snapshot without
    // shared buffers would have to.
    std::vector<double> deep;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer t;
        t.start();
        AutosaveSnapshot s = takeAutosaveSnapshot(doc, QStringLiteral("bench.kvlo"));
        for (Image& img : s.versions) img.layers.background()->bitmap.detach();
        deep.push_back(ms(t));
    }

    QTemporaryDir dir;
    // The worker's write (autosave) and the plain save of the same document.
    std::vector<double> write, save;
    for (int i = 0; i < 3; ++i) {
        AutosaveSnapshot s = takeAutosaveSnapshot(doc, QStringLiteral("bench.kvlo"));
        QElapsedTimer t;
        t.start();
        writeAutosave(dir.path(), QStringLiteral("doc1"), s);
        write.push_back(ms(t));
        t.restart();
        QString error;
        if (!doc.save(dir.filePath(QStringLiteral("plain.kvlo")), &error)) {
            std::printf("save failed: %s\n", qPrintable(error));
            return 1;
        }
        save.push_back(ms(t));
        for (Version* v : doc.versions()) v->setModified(true);
    }
    const double bytes = double(QFile(dir.filePath(QStringLiteral("plain.kvlo"))).size());

    // Edits on the UI thread while the worker writes.
    std::atomic<bool> done{false};
    AutosaveWriter writer([&](const AutosaveWriter::Result&) { done = true; });
    writer.write(dir.path(), QStringLiteral("doc1"), 1,
                 std::make_shared<AutosaveSnapshot>(takeAutosaveSnapshot(doc, QStringLiteral("bench.kvlo"))));
    std::vector<double> edits, editsCpu;
    int k = 0;
    while (!done) {
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        paint(doc.version(k % 3), QRect(100 + k % 500, 100, 30, 30), qRgb(0, k & 255, 0));
        edits.push_back(ms(t));
        editsCpu.push_back(threadCpuMs() - cpu);
        ++k;
        QThread::msleep(5);
    }
    writer.waitIdle();
    std::vector<double> later;
    for (int i = 0; i < 30; ++i) {
        QElapsedTimer t;
        t.start();
        paint(doc.version(i % 3), QRect(200 + i, 200, 30, 30), qRgb(0, 0, i));
        later.push_back(ms(t));
    }

    const double snapMs = median(snap), deepMs = median(deep), writeMs = median(write), saveMs = median(save);
    std::printf("snapshot (UI thread)        %8.3f ms median of %zu (max %.3f ms)\n", snapMs, snap.size(),
                *std::max_element(snap.begin(), snap.end()));
    std::printf("snapshot copying pixels     %8.1f ms median   ratio %.0fx\n", deepMs, deepMs / snapMs);
    std::printf("autosave write (worker)     %8.1f ms median of 3\n", writeMs);
    std::printf("plain save (Document::save) %8.1f ms median of 3, %.1f MB   ratio write/save %.2f\n", saveMs,
                bytes / 1e6, writeMs / saveMs);
    std::printf("edit of 30x30 during write  %8.2f ms median, %.1f ms max wall, %.1f ms max processor time"
                " (%zu edits; the first per layer copies it)\n",
                median(edits), *std::max_element(edits.begin(), edits.end()),
                *std::max_element(editsCpu.begin(), editsCpu.end()), edits.size());
    std::printf("edit of 30x30 after write   %8.2f ms median, %.1f ms max\n", median(later),
                *std::max_element(later.begin(), later.end()));
    std::printf("load average after          %s\n", qPrintable(loadAverage()));
    return 0;
}
