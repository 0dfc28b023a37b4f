// Start-to-first-paint of the editor: `kavelio --bench-open` on a 6000x4000 JPEG, from process
// start until the document view has painted once (the photo read while the window is built),
// against libjpeg-turbo's djpeg decoding the same file. Goals: first paint within the decode
// time plus 250 ms on an idle machine, and within 1.6x the decode time on a loaded one. Needs
// the kavelio target built into the same folder.
#include "benchutil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

// A photo-like picture: smooth shading with fine noise, so the JPEG is of a realistic size.
void writePpm(const QString& path, int w, int h) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("P6\n%1 %2\n255\n").arg(w).arg(h).toLatin1());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    QByteArray row(w * 3, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w, fy = double(y) / h;
            const int r = int(120 + 100 * std::sin(fx * 9 + fy * 3)) + noise(rng);
            const int g = int(110 + 90 * std::cos(fy * 7 - fx * 2)) + noise(rng);
            const int b = int(100 + 80 * std::sin((fx + fy) * 5)) + noise(rng);
            row[3 * x] = char(std::clamp(r, 0, 255));
            row[3 * x + 1] = char(std::clamp(g, 0, 255));
            row[3 * x + 2] = char(std::clamp(b, 0, 255));
        }
        f.write(row);
    }
}


} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString kavelio = QDir(QCoreApplication::applicationDirPath()).filePath("kavelio");
    const QString djpeg = QStandardPaths::findExecutable("djpeg"), cjpeg = QStandardPaths::findExecutable("cjpeg");
    if (!QFileInfo(kavelio).isExecutable() || djpeg.isEmpty() || cjpeg.isEmpty()) {
        std::fprintf(stderr, "needs %s (build the kavelio target) and djpeg/cjpeg\n", qPrintable(kavelio));
        return 1;
    }
    kv::bench::printLoad("at start");
    QTemporaryDir dir;
    const QString ppm = dir.filePath("photo.ppm"), jpg = dir.filePath("photo.jpg");
    writePpm(ppm, 6000, 4000);
    QProcess::execute(cjpeg, {"-quality", "90", "-outfile", jpg, ppm});
    std::printf("input: 6000x4000 JPEG (quality 90, %lld bytes), window 1600x1000 offscreen, best and median of %d interleaved runs\n",
                static_cast<long long>(QFile(jpg).size()), runs);

    // Processor time of the child, start to exit (it exits right after its first paint): the
    // shared machine's load moves it far less than the wall time.
    double decodeCpu = 1e18, paintCpu = 1e18;
    auto decodeOnce = [&] {
        QElapsedTimer t;
        t.start();
        const double c0 = kv::bench::cpuMs(RUSAGE_CHILDREN);
        QProcess::execute(djpeg, {"-outfile", "/dev/null", jpg});
        decodeCpu = std::min(decodeCpu, kv::bench::cpuMs(RUSAGE_CHILDREN) - c0);
        return t.nsecsElapsed() / 1e6;
    };
    double internal = 0;
    std::vector<double> mainThread;
    auto paintOnce = [&] {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        const double c0 = kv::bench::cpuMs(RUSAGE_CHILDREN);
        p.start(kavelio, {"--bench-open", jpg});
        QByteArray out;
        double at = -1;
        while (at < 0 && p.waitForReadyRead(60000)) {
            out += p.readAllStandardOutput();
            if (out.contains("first-paint")) at = t.nsecsElapsed() / 1e6;
        }
        p.waitForFinished(60000);
        paintCpu = std::min(paintCpu, kv::bench::cpuMs(RUSAGE_CHILDREN) - c0);
        const int i = out.indexOf("first-paint ");
        if (i >= 0) internal = std::min(internal > 0 ? internal : 1e18, out.mid(i + 12).split(' ').value(0).toDouble());
        const int m = out.indexOf("main thread ");
        if (m >= 0) mainThread.push_back(out.mid(m + 12).split(' ').value(0).toDouble());
        if (at < 0) {
            std::fprintf(stderr, "kavelio did not report a paint: %s\n", p.readAllStandardError().constData());
            std::exit(1);
        }
        return at;
    };
    // Interleaved, so that a change of load hits both alike; best and median of the runs.
    decodeOnce();
    paintOnce();
    std::vector<double> decodes, paints;
    for (int i = 0; i < runs; ++i) {
        decodes.push_back(decodeOnce());
        paints.push_back(paintOnce());
    }
    const double decode = *std::min_element(decodes.begin(), decodes.end());
    const double firstPaint = *std::min_element(paints.begin(), paints.end());
    // Under load the best run of each side is whichever the scheduler favoured: the medians
    // compare like with like there.
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const double decodeMedian = median(decodes), paintMedian = median(paints);

    std::printf("%-34s %9.1f ms\n", "djpeg decode (peer)", decode);
    std::printf("%-34s %9.1f ms  (%.1f ms inside the program)\n", "kavelio start to first paint", firstPaint, internal);
    std::printf("%-34s %9.2f\n", "ratio ours / peer", firstPaint / decode);
    std::printf("%-34s %9.1f ms  (%s)\n", "margin over decode (goal <= 250)", firstPaint - decode,
                firstPaint - decode <= 250 ? "met" : "missed");
    std::printf("%-34s %9.2f (goal <= 1.6 on a loaded machine)\n", "first paint / decode", firstPaint / decode);
    std::printf("%-34s %9.2f (medians: %.1f ms / %.1f ms)\n", "median first paint / median decode",
                paintMedian / decodeMedian, paintMedian, decodeMedian);
    if (!mainThread.empty())
        std::printf("%-34s %9.1f ms  (median; the critical path under load)\n", "main thread, start to first paint",
                    median(mainThread));
    std::printf("%-34s %9.1f ms  (djpeg %.1f ms, margin %.1f ms, goal <= 250)\n", "processor time, start to exit",
                paintCpu, decodeCpu, paintCpu - decodeCpu);
    kv::bench::printLoad("at end");
    return 0;
}
