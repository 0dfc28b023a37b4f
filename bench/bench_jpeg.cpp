// JPEG decode and encode of a 6000x4000 photo: ours (libjpeg-turbo straight into the engine's
// 24-bit rows) against libjpeg-turbo in the same process with the same settings, interleaved;
// a first decode into fresh memory as a row of its own; djpeg and cjpeg on the same files as
// second rows (they pay a process start and PPM). Prints medians and the ratio ours / peer
// (goal: within 1.1). Usage: bench_jpeg [runs]
#include "benchutil.h"
#include "photo.h"
#include "imaging/bitmap/allocator.h"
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
#include <jpeglib.h>

using namespace kv::imaging;
using namespace kv::bench;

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

// The peer in process: libjpeg-turbo itself with the settings our decoder uses (BGR output,
// the accurate integer DCT, fancy upsampling), into rows the caller provides.
void peerDecode(const QByteArray& file, std::vector<uint8_t>& out) {
    jpeg_decompress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_decompress(&c);
    jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(file.constData()), (unsigned long)file.size());
    jpeg_read_header(&c, TRUE);
    c.out_color_space = JCS_EXT_BGR;
    c.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&c);
    const size_t stride = size_t(c.output_width) * 3;
    if (out.size() < stride * c.output_height) out.resize(stride * c.output_height);
    std::vector<JSAMPROW> rows(c.output_height);
    for (JDIMENSION y = 0; y < c.output_height; ++y) rows[y] = out.data() + stride * y;
    while (c.output_scanline < c.output_height)
        jpeg_read_scanlines(&c, rows.data() + c.output_scanline, std::min<JDIMENSION>(16, c.output_height - c.output_scanline));
    jpeg_finish_decompress(&c);
    jpeg_destroy_decompress(&c);
}

// And encoding: BGR rows, quality 90, libjpeg's defaults (4:2:0), the accurate integer DCT.
void peerEncode(const Bitmap& b, const QString& path) {
    FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return;
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(b.width());
    c.image_height = JDIMENSION(b.height());
    c.input_components = 3;
    c.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    c.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = const_cast<JSAMPROW>(b.constScanline(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

bool runTool(const QString& exe, const QStringList& args) {
    QProcess p;
    p.start(exe, args);
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// The processor time of a child process counts in RUSAGE_CHILDREN, not in ours.
Summary childRuns(int runs, const std::function<void()>& ours, const QString& exe, const QStringList& args,
                  Summary* oursOut) {
    std::vector<Sample> a, b;
    ours();
    runTool(exe, args);
    for (int i = 0; i < runs; ++i) {
        a.push_back(measure(ours));
        QElapsedTimer t;
        const double c0 = cpuMs(RUSAGE_CHILDREN);
        t.start();
        runTool(exe, args);
        b.push_back({double(t.nsecsElapsed()) / 1e6, cpuMs(RUSAGE_CHILDREN) - c0});
    }
    *oursOut = summarise(a);
    return summarise(b);
}

void print(const char* what, const Summary& ours, const Summary& peer) {
    std::printf("%-46s %9.1f %9.1f %6.2f %9.1f %9.1f %6.2f\n", what, ours.cpuMedian, peer.cpuMedian,
                ours.cpuMedian / peer.cpuMedian, ours.wallMedian, peer.wallMedian, ours.wallMedian / peer.wallMedian);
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
    printLoad("at start");
    QTemporaryDir dir;
    const QString ppm = dir.filePath("photo.ppm"), jpg = dir.filePath("photo.jpg");
    const Bitmap photo = makePhoto(6000, 4000);
    writePpm(photo, ppm);
    runTool(cjpeg, {"-quality", "90", "-outfile", jpg, ppm});
    QFile jf(jpg);
    jf.open(QIODevice::ReadOnly);
    const QByteArray file = jf.readAll();
    std::printf("input: 6000x4000, %lld bytes JPEG (quality 90); median of %d interleaved runs after one untimed run "
                "each; cpu = processor time\n\n",
                static_cast<long long>(file.size()), runs);
    std::printf("%-46s %9s %9s %6s %9s %9s %6s\n", "operation (ms)", "cpu ours", "peer", "ratio", "wall ours", "peer",
                "ratio");

    // Decode into warm memory: our bitmaps come from the pixel allocator's kept blocks, the
    // peer's rows are one buffer reused from run to run.
    std::vector<uint8_t> rows;
    auto oursDecode = [&] {
        const Bitmap b = decodeJpeg(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()));
        if (b.width() != 6000) std::abort();
    };
    std::vector<Summary> s = interleaved(runs, {oursDecode, [&] { peerDecode(file, rows); }});
    print("decode, warm memory vs libjpeg-turbo", s[0], s[1]);

    // A first decode: both into memory never touched before (the page faults count).
    s = interleaved(runs, {[&] {
                               PixelAllocator::instance().trim();
                               oursDecode();
                               PixelAllocator::instance().trim();
                           },
                           [&] {
                               std::vector<uint8_t> fresh;
                               peerDecode(file, fresh);
                           }});
    print("decode, first into fresh memory vs libjpeg-turbo", s[0], s[1]);

    Summary ours;
    Summary peer = childRuns(runs, oursDecode, djpeg, {"-outfile", "/dev/null", jpg}, &ours);
    print("decode vs djpeg (a process: start-up, PPM out)", ours, peer);

    // Encode at quality 90 from the same rows.
    const Bitmap decoded = readJpegFile(jpg);
    const QString out1 = dir.filePath("ours.jpg"), out2 = dir.filePath("peer.jpg"), out3 = dir.filePath("cjpeg.jpg");
    JpegEncodeOptions o;
    o.quality = 90;
    s = interleaved(runs, {[&] { writeJpegFile(decoded, out1, o); }, [&] { peerEncode(decoded, out2); }});
    print("encode q90 vs libjpeg-turbo", s[0], s[1]);
    peer = childRuns(runs, [&] { writeJpegFile(decoded, out1, o); }, cjpeg, {"-quality", "90", "-outfile", out3, ppm}, &ours);
    print("encode q90 vs cjpeg (a process, PPM in)", ours, peer);

    // Through the public entry point as the editor uses it (detection, metadata, limits).
    s = interleaved(runs, {[&] { ImageIO::load(jpg); }, [&] { peerDecode(file, rows); }});
    print("ImageIO::load vs libjpeg-turbo decode", s[0], s[1]);
    std::printf("\noutput sizes: ours %lld, libjpeg-turbo %lld, cjpeg %lld bytes\n", static_cast<long long>(QFile(out1).size()),
                static_cast<long long>(QFile(out2).size()), static_cast<long long>(QFile(out3).size()));
    printLoad("at end");
    return 0;
}
