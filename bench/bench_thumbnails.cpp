// Thumbnails of a folder of 200 photos of 6000x4000, made the way the browser's strip makes
// them (loadThumbnail on a thread pool, files in strip order), against libvips on the same
// files: vips_thumbnail in process on as many threads (one file per thread, vips itself on one
// thread each), and the vipsthumbnail command. The like-for-like rows take the 160 files
// without a camera thumbnail, so both sides decode every one; the whole folder, where ours may
// take the 40 camera thumbnails and vips decodes anyway, is a row of its own. Every file is
// read once beforehand (the page cache). Prints the time until the first 20 and until all are
// ready, the processor time, and which path each file took. Goals: first 20 within 1 s, the
// whole folder faster than the peer. Usage: bench_thumbnails [side = 128] [runs = 3]
#ifdef KV_HAVE_VIPS
#include <vips/vips.h> // before Qt, whose "signals" macro breaks the GLib headers
#endif

#include "../tests/support/exifthumbnail.h"
#include "benchutil.h"
#include "imaging/bitmap/bitmap.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/thumbnail.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <sys/resource.h>

using namespace kv::imaging;

namespace {

constexpr int kFiles = 200;
constexpr int kFirst = 20;
constexpr int kWithCameraThumbnail = 40; // every fifth file, like a mix of camera and edited files
constexpr int kW = 6000, kH = 4000;

// A photo-like picture: smooth shading with fine noise, so the JPEG is of a realistic size.
Bitmap basePicture() {
    Bitmap b(kW, kH, PixelFormat::ie24RGB, Init::Uninitialized);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = b.scanline(y);
        for (int x = 0; x < kW; ++x) {
            const double fx = double(x) / kW, fy = double(y) / kH;
            row[3 * x + 2] = uint8_t(std::clamp(int(120 + 100 * std::sin(fx * 9 + fy * 3)) + noise(rng), 0, 255));
            row[3 * x + 1] = uint8_t(std::clamp(int(110 + 90 * std::cos(fy * 7 - fx * 2)) + noise(rng), 0, 255));
            row[3 * x + 0] = uint8_t(std::clamp(int(100 + 80 * std::sin((fx + fy) * 5)) + noise(rng), 0, 255));
        }
    }
    return b;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The folder is made once and kept under /tmp: writing 200 large JPEGs takes a while.
QStringList ensureFolder(const QString& folder) {
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < kFiles; ++i) files << QDir(folder).filePath(QString("IMG_%1.jpg").arg(i + 1, 4, 10, QChar('0')));
    if (QFile::exists(QDir(folder).filePath("complete"))) return files;
    std::printf("making %d photos of %dx%d in %s (once)...\n", kFiles, kW, kH, qPrintable(folder));
    std::fflush(stdout);
    Bitmap base = basePicture();
    for (int i = 0; i < kFiles; ++i) {
        // Each file differs: a band of the picture is tinted by the file number.
        Bitmap b = base;
        const int y0 = (i * 37) % (kH - 400);
        for (int y = y0; y < y0 + 400; ++y) {
            uint8_t* row = b.scanline(y);
            for (int x = 0; x < kW; ++x) row[3 * x + (i % 3)] = uint8_t(std::min(255, row[3 * x + (i % 3)] + 60));
        }
        writeJpegFile(b, files[i], {.quality = 90});
        if (i % (kFiles / kWithCameraThumbnail) == 0) {
            // Camera-like: a 160x107 thumbnail in the EXIF block.
            const QImage small = b.constQImage().scaled(160, 107, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const QString thumbPath = files[i] + ".thumb";
            writeJpegFile(Bitmap::fromQImage(small), thumbPath, {.quality = 80});
            const QByteArray withExif = kv::test::withExifThumbnail(readAll(files[i]), readAll(thumbPath));
            QFile::remove(thumbPath);
            QFile out(files[i]);
            if (!out.open(QIODevice::WriteOnly) || out.write(withExif) != withExif.size()) std::abort();
        }
    }
    QFile(QDir(folder).filePath("complete")).open(QIODevice::WriteOnly);
    return files;
}

// Processor time of this process (all threads) or of its finished children, in ms. The machine
// is shared: processor time says what the work costs when wall time says who else is running.
double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct OurRun {
    double first = 0; // ms until kFirst thumbnails are ready
    double all = 0;
    double cpu = 0;
    std::map<ThumbnailSource, int> sources;
    int failed = 0;
};

OurRun runOurs(const QStringList& files, int side) {
    QThreadPool pool;
    pool.setMaxThreadCount(thumbnailThreadCount()); // as the strip's loader
    std::vector<double> done(size_t(files.size()));
    std::vector<ThumbnailSource> source(size_t(files.size()));
    std::vector<char> ok(size_t(files.size()));
    const double cpu0 = cpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < files.size(); ++i)
        pool.start([&, i] {
            ThumbnailDetails d;
            const QImage img = loadThumbnail(files[i], side, &d);
            source[size_t(i)] = d.source;
            ok[size_t(i)] = !img.isNull();
            done[size_t(i)] = t.nsecsElapsed() / 1e6;
        });
    pool.waitForDone();
    OurRun r;
    r.cpu = cpuMs(RUSAGE_SELF) - cpu0;
    std::vector<double> sorted = done;
    std::sort(sorted.begin(), sorted.end());
    r.first = sorted[kFirst - 1];
    r.all = sorted.back();
    for (size_t i = 0; i < done.size(); ++i) {
        ++r.sources[source[i]];
        r.failed += ok[i] ? 0 : 1;
    }
    return r;
}

