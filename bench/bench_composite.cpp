// Compositing: 5 RGBA layers of 6000x4000, normal blend at 50% opacity, flattened by our engine and
// by ImageMagick (`convert ... -flatten`) and libvips (`vips composite`) on the same pixels, plus
// the cost of copying a stack of 5 such layers. See bench/README.md for how the peers are timed.
#include "imaging/bitmap/allocator.h"
#include "imaging/layers/layerstack.h"
#include "imaging/render/blend.h"
#include "imaging/render/compositor.h"
#include "benchutil.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <cstdio>
#include <ctime>

using namespace kv::imaging;
using namespace kv::bench;

namespace {

// Medians are taken over kRuns flattens. kOpacity is set on every layer of the stack.
constexpr int kWidth = 6000, kHeight = 4000, kLayers = 5, kRuns = 7;
constexpr double kOpacity = 0.5;

// Colour waves and an alpha that takes every value from 0 to 255 across the image.
Bitmap layerPixels(int index) {
    // The colour lives in a 24-bit RGB bitmap and the alpha in the bitmap's separate plane, one
    // byte per pixel, which is why q is indexed by x and p by 3x.
    Bitmap b(kWidth, kHeight, PixelFormat::ie24RGB, Init::Uninitialized);
    Bitmap& a = b.alpha();
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        uint8_t* q = a.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            // The uint8_t casts wrap, so each channel repeats every 256 steps along its ramp.
            p[3 * x] = uint8_t(x * (index + 1) + y);
            p[3 * x + 1] = uint8_t(x + y * (index + 2));
            p[3 * x + 2] = uint8_t((x ^ y) + index * 40);
            // Alpha rises by one every 7 columns and every 5 rows. The index * 51 term shifts each
            // layer's pattern, so the five layers do not share the same alpha.
            q[x] = uint8_t((x / 7 + y / 5 + index * 51) & 255);
        }
    }
    a.setFull(false);
    return b;
}

