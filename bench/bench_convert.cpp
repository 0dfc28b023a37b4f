// Exporting a project and reading its headers: `kavelio-cli convert p.kvlo p.jpg` and
// `kavelio-cli info p.kvlo` on a project of 3 versions of a 6000x4000 photo (one layer each,
// stored zlib-compressed as the editor saves it), against libvips on the same pixels stored as
// a deflate-compressed TIFF: `vips copy p.tif p.jpg[Q=80]` and `vipsheader p.tif`. Both sides
// inflate the pixels and encode the JPEG with libjpeg-turbo at quality 80, 4:2:0, no optimised
// Huffman tables. Every command runs as its own process, ours and the peer interleaved;
// printed are the median processor time and the peak resident memory of each process, with the
// decoded image's size (the goal: at most twice that) and an in-process floor (inflate the
// layer, encode the JPEG, nothing else). Processor time and peak memory are measured by GNU
// time around each process. Needs kavelio-cli built into the same folder, the vips command-line
// tools and /usr/bin/time. Usage: bench_convert [runs]
#include "benchutil.h"
#include "photo.h"
#include "imaging/io/jpegcodec.h"
#include "imaging/io/projectstream.h"
#include "imaging/io/rawbitmap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace kv::imaging;
using namespace kv::bench;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

struct Run {
    double cpu = 0;   // ms, user + system of the child
    double wall = 0;  // ms
    double rssMb = 0; // peak resident set of the child
    int status = -1;
};

// Runs a command under GNU time, whose own footprint is tiny: a child forked from this process
// would start with this process's resident pages counted in its peak.
Run run(const QStringList& cmd, const QString& report) {
    std::vector<QByteArray> bytes{"/usr/bin/time", "-f", "%e %U %S %M %x", "-o", report.toLocal8Bit()};
    for (const QString& a : cmd) bytes.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& b : bytes) argv.push_back(b.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    Run r;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly)) return r;
    // The last line: elapsed s, user s, system s, peak resident KB, exit status.
    const QList<QByteArray> lines = f.readAll().trimmed().split('\n');
    const QList<QByteArray> v = lines.isEmpty() ? QList<QByteArray>() : lines.last().split(' ');
    if (v.size() < 5) return r;
    r.wall = v[0].toDouble() * 1e3;
    r.cpu = (v[1].toDouble() + v[2].toDouble()) * 1e3;
    r.rssMb = v[3].toDouble() / 1024.0;
    r.status = v[4].toInt();
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
    const char* label;
    QStringList cmd;
    std::vector<Run> runs;
};

