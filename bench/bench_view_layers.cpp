// Layer commands on big stacks: "Merge All" of 10 layers of 6000x4000 (mixed opacity and blend
// operations) beside the composite of the same stack and beside `vips composite`, the pixel
// memory a duplicated 24 MP layer costs before and after one side is painted, and the repaint of
// an image view after an opacity or blend change made the way the layer panel makes it.
#include "imaging/layers/layerops.h"
#include "imaging/document/version.h"
#include "imaging/render/compositor.h"
#include "widgets/imageview/imageview.h"
#include "benchutil.h"

#include <QFile>
#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

using namespace kv::imaging;
using namespace kv::bench;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kLayers = 10, kRuns = 3;

// Operation of each layer above the background, with the libvips blend mode of the same name.
const struct { TIERenderOperation op; int vipsMode; double opacity; } kMix[kLayers - 1] = {
    {ielNormal, 2, 0.8},   {ielMul, 14, 1.0},    {ielScreen, 15, 0.6}, {ielOverlay, 16, 0.5}, {ielNormal, 2, 0.7},
    {ielMIN, 17, 0.9},     {ielMAX, 18, 0.4},    {ielNormal, 2, 1.0},  {ielMul, 14, 0.5},
};

Bitmap layerPixels(int index, bool opaque) {
    Bitmap b(kWidth, kHeight, PixelFormat::ie24RGB, Init::Uninitialized);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            p[3 * x] = uint8_t(x * (index + 1) + y);
            p[3 * x + 1] = uint8_t(x + y * (index + 2));
            p[3 * x + 2] = uint8_t((x ^ y) + index * 40);
        }
    }
    if (!opaque) {
        Bitmap& a = b.alpha();
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* q = a.scanline(y);
            for (int x = 0; x < kWidth; ++x) q[x] = uint8_t((x / 7 + y / 5 + index * 51) & 255);
        }
        a.setFull(false);
    }
    return b;
}

// Straight RGBA with the layer's opacity folded into alpha (vips has no per-layer opacity).
QByteArray rgbaBytes(const Bitmap& b, double opacity) {
    QByteArray out(qsizetype(kWidth) * kHeight * 4, Qt::Uninitialized);
    auto* d = reinterpret_cast<uint8_t*>(out.data());
    const int k = int(opacity * 256);
    for (int y = 0; y < kHeight; ++y) {
        const uint8_t* p = b.constScanline(y);
        const uint8_t* a = b.hasAlpha() ? b.alphaPlane()->constScanline(y) : nullptr;
        for (int x = 0; x < kWidth; ++x, d += 4) {
            d[0] = p[3 * x + 2];
            d[1] = p[3 * x + 1];
            d[2] = p[3 * x];
            d[3] = uint8_t(((a ? a[x] : 255) * k + 128) >> 8);
        }
    }
    return out;
}

