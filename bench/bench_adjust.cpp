// Colour adjustments on a 6000x4000 photo-sized RGB image: ours beside OpenCV's cv::LUT (the
// practical floor of a table lookup) on the same pixels, and beside the command lines of libvips
// (`vips maplut`, `vips linear`, `vips recomb`) and ImageMagick (`-level`, `-modulate`,
// `-brightness-contrast`). Then ten versions from ten presets against ten single applies, with
// the memory the versions take. Prints the load average (the machine is shared), every median
// time and the ratios.
#include "imaging/document/document.h"
#include "imaging/document/versionpresets.h"
#include "imaging/effects/effectregistry.h"
#include "benchutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <vector>

using namespace kv::imaging;
using namespace kv::bench;

namespace {

constexpr int kWidth = 6000, kHeight = 4000, kRuns = 5;

// Each timed figure is the median of kRuns runs. One 6000x4000 image at three bytes per pixel is
// 72,000,000 bytes.
template <class Fn> double medianMs(Fn&& fn, int runs = kRuns) {
    // Calls fn `runs` times and returns the middle of the sorted samples. With 5 runs that is
    // t[2], so one slow or fast outlier does not move the result. runs must be at least 1, since
    // t[runs / 2] is read.
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        fn();
        t.push_back(ms(timer));
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Fills the source with fixed gradients, so every run and every tool sees the same pixels. The
// first channel steps every 24 columns and every 16 rows. The second follows (3x - y) / 40. The
// third is x xor y shifted down 4 bits.
Bitmap photo() {
    // Uninitialized skips clearing, because the loop below writes every byte of every row.
    Bitmap b(kWidth, kHeight, PixelFormat::ie24RGB, Init::Uninitialized);
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            p[3 * x] = uint8_t((x / 24 + y / 16) & 255);
            // For x=100, y=40 this gives (300-40)/40 = 6. Where 3x is below y the quotient is
            // negative and the uint8_t cast wraps it: x=0, y=80 gives -2, stored as 254.
            p[3 * x + 1] = uint8_t((x * 3 - y) / 40);
            p[3 * x + 2] = uint8_t((x ^ y) >> 4);
        }
    }
    return b;
}

// The table of an effect as a 256x1 RGB raw file (for the peers' table lookups).
QString writeTable(const QString& line, const QString& path) {
    // Applying the effect to a 256-pixel grey ramp, where pixel i is (i,i,i), leaves in pixel i
    // what the effect maps value i to in each channel. The table only holds as much of the effect
    // as a per-value mapping can express.
    const auto e = EffectRegistry::builtin().fromString(line);
    Bitmap ramp(256, 1, PixelFormat::ie24RGB);
    for (int i = 0; i < 256; ++i) ramp.setPixel(i, 0, qRgb(i, i, i));
    e->apply(ramp);
    QFile f(path);
    // Writes 768 raw bytes: R, G, B for each of the 256 entries, in entry order. If the file
    // cannot be opened, nothing is written, and the path is returned either way.
    if (f.open(QIODevice::WriteOnly))
        for (int i = 0; i < 256; ++i) {
            const QRgb c = ramp.pixel(i, 0);
            const char px[3] = {char(qRed(c)), char(qGreen(c)), char(qBlue(c))};
            f.write(px, 3);
        }
    return path;
}

// One adjustment of ours: the label to print, the effect line parsed by
// EffectRegistry::fromString, and the median time that main fills in.
struct Ours {
    const char* label;
    QString line;
    double ms = 0;
};

} // namespace