// vipsthumbnail over `files`, split over `processes` parallel runs; wall time in ms, the
// processor time of the runs in `cpu`.
double runVips(const QString& exe, const QStringList& files, int side, int processes, const QString& outDir,
               double* cpu = nullptr) {
    const double cpu0 = cpuMs(RUSAGE_CHILDREN);
    QElapsedTimer t;
    t.start();
    std::vector<std::unique_ptr<QProcess>> running;
    const int per = int(std::ceil(double(files.size()) / processes));
    for (int p = 0; p < processes; ++p) {
        const QStringList part = files.mid(p * per, per);
        if (part.isEmpty()) break;
        auto proc = std::make_unique<QProcess>();
        proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc->start(exe, QStringList{"-s", QString::number(side), "-o", outDir + "/%s.jpg"} + part);
        running.push_back(std::move(proc));
    }
    for (auto& p : running) {
        p->waitForFinished(-1);
        if (p->exitCode() != 0) std::fprintf(stderr, "vipsthumbnail failed\n");
    }
    const double wall = t.nsecsElapsed() / 1e6;
    if (cpu) *cpu = cpuMs(RUSAGE_CHILDREN) - cpu0;
    return wall;
}

#ifdef KV_HAVE_VIPS
// vips_thumbnail over `files` on a pool of `threads` threads, one file per thread at a time,
// as ours runs; the thumbnail is computed into memory. Wall time in ms, processor time in `cpu`.
double runVipsInProcess(const QStringList& files, int side, int threads, double* cpu) {
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    std::atomic<int> failed{0};
    const double cpu0 = cpuMs(RUSAGE_SELF);
    QElapsedTimer t;
    t.start();
    for (const QString& f : files)
        pool.start([&, f] {
            VipsImage* out = nullptr;
            if (vips_thumbnail(f.toLocal8Bit().constData(), &out, side, "height", side, nullptr)) {
                ++failed;
                return;
            }
            size_t n = 0;
            void* mem = vips_image_write_to_memory(out, &n);
            if (!mem) ++failed;
            g_free(mem);
            g_object_unref(out);
        });
    pool.waitForDone();
    const double wall = t.nsecsElapsed() / 1e6;
    *cpu = cpuMs(RUSAGE_SELF) - cpu0;
    if (failed) std::fprintf(stderr, "vips_thumbnail failed %d times\n", failed.load());
    return wall;
}
#endif

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int side = argc > 1 ? std::max(16, std::atoi(argv[1])) : 128;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const QString vips = QStandardPaths::findExecutable("vipsthumbnail");
    if (vips.isEmpty()) {
        std::fprintf(stderr, "needs vipsthumbnail (libvips-tools)\n");
        return 1;
    }
    const QStringList files = ensureFolder(QDir::tempPath() + "/kv_bench_thumbnails_6000x4000");
    qint64 bytes = 0;
    for (const QString& f : files) bytes += QFileInfo(f).size();
    const int threads = thumbnailThreadCount();
    std::printf("input: %d JPEGs of %dx%d (%.0f MB in all, %d with a 160x107 camera thumbnail), thumbnails of %d px, "
                "%d threads, best of %d interleaved runs (files in the page cache)\n",
                kFiles, kW, kH, bytes / 1e6, kWithCameraThumbnail, side, threads, runs);

    kv::bench::printLoad("at start");