long rssKb() {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return std::atol(line.mid(6).trimmed().constData());
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::printf("layers: %d layers of %dx%d, mixed opacity and operations\n", kLayers, kWidth, kHeight);

    LayerStack stack;
    stack.add(std::make_unique<ImageLayer>(layerPixels(0, true)));
    for (int i = 1; i < kLayers; ++i) {
        stack.add(std::make_unique<ImageLayer>(layerPixels(i, false)));
        stack.layer(i).operation = kMix[i - 1].op;
        stack.layer(i).opacity = kMix[i - 1].opacity;
    }

    // ---- ours: composite of the stack, then Merge All of a copy of it ----------------------------
    QElapsedTimer t;
    std::vector<double> composite, merge;
    for (int r = 0; r < kRuns; ++r) {
        t.restart();
        Bitmap flat = flatten(stack);
        composite.push_back(ms(t));
    }
    for (int r = 0; r < kRuns; ++r) {
        LayerStack copy = stack; // shares the pixels
        t.restart();
        mergeAllLayers(copy);
        merge.push_back(ms(t));
    }
    const double c = median(composite), m = median(merge);
    std::printf("ours   composite (flatten)   %8.1f ms\n", c);
    std::printf("ours   Merge All             %8.1f ms   ratio merge/composite %.2f (goal <= 1.2)\n", m, m / c);

    // ---- duplicate: pixel memory before and after a write ----------------------------------------
    {
        LayerStack dup;
        dup.add(std::make_unique<ImageLayer>(layerPixels(3, false)));
        dup.layer(0).selected = false;
        dup.add(std::make_unique<ImageLayer>(layerPixels(4, false)));
        dup.selectOnly(1);
        const long before = rssKb();
        duplicateSelectedLayers(dup);
        const long afterDuplicate = rssKb();
        dup.layerAs<ImageLayer>(2)->bitmap.setPixel(0, 0, qRgb(1, 2, 3));
        const long afterPaint = rssKb();
        std::printf("duplicate 24 MP layer: RSS +%.1f MB on duplicating, +%.1f MB after painting one pixel of the copy\n",
                    (afterDuplicate - before) / 1024.0, (afterPaint - afterDuplicate) / 1024.0);
    }
    // ---- repaint after an opacity or operation change ----------------------------------------------
    {
        // A full-canvas layer changes every pixel; a 1200x800 layer only its own box.
        LayerStack repaintStack = stack;
        auto sticker = std::make_unique<ImageLayer>(layerPixels(7, false).copy(QRect(0, 0, 1200, 800)));
        sticker->posX = 2000;
        sticker->posY = 1500;
        repaintStack.add(std::move(sticker));
        Image img;
        img.layers = repaintStack;
        Version version(std::move(img));
        kv::widgets::ImageView view;
        view.resize(1600, 1000);
        view.show();
        view.setVersion(&version);
        QApplication::processEvents();
        view.fit();
        view.viewport()->repaint();
        // Ours: the repaint right after the change (drawn from reduced layer copies). Peer: the
        // exact full-size recomposite of the same area and its repaint, which the view makes
        // after a pause in the changes, and which every change cost before.
        struct Timed { double first, median, cpu, exact, exactCpu; };
        auto timeChanges = [&](int layer) {
            std::vector<double> times, cpu, exact, exactCpu;
            for (int r = 0; r < 9; ++r) {
                LayerStack& s = version.image().layers;
                s.selectOnly(layer);
                const double c0 = cpuMs();
                t.restart();
                QRect changed = r % 2 ? setOperationOfSelected(s, r % 4 == 1 ? ielScreen : ielNormal)
                                      : setOpacityOfSelected(s, 0.3 + 0.05 * r);
                version.notifyPixels(changed);
                view.viewport()->repaint();
                times.push_back(ms(t));
                cpu.push_back(cpuMs() - c0);
                const double c1 = cpuMs();
                t.restart();
                view.finishLookChange();
                view.viewport()->repaint();
                exact.push_back(ms(t));
                exactCpu.push_back(cpuMs() - c1);
            }
            return Timed{times.front(), median(times), median(cpu), median(exact), median(exactCpu)};
        };
        printLoad("before the repaints");
        for (const auto& [layer, what] : {std::pair{5, "full-canvas layer"}, std::pair{kLayers, "1200x800 layer  "}}) {
            const Timed r = timeChanges(layer);
            std::printf("repaint after opacity/operation change, 1600x1000 view at fit, %s: ours %.1f ms median "
                        "(%.1f ms processor; first change %.1f ms), exact recomposite %.1f ms (%.1f ms processor), "
                        "ratio %.1fx (goal < 16 ms)\n",
                        what, r.median, r.cpu, r.first, r.exact, r.exactCpu, r.exact / r.median);
        }
        printLoad("after the repaints");
    }
    if (argc > 1 && QByteArray(argv[1]) == "--ours") return 0;

    // ---- peer: vips composite of the same layers -------------------------------------------------
    const QString vips = QStandardPaths::findExecutable("vips");
    if (vips.isEmpty()) {
        std::printf("libvips: vips not found\n");
        return 0;
    }
    QTemporaryDir dir(scratchRoot() + "/kv-bench-XXXXXX");
    QStringList files, modes;
    for (int i = 0; i < kLayers; ++i) {
        const auto* il = stack.layerAs<ImageLayer>(i);
        const QString raw = dir.filePath(QStringLiteral("layer%1.rgba").arg(i));
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly) ||
            f.write(rgbaBytes(il->bitmap, i ? kMix[i - 1].opacity : 1.0)) != qint64(kWidth) * kHeight * 4)
            return 1;
        f.close();
        files << dir.filePath(QStringLiteral("layer%1.v").arg(i));
        rawRgbaToVips(vips, raw, kWidth, kHeight, files.last());
        QFile::remove(raw);
        if (i) modes << QString::number(kMix[i - 1].vipsMode);
    }
    const double peer = timeCommand(vips, {"composite", files.join(' '), dir.filePath("out.v"), modes.join(' ')});
    const double floor = timeCommand(vips, {"copy", files.first(), dir.filePath("copy.v")});
    std::printf("vips   composite command     %8.1f ms  (load+save floor %.1f ms)\n", peer, floor);
    std::printf("       ratio vips/ours-merge: %.2fx whole command, %.2fx composite alone\n", peer / m,
                std::max(1.0, peer - floor) / m);
    std::printf("load average: ");
    QFile la("/proc/loadavg");
    if (la.open(QIODevice::ReadOnly)) std::printf("%s", la.readAll().constData());
    return 0;
}