// Straight RGBA bytes of a layer with the opacity folded into alpha: the peers have no per-layer
// opacity on the command line, so they get it for free.
QByteArray rgbaBytes(const Bitmap& b) {
    // Four bytes per pixel come to 96,000,000 bytes per layer. Bytes 2, 1 and 0 of each scanline
    // pixel come first, then alpha.
    QByteArray out(qsizetype(kWidth) * kHeight * 4, Qt::Uninitialized);
    auto* d = reinterpret_cast<uint8_t*>(out.data());
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* p = b.constScanline(y);
        const uint8_t* a = b.alphaPlane()->constScanline(y);
        for (int x = 0; x < kWidth; ++x, d += 4) {
            d[0] = p[3 * x + 2];
            d[1] = p[3 * x + 1];
            d[2] = p[3 * x];
            // This computes a * 128 + 128 shifted right 8, which is alpha halved and rounded. For
            // example, 255 gives 128, 1 gives 1 and 0 gives 0.
            d[3] = uint8_t((a[x] * int(kOpacity * 256) + 128) >> 8);
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::printf("composite: %d RGBA layers of %dx%d, normal, %.0f%% opacity, %d threads available\n", kLayers,
                kWidth, kHeight, kOpacity * 100, cv::getNumThreads());

    LayerStack stack;
    // pixels keeps every layer's Bitmap, so rgbaBytes can read the same pixels later for the
    // peers.
    std::vector<Bitmap> pixels;
    for (int i = 0; i < kLayers; ++i) {
        pixels.push_back(layerPixels(i));
        stack.add(std::make_unique<ImageLayer>(pixels.back()));
        stack.layer(i).opacity = kOpacity;
    }

    // ---- ours ----------------------------------------------------------------------------------
    QElapsedTimer t;
    t.start();
    // The first flatten is timed on its own and printed as the fresh-memory figure. It is not part
    // of the median.
    Bitmap result = flatten(stack);
    const double first = ms(t);
    // Median wall and processor time of flattening.
    auto timeFlatten = [&](double* cpu) {
        std::vector<double> wall, proc;
        for (int i = 0; i < kRuns; ++i) {
            result = Bitmap();
            const double c0 = cpuMs();
            t.restart();
            result = flatten(stack);
            wall.push_back(ms(t));
            proc.push_back(cpuMs() - c0);
        }
        *cpu = median(proc);
        return median(wall);
    };
    double cpu = 0;
    const double ours = timeFlatten(&cpu);
    std::vector<double> display;
    QImage screen;
    for (int i = 0; i < kRuns; ++i) {
        t.restart();
        // The display path composites into a premultiplied ARGB QImage. The same screen is reused
        // across runs.
        compositeInto(screen, stack);
        display.push_back(ms(t));
    }
    std::printf("ours   flatten (24-bit + alpha)    %8.1f ms  (processor time %.1f ms; first run, fresh memory: %.1f ms)\n",
                ours, cpu, first);
    std::printf("ours   display (premultiplied ARGB) %7.1f ms\n", median(display));

    // The SSE4.1 path is measured with AVX2 switched off. AVX2 is switched back on right after, so
    // nothing later runs without it.
    setAvx2Allowed(false);
    double sseCpu = 0;
    const double sse = timeFlatten(&sseCpu);
    setAvx2Allowed(true);
    std::printf("ours   flatten, SSE4.1 only        %8.1f ms  (processor time %.1f ms)\n", sse, sseCpu);
    // With --ours the run ends here, before any peer files are written.
    if (argc > 1 && QByteArray(argv[1]) == "--ours") return 0;

    // ---- peers ---------------------------------------------------------------------------------
    QTemporaryDir dir(scratchRoot() + "/kv-bench-XXXXXX");
    const QString convert = QStandardPaths::findExecutable("convert");
    const QString vips = QStandardPaths::findExecutable("vips");
    QStringList mpc, vfiles;
    const QString size = QStringLiteral("%1x%2").arg(kWidth).arg(kHeight);
    for (int i = 0; i < kLayers; ++i) {
        const QString raw = dir.filePath(QStringLiteral("layer%1.rgba").arg(i));
        QFile f(raw);
        // A short write counts as failure: anything other than exactly width x height x 4 bytes
        // exits with 1.
        if (!f.open(QIODevice::WriteOnly) || f.write(rgbaBytes(pixels[size_t(i)])) != qint64(kWidth) * kHeight * 4) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(raw));
            return 1;
        }
        f.close();
        // Each peer gets its own uncompressed, memory-mappable format, converted untimed.
        if (!convert.isEmpty()) {
            mpc << dir.filePath(QStringLiteral("layer%1.mpc").arg(i));
            run(convert, {"-size", size, "-depth", "8", "rgba:" + raw, mpc.last()});
        }
        if (!vips.isEmpty()) {
            vfiles << dir.filePath(QStringLiteral("layer%1.v").arg(i));
            rawRgbaToVips(vips, raw, kWidth, kHeight, vfiles.last());
        }
        // Each raw file is removed once both peers have their copy, so at most one raw layer sits
        // on disk at a time.
        QFile::remove(raw);
    }

    auto report = [&](const char* name, double full, double floor) {
        if (full < 0) {
            std::printf("%-6s failed\n", name);
            return;
        }
        // As in the adjustment benchmark, net is the command minus its load+save floor, kept at no
        // less than 1 ms. Both ratios divide by our median wall time.
        const double net = std::max(1.0, full - floor);
        std::printf("%-6s composite command %13.1f ms  (load+save floor %.1f ms, composite alone ~%.1f ms)\n", name,
                    full, floor, net);
        std::printf("       ratio peer/ours: %.1fx whole command, %.1fx composite alone\n", full / ours, net / ours);
    };
    if (convert.isEmpty()) {
        std::printf("ImageMagick: convert not found\n");
    } else {
        QStringList args = mpc;
        // With -background none, areas left uncovered stay transparent. -flatten layers the inputs
        // in the order they are given.
        args << "-background" << "none" << "-flatten" << dir.filePath("out.mpc");
        const double full = timeCommand(convert, args);
        const double floor = timeCommand(convert, {mpc.first(), dir.filePath("copy.mpc")});
        report("IM", full, floor);
    }
    if (vips.isEmpty()) {
        std::printf("libvips: vips not found\n");
    } else {
        QStringList modes;
        // vips composite takes one mode for each image after the first, so five layers need four
        // modes.
        for (int i = 1; i < kLayers; ++i) modes << "2"; // VIPS_BLEND_MODE_OVER
        const double full = timeCommand(vips, {"composite", vfiles.join(' '), dir.filePath("out.v"), modes.join(' ')});
        const double floor = timeCommand(vips, {"copy", vfiles.first(), dir.filePath("copy.v")});
        report("vips", full, floor);
    }

    // ---- stack copy ----------------------------------------------------------------------------
    result = Bitmap();
    screen = QImage();
    PixelAllocator& alloc = PixelAllocator::instance();
    const size_t before = alloc.stats().liveBytes;
    t.restart();
    constexpr int kCopies = 1000;
    std::vector<LayerStack> copies;
    // Reserving first keeps the vector from reallocating and moving stacks inside the timed loop.
    copies.reserve(kCopies);
    for (int i = 0; i < kCopies; ++i) copies.push_back(stack);
    // each is in milliseconds and is printed times 1000 as microseconds. For example, 2 ms for
    // 1000 copies prints 2.00 us.
    const double each = ms(t) / kCopies;
    const size_t after = alloc.stats().liveBytes;
    // The "MB of pixels" figure is the allocator's live bytes before copying, in 1,000,000-byte
    // megabytes. If the copies share their layers' pixels, the after figure stays close to it.
    std::printf("stack copy (%d layers, %.0f MB of pixels): %.2f us each; allocator live bytes %.1f MB before, "
                "%.1f MB after %d copies\n",
                kLayers, double(before) / 1e6, each * 1000, double(before) / 1e6, double(after) / 1e6, kCopies);
    return 0;
}
