// JPEG decode and encode of a 6000x4000 photo: ours (libjpeg-turbo straight into the engine's
// 24-bit rows) against libjpeg-turbo's own djpeg and cjpeg on the same files, in one run.
// Prints the best of several runs and the ratio ours / theirs (goal: within 1.1).
#include "imaging/io/imageio.h"
#include "imaging/io/jpegcodec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <ctime>

using namespace kv::imaging;

namespace {

// Photo-like content: smooth light with texture and noise, so the entropy coder has work.
Bitmap makePhoto(int w, int h) {
    Bitmap b(w, h, PixelFormat::ie24RGB, Init::Uninitialized);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < h; ++y) {
        uint8_t* d = b.scanline(y);
        for (int x = 0; x < w; ++x) {
            const int base = 60 + (x * 120 / w) + (y * 60 / h);
            const int tex = ((x / 7 + y / 5) % 9) * 6;
            d[3 * x] = uint8_t(std::clamp(base + tex + noise(rng), 0, 255));
            d[3 * x + 1] = uint8_t(std::clamp(base + 20 - tex / 2 + noise(rng), 0, 255));
            d[3 * x + 2] = uint8_t(std::clamp(base + 40 + noise(rng), 0, 255));
        }
    }
    return b;
}

void writePpm(const Bitmap& b, const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return;
    f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(b.width()).arg(b.height()).toLatin1());
    std::vector<char> row(size_t(b.width()) * 3);
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* s = b.constScanline(y);
        for (int x = 0; x < b.width(); ++x) { row[3 * x] = char(s[3 * x + 2]); row[3 * x + 1] = char(s[3 * x + 1]); row[3 * x + 2] = char(s[3 * x]); }
        f.write(row.data(), qint64(row.size()));
    }
}

// CPU milliseconds of this process and of its finished children: the machine is shared, and
// CPU time is what other load disturbs least.
double cpuMs(int who) {
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Timing {
    double wall = 1e30;
    double cpu = 1e30;
};

// Ours and the peer alternate, so that changing load hits both alike; best of `runs` each.
std::pair<Timing, Timing> compare(int runs, const std::function<void()>& ours, const std::function<void()>& peer) {
    Timing a, b;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        double c0 = cpuMs(RUSAGE_SELF);
        t.start();
        ours();
        a.wall = std::min(a.wall, t.nsecsElapsed() / 1e6);
        a.cpu = std::min(a.cpu, cpuMs(RUSAGE_SELF) - c0);
        c0 = cpuMs(RUSAGE_CHILDREN);
        t.start();
        peer();
        b.wall = std::min(b.wall, t.nsecsElapsed() / 1e6);
        b.cpu = std::min(b.cpu, cpuMs(RUSAGE_CHILDREN) - c0);
    }
    return {a, b};
}

void print(const char* what, const std::pair<Timing, Timing>& t) {
    std::printf("%-24s %9.1f %9.1f %7.2f %9.1f %9.1f %7.2f\n", what, t.first.wall, t.second.wall,
                t.first.wall / t.second.wall, t.first.cpu, t.second.cpu, t.first.cpu / t.second.cpu);
}

bool runTool(const QString& exe, const QStringList& args) {
    QProcess p;
    p.start(exe, args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString djpeg = QStandardPaths::findExecutable("djpeg"), cjpeg = QStandardPaths::findExecutable("cjpeg");
    if (djpeg.isEmpty() || cjpeg.isEmpty()) {
        std::fprintf(stderr, "djpeg/cjpeg not found (package libjpeg-turbo-progs)\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString ppm = dir.filePath("photo.ppm"), jpg = dir.filePath("photo.jpg");
    const Bitmap photo = makePhoto(6000, 4000);
    writePpm(photo, ppm);
    runTool(cjpeg, {"-quality", "90", "-outfile", jpg, ppm});
    std::printf("input: 6000x4000, %lld bytes JPEG (quality 90), %d runs, best time\n",
                static_cast<long long>(QFile(jpg).size()), runs);

    // Decode: the whole file into a bitmap, against djpeg writing PPM to /dev/null.
    const auto dec = compare(runs, [&] {
        const Bitmap b = readJpegFile(jpg);
        if (b.width() != 6000) std::abort();
    }, [&] { runTool(djpeg, {"-outfile", "/dev/null", jpg}); });

    // Encode at quality 90: our bitmap to a file, against cjpeg from the PPM.
    const Bitmap decoded = readJpegFile(jpg);
    const QString out1 = dir.filePath("ours.jpg"), out2 = dir.filePath("peer.jpg");
    JpegEncodeOptions o;
    o.quality = 90;
    const auto enc = compare(runs, [&] { writeJpegFile(decoded, out1, o); },
                             [&] { runTool(cjpeg, {"-quality", "90", "-outfile", out2, ppm}); });

    // Through the public entry point as the editor uses it (detection, metadata, limits).
    const auto load = compare(runs, [&] { ImageIO::load(jpg); }, [&] { runTool(djpeg, {"-outfile", "/dev/null", jpg}); });

    std::printf("%-24s %9s %9s %7s %9s %9s %7s\n", "operation", "wall ours", "peer", "ratio", "cpu ours", "peer", "ratio");
    print("decode vs djpeg", dec);
    print("encode q90 vs cjpeg", enc);
    print("ImageIO::load vs djpeg", load);
    std::printf("output sizes: ours %lld, cjpeg %lld bytes\n", static_cast<long long>(QFile(out1).size()),
                static_cast<long long>(QFile(out2).size()));
    return 0;
}