int main() {
    // The offscreen platform lets Qt run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const EffectRegistry& reg = EffectRegistry::builtin();
    const Bitmap source = photo();
    std::printf("%d threads; %dx%d ie24RGB; median of %d runs\n", cv::getNumThreads(), kWidth, kHeight, kRuns);
    printLoad("at start");

    // ---- ours and cv::LUT on the same pixels ------------------------------------------------------
    std::vector<Ours> ours = {
        {"levels", "levels in_black=10 in_white=240 gamma=1.4"},
        {"curve", "curve rgb=[0,0;64,42;192,214;255,255] blue=[0,20;255,235]"},
        {"brightness/contrast", "brightness_contrast brightness=10 contrast=20"},
        {"temp/tint/saturation", "temp_tint_sat temperature=30 tint=-10 saturation=30"},
        {"HSL range", "hsl_range hue=30 saturation=20 lightness=5 range_start=20 range_end=80 feather=20"},
        {"colorization", "colorize hue=35 saturation=40"},
    };
    Bitmap work = source;
    for (Ours& o : ours) {
        const auto e = reg.fromString(o.line);
        // Assigning source only shares its pixels. detach gives work a buffer of its own, so the
        // applies never write into source, and each effect starts from the unchanged photo.
        work = source;
        work.detach();
        e->apply(work); // warm-up: the first write pays for fresh pages
        // Each timed run applies the effect on top of the previous result rather than to a fresh
        // copy, so no copy is counted in the time.
        o.ms = medianMs([&] { e->apply(work); });
    }
    cv::Mat lut(1, 256, CV_8UC3);
    // The table maps the three channels differently: 255-i, i/2 and i.
    for (int i = 0; i < 256; ++i) lut.at<cv::Vec3b>(0, i) = cv::Vec3b(uint8_t(255 - i), uint8_t(i / 2), uint8_t(i));
    cv::Mat mat = work.mat();
    // The untimed first call warms the in-place lookup, as the warm-up apply does for ours.
    cv::LUT(mat, lut, mat);
    const double cvLut = medianMs([&] { cv::LUT(mat, lut, mat); });
    std::printf("\ncv::LUT (3 channels, in place) %8.1f ms\n", cvLut);
    // Only the first three rows (levels, curve, brightness/contrast) are given a ratio to cv::LUT.
    // The remaining rows are printed with their time alone.
    for (int k = 0; k < 3; ++k)
        std::printf("  %-22s ours %8.1f ms   ratio ours / cv::LUT %5.2f\n", ours[size_t(k)].label, ours[size_t(k)].ms,
                    ours[size_t(k)].ms / cvLut);
    for (size_t k = 3; k < ours.size(); ++k) std::printf("  %-22s ours %8.1f ms\n", ours[k].label, ours[k].ms);
    {
        // The 48-bit copy of the photo takes twice the bytes. Levels is timed on it with 3 runs
        // instead of kRuns.
        Bitmap wide = source.convertedTo(PixelFormat::ie48RGB);
        const auto e = reg.fromString(ours[0].line);
        e->apply(wide);
        std::printf("  %-22s ours %8.1f ms (48-bit RGB, 65536-entry tables)\n", "levels 16-bit",
                    medianMs([&] { e->apply(wide); }, 3));
    }
    printLoad("after ours");

    // ---- peers: the same pixels in each tool's uncompressed, memory-mappable format ----------------
    QTemporaryDir dir(scratchRoot() + "/kv-adjust-XXXXXX");
    const QString raw = dir.filePath("in.rgb");
    {
        QFile f(raw);
        // If the raw file cannot be created, the benchmark exits with 1 before any peer runs.
        if (!f.open(QIODevice::WriteOnly)) return 1;
        for (int y = 0; y < kHeight; ++y) {
            QByteArray row(kWidth * 3, Qt::Uninitialized);
            const uint8_t* p = source.constScanline(y);
            for (int x = 0; x < kWidth; ++x) {
                // The first and third byte of each pixel swap places on the way out, so the raw
                // file holds each pixel's bytes in the reverse of the bitmap's scanline order.
                row[3 * x] = char(p[3 * x + 2]);
                row[3 * x + 1] = char(p[3 * x + 1]);
                row[3 * x + 2] = char(p[3 * x]);
            }
            f.write(row);
        }
    }
    // findExecutable returns an empty string when the tool is not on the path. Each peer section
    // checks for that and prints "not found" instead.
    const QString vips = QStandardPaths::findExecutable("vips");
    const QString convert = QStandardPaths::findExecutable("convert");
    // A negative `full` is printed as failed. The LCh rows pass -1 themselves when a step fails.
    // net is full minus the load+save floor, kept at no less than 1 ms. For example, full 900 and
    // floor 700 give net 200; against ours at 50 ms the ratios are 18.0x whole and 4.0x alone.
    const auto peer = [&](const char* name, const char* what, double full, double floor, double oursMs) {
        if (full < 0) {
            std::printf("  %-6s %-34s failed\n", name, what);
            return;
        }
        const double net = std::max(1.0, full - floor);
        std::printf("  %-6s %-34s %8.1f ms (load+save floor %.1f, alone ~%.1f)  peer/ours %5.1fx whole, %5.1fx alone\n",
                    name, what, full, floor, net, full / oursMs, net / oursMs);
    };
    std::printf("\npeers (command lines; ours has no load or save to pay)\n");
    if (!vips.isEmpty()) {
        const QString in = dir.filePath("in.v"), tmp = dir.filePath("tmp.v"), out = dir.filePath("out.v");
        // Both untimed steps turn the raw file into a native .v image tagged as sRGB, which every
        // vips command below reads.
        run(vips, {"rawload", raw, tmp, QString::number(kWidth), QString::number(kHeight), "3"});
        run(vips, {"copy", tmp, in, "--interpretation", "srgb"});
        const QString levelsLut = dir.filePath("levels.v"), curveLut = dir.filePath("curve.v");
        // The tables of the levels and curve effects become 256x1 three-band vips images for
        // maplut.
        run(vips, {"rawload", writeTable(ours[0].line, dir.filePath("levels.raw")), levelsLut, "256", "1", "3"});
        run(vips, {"rawload", writeTable(ours[1].line, dir.filePath("curve.raw")), curveLut, "256", "1", "3"});
        // A plain copy from in.v to out.v measures the read and write that every vips command
        // pays. peer subtracts it to estimate the operation alone.
        const double floor = timeCommand(vips, {"copy", in, out});
        peer("vips", "maplut (levels table)", timeCommand(vips, {"maplut", in, out, levelsLut}), floor, ours[0].ms);
        peer("vips", "maplut (curve table)", timeCommand(vips, {"maplut", in, out, curveLut}), floor, ours[1].ms);
        peer("vips", "linear 1.25 -20 (brightness/contrast)",
             timeCommand(vips, {"linear", in, out, "1.25", " -20", "--uchar"}), floor, ours[2].ms);
        // Temperature gains and saturation are one 3x3 matrix: recomb is the exact equivalent.
        const QString matrix = dir.filePath("m.mat");
        {
            QFile f(matrix);
            if (!f.open(QIODevice::WriteOnly)) return 1;
            // gains 1.09, 1.03, 0.91, then c → 1.3 c − 0.3 Y
        f.write("3 3\n1.319 -0.181 -0.031\n-0.098 1.158 -0.031\n-0.098 -0.181 1.152\n");
        }
        peer("vips", "recomb (temp/tint/saturation)", timeCommand(vips, {"recomb", in, out, matrix}), floor, ours[3].ms);
        const QString lch = dir.filePath("lch.v");
        // run fills t1 to t3 with each step's time. The && chain stops at the first failing step,
        // and the sum is used only when all three succeed. Both the HSL range and the colorization
        // rows are compared with this same pipeline time.
        double t1 = 0, t2 = 0, t3 = 0;
        // Hue and chroma changes in LCh: three commands, each reading and writing.
        const bool ok = run(vips, {"colourspace", in, lch, "lch"}, &t1) &&
                        run(vips, {"linear", lch, tmp, "1 1.2 1", "0 0 30"}, &t2) &&
                        run(vips, {"colourspace", tmp, out, "srgb"}, &t3);
        peer("vips", "LCh hue/chroma (HSL range)", ok ? t1 + t2 + t3 : -1, floor, ours[4].ms);
        peer("vips", "LCh hue/chroma (colorization)", ok ? t1 + t2 + t3 : -1, floor, ours[5].ms);
    } else {
        std::printf("  vips not found\n");
    }
    if (!convert.isEmpty()) {
        const QString in = dir.filePath("in.mpc"), out = dir.filePath("out.mpc");
        // The untimed conversion to MPC is done once. The floor below copies in.mpc to out.mpc
        // with nothing else.
        run(convert, {"-size", QStringLiteral("%1x%2").arg(kWidth).arg(kHeight), "-depth", "8", "rgb:" + raw, in});
        const double floor = timeCommand(convert, {in, out});
        peer("magick", "-level 4%,94%,1.4", timeCommand(convert, {in, "-level", "4%,94%,1.4", out}), floor, ours[0].ms);
        const QString clut = dir.filePath("curve.mpc");
        // The curve table reaches -clut as a 256x1 MPC image. Its raw file reuses the path written
        // for vips.
        run(convert, {"-size", "256x1", "-depth", "8", "rgb:" + writeTable(ours[1].line, dir.filePath("curve.raw")), clut});
        peer("magick", "-clut (curve table)", timeCommand(convert, {in, clut, "-clut", out}), floor, ours[1].ms);
        peer("magick", "-brightness-contrast 10x20", timeCommand(convert, {in, "-brightness-contrast", "10x20", out}), floor,
             ours[2].ms);
        // The three -modulate rows are compared with ours[3], ours[4] and ours[5] in turn.
        peer("magick", "-modulate 100,130,100", timeCommand(convert, {in, "-modulate", "100,130,100", out}), floor, ours[3].ms);
        peer("magick", "-modulate 105,120,110", timeCommand(convert, {in, "-modulate", "105,120,110", out}), floor, ours[4].ms);
        peer("magick", "-modulate 100,40,120", timeCommand(convert, {in, "-modulate", "100,40,120", out}), floor, ours[5].ms);
    } else {
        std::printf("  ImageMagick convert not found\n");
    }
    printLoad("after peers");

    // ---- ten versions from ten presets -------------------------------------------------------------
    VersionPresets presets;
    // The ten preset lines are the six effects timed above plus four more. Entry i of
    // presets.names (P0 to P9) labels entry i of presets.data.
    const QStringList lines = {ours[0].line, ours[1].line, ours[2].line, ours[3].line, ours[4].line, ours[5].line,
                               "color_balance red=10 blue=-10", "grayscale_balance", "negative", "swap_bgr"};
    for (int i = 0; i < lines.size(); ++i) {
        presets.names << QStringLiteral("P%1").arg(i);
        presets.data << lines[i];
    }
    Document doc;
    Image img;
    img.layers.add(std::make_unique<ImageLayer>(source));
    // The original version holds one image layer built from the source pixels. Every generated
    // version is measured against it below.
    Version* original = doc.addVersion(std::move(img));
    std::vector<Version*> made;
    // Removes the versions of the previous round, so each measurement starts with their memory
    // freed.
    const auto dropVersions = [&] {
        for (Version* v : made) doc.remove(v);
        made.clear();
    };
    // Ten single applies, each into a copy of the layer that is kept (as a version keeps it).
    const auto singlesMs = [&] {
        dropVersions();
        std::vector<Bitmap> kept;
        QElapsedTimer t;
        t.start();
        // kept holds all ten results until the lambda returns, as ten versions would hold theirs.
        // The time covers both the copies into kept and the applies.
        for (const QString& l : lines) {
            kept.push_back(source);
            reg.fromString(l)->apply(kept.back());
        }
        return ms(t);
    };
    const auto generateMs = [&] {
        dropVersions();
        QElapsedTimer t;
        t.start();
        // The returned versions are kept in `made`, so the next dropVersions removes them and the
        // memory count below walks them.
        made = generateVersionsFromPresets(doc, *original, presets, presets.names, pmMergeAll, nullptr, nullptr);
        return ms(t);
    };
    // Alternated twice, the second round of each counted: both start with the other's memory freed.
    singlesMs();
    generateMs();
    const double singles = singlesMs();
    const double gen = generateMs();
    std::printf("\n10 versions from 10 presets %8.1f ms; ten single applies %8.1f ms; ratio %.2f\n", gen, singles,
                gen / singles);
    // Pixel memory of the versions: every buffer they do not share with the original.
    const Bitmap& mine = original->image().layers.layerAs<ImageLayer>(0)->bitmap;
    int buffers = 0, layers = 0;
    // layers counts every layer of every version. buffers counts only image layers (those where
    // layerAs gives a non-null pointer) with pixels of their own.
    for (const Version* v : made)
        for (int i = 0; i < v->image().layers.count(); ++i, ++layers)
            if (const auto* il = v->image().layers.layerAs<ImageLayer>(i); il && !il->bitmap.sharesPixelsWith(mine))
                ++buffers;
    std::printf("%zu versions hold %d layers, %d new pixel buffers of %.1f MB each (at most one per version)\n",
                made.size(), layers, buffers, double(source.byteCount()) / (1024.0 * 1024.0));
    printLoad("at end");
    return 0;
}
