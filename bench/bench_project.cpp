// Project files: save and load a document of 3 versions x 3 layers of 6000x4000 photos against
// plain zlib at level 6 deflating and inflating the same raw layer bytes on the same two cores
// (one layer per core at a time), interleaved, with the output sizes of both. Then the save of
// 3 versions of one photo each against the format's floor, and the compression levels on one
// layer and on a real camera photo. Usage: bench_project [runs]
#include "benchutil.h"
#include "imaging/bitmap/resample.h"
#include "imaging/io/imageio.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/rawbitmap.h"
#include "imaging/render/compositor.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <libdeflate.h>
#include <thread>
#include <unistd.h>
#include <zlib.h>

using namespace kv::imaging;
using namespace kv::bench;

namespace {

// Smooth gradients and soft blobs with sensor-like noise, drawn for each channel on its own (a
// noise shared by the three channels leaves only 16 colours in any small area, which deflate
// encoders treat very differently from a photo). Compresses to about 0.8 of its size, as camera
// photos do.
Bitmap photo(int w, int h, uint32_t seed) {
    Bitmap b(w, h, PixelFormat::ie24RGB, Init::Uninitialized);
    const double fx = 2 + (seed % 4), fy = 2 + (seed % 3), ph = 0.9 * seed;
    uint64_t state = seed;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.scanline(y);
        const double vy = double(y) / h;
        for (int x = 0; x < w; ++x) {
            const double vx = double(x) / w;
            const double base = 0.5 + 0.25 * std::sin(fx * vx + ph) * std::cos(fy * vy) + 0.2 * (vx - vy);
            uint64_t z = (state += 0x9E3779B97F4A7C15ull); // splitmix64
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            z ^= z >> 31;
            for (int c = 0; c < 3; ++c) {
                const int n = int((z >> (16 + 12 * c)) & 7) + int((z >> (20 + 12 * c)) & 7) - 7; // triangular, -7..7
                row[3 * x + c] = uint8_t(std::clamp(base * (0.8 + 0.1 * c) * 255 + n, 0.0, 255.0));
            }
        }
    }
    return b;
}

QByteArray rawOf(const Bitmap& b) {
    QByteArray r(qsizetype(rawBitmapSize(b)), Qt::Uninitialized);
    encodeRawBitmap(b, {}, reinterpret_cast<uint8_t*>(r.data()));
    return r;
}

// Runs job(i) for i in [0, n) on `threads` threads, each taking the next index.
template <class Job> void onThreads(int n, int threads, Job job) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < n;) job(i);
        });
    for (auto& th : pool) th.join();
}

// A peer's row with `ours` given prints how many times our time the peer took.
void row(const char* label, const Summary& s, const Summary* ours = nullptr, const char* goal = nullptr) {
    std::printf("  %-40s cpu %8.0f ms  wall %8.0f ms", label, s.cpuMedian, s.wallMedian);
    if (ours)
        std::printf("   peer/ours cpu %.2f, wall %.2f%s%s", s.cpuMedian / ours->cpuMedian, s.wallMedian / ours->wallMedian,
                    goal ? " " : "", goal ? goal : "");
    std::printf("\n");
}