void print(const Row& r, const Row* base) {
    std::vector<double> cpu, wall, rss;
    int failed = 0;
    for (const Run& x : r.runs) {
        cpu.push_back(x.cpu);
        wall.push_back(x.wall);
        rss.push_back(x.rssMb);
        failed += x.status != 0;
    }
    std::printf("  %-44s cpu %8.1f ms  wall %8.1f ms  peak memory %6.1f MB", r.label, median(cpu), median(wall),
                *std::max_element(rss.begin(), rss.end()));
    if (base) {
        std::vector<double> bc;
        for (const Run& x : base->runs) bc.push_back(x.cpu);
        std::printf("   ours/peer cpu %.2f", median(bc) / median(cpu));
    }
    if (failed) std::printf("  (%d runs FAILED)", failed);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QString cli = QDir(QCoreApplication::applicationDirPath()).filePath("kavelio-cli");
    if (!QFileInfo(cli).isExecutable()) {
        std::printf("build kavelio-cli first (%s)\n", qPrintable(cli));
        return 1;
    }
    if (QStandardPaths::findExecutable("vips").isEmpty() || !QFileInfo("/usr/bin/time").isExecutable()) {
        std::printf("the vips command-line tools (libvips-tools) or GNU time (time) are missing\n");
        return 1;
    }
    printLoad("at start");
    const QString dir = QDir::temp().filePath("kv_bench_convert");
    QDir().mkpath(dir);
    const QString project = dir + "/p.kvlo", tiff = dir + "/p.tif";
    std::vector<Bitmap> pictures;
    if (!QFileInfo::exists(project) || !QFileInfo::exists(tiff)) {
        std::printf("making %s and %s ...\n", qPrintable(project), qPrintable(tiff));
        std::vector<std::unique_ptr<Image>> versions;
        std::vector<Image*> ptrs;
        for (int v = 0; v < 3; ++v) {
            auto img = std::make_unique<Image>();
            img->layers.add(std::make_unique<ImageLayer>(photo(kWidth, kHeight, uint32_t(11 + v))));
            img->io.description = QStringLiteral("VersionName=V%1;").arg(v);
            ptrs.push_back(img.get());
            versions.push_back(std::move(img));
        }
        setProjectStreamPosition(0);
        QString error;
        if (!writeProject(ptrs, project, &error)) {
            std::printf("cannot write the project: %s\n", qPrintable(error));
            return 1;
        }
        const QString ppm = dir + "/p.ppm";
        writePpm(versions[0]->layers.background()->bitmap, ppm);
        run({"vips", "copy", ppm, tiff + "[compression=deflate]"}, dir + "/time.txt");
        QFile::remove(ppm);
    }
    const double decodedMb = double(kWidth) * kHeight * 3 / (1024.0 * 1024.0);
    std::printf("project %s: %.1f MB on disk, 3 versions of %dx%d RGB; TIFF (deflate) %.1f MB; decoded image %.1f MB\n",
                qPrintable(project), QFileInfo(project).size() / 1048576.0, kWidth, kHeight,
                QFileInfo(tiff).size() / 1048576.0, decodedMb);
    std::printf("median of %d interleaved runs after one untimed run each; cpu = processor time of the process\n\n",
                runs);

    std::vector<Row> rows = {
        {"ours: kavelio-cli convert p.kvlo p.jpg", {cli, "convert", project, dir + "/ours.jpg"}, {}},
        {"vips copy p.tif p.jpg[Q=80]", {"vips", "copy", tiff, dir + "/vips.jpg[Q=80]"}, {}},
        {"ours: kavelio-cli info p.kvlo", {cli, "info", project}, {}},
        {"vipsheader p.tif", {"vipsheader", tiff}, {}},
        {"kavelio-cli --version (start-up alone)", {cli, "--version"}, {}},
    };
    const QString report = dir + "/time.txt";
    for (Row& r : rows) run(r.cmd, report); // warm-up: page cache, dynamic linker caches
    for (int i = 0; i < runs; ++i)
        for (Row& r : rows) r.runs.push_back(run(r.cmd, report));
    print(rows[0], nullptr);
    print(rows[1], &rows[0]);
    std::printf("    our peak memory / decoded image: %.2f (goal at most 2)\n",
                std::max_element(rows[0].runs.begin(), rows[0].runs.end(),
                                 [](const Run& a, const Run& b) { return a.rssMb < b.rssMb; })->rssMb / decodedMb);
    print(rows[2], nullptr);
    print(rows[3], &rows[2]);
    print(rows[4], nullptr);

    // The floor in process: the main version's layer inflated, the JPEG encoded, nothing else.
    {
        QFile f(project);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        std::vector<Sample> samples;
        for (int i = 0; i <= runs; ++i) {
            const Sample s = measure([&] {
                Image full;
                size_t o = 0;
                readVersionStream(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), o, full);
                writeJpegFile(full.layers.background()->bitmap, dir + "/floor.jpg", {});
            });
            if (i) samples.push_back(s); // the first run is the warm-up
        }
        const Summary s = summarise(samples);
        std::printf("  %-44s cpu %8.1f ms  wall %8.1f ms\n", "floor in process (inflate + encode)", s.cpuMedian,
                    s.wallMedian);
    }
    std::printf("\n");
    printLoad("at end");
    return 0;
}