#ifdef KV_HAVE_VIPS
    if (VIPS_INIT(argv[0])) return 1;
    vips_concurrency_set(1); // one thread per call: the files are spread over the threads
    vips_cache_set_max(0);
#endif
    // A real warm-up: every file read once, so that both sides find them in the page cache.
    for (const QString& f : files) readAll(f);
    QStringList decodeOnly; // the 160 files without a camera thumbnail
    for (int i = 0; i < files.size(); ++i)
        if (i % (kFiles / kWithCameraThumbnail) != 0) decodeOnly << files[i];

    QTemporaryDir out;
    runOurs(files.mid(0, 4), side); // the thread pool
    struct Best {
        double first = 1e18, all = 1e18, cpu = 1e18;
    };
    Best oursDecode, oursFolder, vipsProc, vipsFolder, vipsIn, vipsInFirst;
    OurRun folderRun;
    auto keep = [](Best& b, double first, double all, double cpu) {
        b.first = std::min(b.first, first);
        b.all = std::min(b.all, all);
        b.cpu = std::min(b.cpu, cpu);
    };
    for (int r = 0; r < runs; ++r) {
        const OurRun d = runOurs(decodeOnly, side);
        keep(oursDecode, d.first, d.all, d.cpu);
        double cpu = 0;
#ifdef KV_HAVE_VIPS
        const double inAll = runVipsInProcess(decodeOnly, side, threads, &cpu);
        double cpuFirst = 0;
        const double inFirst = runVipsInProcess(decodeOnly.mid(0, kFirst), side, threads, &cpuFirst);
        keep(vipsIn, inFirst, inAll, cpu);
#endif
        const double procAll = runVips(vips, decodeOnly, side, threads, out.path(), &cpu);
        const double procFirst = runVips(vips, decodeOnly.mid(0, kFirst), side, threads, out.path());
        keep(vipsProc, procFirst, procAll, cpu);
        const OurRun f = runOurs(files, side);
        if (f.all < oursFolder.all) folderRun = f;
        keep(oursFolder, f.first, f.all, f.cpu);
        const double folderAll = runVips(vips, files, side, threads, out.path(), &cpu);
        keep(vipsFolder, 0, folderAll, cpu);
    }
    std::printf("\nthe %d files without a camera thumbnail (both sides decode each):\n", int(decodeOnly.size()));
    std::printf("  %-44s first %d %7.1f ms   all %8.1f ms   cpu %8.0f ms\n", "ours (loadThumbnail, strip order)", kFirst,
                oursDecode.first, oursDecode.all, oursDecode.cpu);
#ifdef KV_HAVE_VIPS
    std::printf("  %-44s first %d %7.1f ms   all %8.1f ms   cpu %8.0f ms   cpu ratio peer/ours %.2f\n",
                "vips_thumbnail in process, same threads", kFirst, vipsIn.first, vipsIn.all, vipsIn.cpu,
                vipsIn.cpu / oursDecode.cpu);
#endif
    std::printf("  %-44s first %d %7.1f ms   all %8.1f ms   cpu %8.0f ms   cpu ratio peer/ours %.2f\n",
                "vipsthumbnail, as many processes", kFirst, vipsProc.first, vipsProc.all, vipsProc.cpu,
                vipsProc.cpu / oursDecode.cpu);
    std::printf("\nthe whole folder (ours takes the 40 camera thumbnails, vips decodes them all):\n");
    std::printf("  paths taken:");
    for (const auto& [source, n] : folderRun.sources) std::printf(" %s %d;", qPrintable(thumbnailSourceName(source)), n);
    std::printf(" failed %d\n", folderRun.failed);
    std::printf("  %-44s first %d %7.1f ms   all %8.1f ms   cpu %8.0f ms\n", "ours", kFirst, oursFolder.first,
                oursFolder.all, oursFolder.cpu);
    std::printf("  %-44s            all %8.1f ms   cpu %8.0f ms\n", "vipsthumbnail, as many processes", vipsFolder.all,
                vipsFolder.cpu);
    kv::bench::printLoad("at end");
    return 0;
}