// libdeflate levels against zlib 6 on one raw layer: size and one-core time.
void levels(const char* what, const QByteArray& raw) {
    const auto* in = reinterpret_cast<const uint8_t*>(raw.constData());
    std::vector<uint8_t> out(compressBound(uLong(raw.size())) + 1024);
    size_t zlibSize = 0;
    std::vector<size_t> sizes(3);
    const int lv[] = {2, 4, 6};
    std::vector<std::function<void()>> fns{[&] {
        uLongf n = uLongf(out.size());
        compress2(out.data(), &n, in, uLong(raw.size()), 6);
        zlibSize = n;
    }};
    for (int i = 0; i < 3; ++i)
        fns.push_back([&, i] {
            libdeflate_compressor* c = libdeflate_alloc_compressor(lv[i]);
            sizes[size_t(i)] = libdeflate_zlib_compress(c, in, size_t(raw.size()), out.data(), out.size());
            libdeflate_free_compressor(c);
        });
    const std::vector<Summary> s = interleaved(3, fns);
    std::printf("  %s, %.1f MB raw: zlib 6 ratio %.3f, %.0f ms\n", what, raw.size() / 1e6, double(zlibSize) / raw.size(),
                s[0].cpuMedian);
    for (int i = 0; i < 3; ++i)
        std::printf("    libdeflate %d%s: %+.2f %% size, %.0f ms (%.2fx zlib 6)\n", lv[i], lv[i] == kDeflateLevel ? " (ours)" : "",
                    100.0 * (double(sizes[size_t(i)]) / double(zlibSize) - 1), s[size_t(i) + 1].cpuMedian,
                    s[0].cpuMedian / s[size_t(i) + 1].cpuMedian);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int w = 6000, h = 4000, versionsCount = 3, layersCount = 3, threads = 2;
    printLoad("at start");
    std::printf("project: %d versions x %d layers of %dx%d RGB; zlib on %d threads, ours on %d (codec pool); median of "
                "%d interleaved runs\n\n",
                versionsCount, layersCount, w, h, threads, std::max(1, QThread::idealThreadCount()), runs);

    std::vector<Bitmap> pictures;
    for (int i = 0; i < layersCount; ++i) pictures.push_back(photo(w, h, uint32_t(17 + i)));
    std::vector<std::unique_ptr<Image>> doc;
    std::vector<Image*> versions;
    for (int v = 0; v < versionsCount; ++v) {
        auto img = std::make_unique<Image>();
        for (const Bitmap& p : pictures) img->layers.add(std::make_unique<ImageLayer>(p));
        img->io.description = QStringLiteral("VersionName=V%1;").arg(v);
        versions.push_back(img.get());
        doc.push_back(std::move(img));
    }
    std::vector<QByteArray> raws;
    for (const Bitmap& p : pictures) raws.push_back(rawOf(p));
    const int jobs = versionsCount * layersCount;

    // The peer: zlib 6 over the 9 raw layers, one layer per thread at a time; its streams of
    // the 3 pictures are kept for inflating.
    std::vector<QByteArray> zlibOut(raws.size());
    std::atomic<uint64_t> zlibTotal{0};
    auto zlibDeflate = [&] {
        zlibTotal = 0;
        onThreads(jobs, threads, [&](int i) {
            const QByteArray& r = raws[size_t(i) % raws.size()];
            uLongf n = compressBound(uLong(r.size()));
            QByteArray z(qsizetype(n), Qt::Uninitialized);
            compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(r.constData()), uLong(r.size()), 6);
            z.resize(qsizetype(n));
            zlibTotal += n;
            if (i < int(raws.size())) zlibOut[size_t(i)] = z;
        });
    };
    auto zlibInflate = [&] {
        onThreads(jobs, threads, [&](int i) {
            const size_t k = size_t(i) % raws.size();
            QByteArray out(raws[k].size(), Qt::Uninitialized);
            uLongf n = uLongf(out.size());
            uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(zlibOut[k].constData()),
                       uLong(zlibOut[k].size()));
        });
    };

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.kvlo");
    QString error;
    bool ok = true;
    auto save = [&] { ok = writeProject(versions, path, &error) && ok; };
    auto load = [&] {
        ProjectContents c = readProject(path);
        ok = ok && c.error.isEmpty() && c.versions.size() == size_t(versionsCount);
    };
    const std::vector<Summary> sv = interleaved(runs, {save, zlibDeflate});
    const std::vector<Summary> ld = interleaved(runs, {load, zlibInflate});
    if (!ok) {
        std::fprintf(stderr, "save or load failed: %s\n", qPrintable(error));
        return 1;
    }
    uint64_t rawTotal = 0;
    for (int i = 0; i < jobs; ++i) rawTotal += uint64_t(raws[size_t(i) % raws.size()].size());
    const qint64 fileSize = QFileInfo(path).size();
    std::printf("  raw layers %.1f MB; zlib 6 streams %.1f MB (ratio %.3f); project file %.1f MB (ratio %.3f, %+.2f %% "
                "against zlib 6, headers and thumbnails included)\n",
                rawTotal / 1e6, zlibTotal / 1e6, double(zlibTotal) / rawTotal, fileSize / 1e6,
                double(fileSize) / rawTotal, 100.0 * (double(fileSize) / double(zlibTotal) - 1));
    row("ours: save (writeProject, 9 layers)", sv[0]);
    row("zlib 6 deflate, 9 layers on 2 threads", sv[1], &sv[0], "(goal >= 2)");
    row("ours: load (readProject)", ld[0]);
    row("zlib inflate, 9 layers on 2 threads", ld[1], &ld[0], "(goal >= 1.5)");

    // Save of a 3-version document of one 24 MP photo each against the format's floor: the
    // three layers compressed on both cores, written plainly and flushed to disk like the save
    // (no headers, thumbnails, temporary file or rename).
    std::vector<std::unique_ptr<Image>> doc3;
    std::vector<Image*> v3;
    for (int v = 0; v < 3; ++v) {
        auto img = std::make_unique<Image>();
        img->layers.add(std::make_unique<ImageLayer>(pictures[size_t(v) % pictures.size()]));
        img->io.description = QStringLiteral("VersionName=V%1;").arg(v);
        v3.push_back(img.get());
        doc3.push_back(std::move(img));
    }
    auto floorSave = [&] {
        std::vector<PooledBytes> parts(3);
        onThreads(3, threads, [&](int i) { parts[size_t(i)] = compressRawBitmapPooled(pictures[size_t(i)], {}); });
        QFile plain(dir.filePath("floor.bin"));
        plain.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const PooledBytes& part : parts) plain.write(reinterpret_cast<const char*>(part.data()), qint64(part.size()));
        plain.flush();
        ::fsync(plain.handle());
    };
    auto safeSave = [&] { ok = writeProject(v3, dir.filePath("three.kvlo"), &error) && ok; };
    const std::vector<Summary> fl = interleaved(runs, {safeSave, floorSave});
    std::printf("\n  3 x 24 MP: save with the safe write %.0f ms wall (%.0f ms cpu), floor %.0f ms wall (%.0f ms cpu): ratio "
                "%.2f wall (goal <= 1.15)\n",
                fl[0].wallMedian, fl[0].cpuMedian, fl[1].wallMedian, fl[1].cpuMedian, fl[0].wallMedian / fl[1].wallMedian);

    // Where the save goes: one layer through our compressor on one core, the thumbnail.
    const std::vector<Summary> parts = interleaved(runs, {
        [&] { compressRawBitmapPooled(pictures[0], {}); },
        [&] { flatten(versions[0]->layers); },
        [&] {
            const Bitmap merged = flattenShared(v3[0]->layers);
            const QSize ts = thumbnailSize(merged.width(), merged.height());
            resample(merged, ts.width(), ts.height(), rfTriangle);
        },
    });
    std::printf("  one layer through our compressor: %.0f ms cpu; thumbnail: flatten of 3 layers %.0f ms, one layer "
                "shared and scaled %.0f ms cpu\n\n",
                parts[0].cpuMedian, parts[1].cpuMedian, parts[2].cpuMedian);

    // The level: libdeflate's against zlib 6, on this synthetic layer and on a real photo.
    levels("synthetic photo layer", raws[0]);
    const QString camera = QStringLiteral(KV_SOURCE_DIR "/tests/fixtures/photos/cameras/corrupted.jpg");
    try {
        levels("camera photo 3648x2736 (tests/fixtures/.../corrupted.jpg, decoded)", rawOf(ImageIO::load(camera)));
    } catch (const std::exception& e) {
        std::printf("  (no camera photo: %s)\n", e.what());
    }
    std::printf("\n");
    printLoad("at end");
    return 0;
}
