// Project files: save and load a 3-version document of 6000x4000 photos, 3 layers each,
// against plain zlib (level 6) deflating and inflating the same raw layer bytes on one core.
#include "imaging/io/projectstream.h"
#include "imaging/io/rawbitmap.h"
#include "imaging/bitmap/resample.h"
#include "imaging/render/compositor.h"
#include "photo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <QFile>
#include <atomic>
#include <random>
#include <thread>
#include <zlib.h>

using namespace kv::imaging;
using kv::bench::photo;

namespace {

double seconds(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e9; }

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int w = 6000, h = 4000, versionsCount = 3, layersCount = 3;
    std::printf("project: %d versions x %d layers of %dx%d RGB\n", versionsCount, layersCount, w, h);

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

    // Peer: zlib level 6 on one core, the same raw bitmap bytes the file holds.
    std::vector<QByteArray> raws;
    for (const Bitmap& p : pictures) {
        QByteArray r(qsizetype(rawBitmapSize(p)), Qt::Uninitialized);
        encodeRawBitmap(p, {}, reinterpret_cast<uint8_t*>(r.data()));
        raws.push_back(r);
    }
    uint64_t rawTotal = 0, zlibTotal = 0;
    QElapsedTimer t;
    t.start();
    std::vector<QByteArray> packed;
    for (int v = 0; v < versionsCount; ++v)
        for (const QByteArray& r : raws) {
            uLongf n = compressBound(uLong(r.size()));
            QByteArray z(qsizetype(n), Qt::Uninitialized);
            compress2(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(r.constData()),
                      uLong(r.size()), 6);
            z.resize(qsizetype(n));
            rawTotal += uint64_t(r.size());
            zlibTotal += n;
            if (v == 0) packed.push_back(z);
        }
    const double zlibDeflate = seconds(t);
    t.restart();
    for (int v = 0; v < versionsCount; ++v)
        for (size_t i = 0; i < raws.size(); ++i) {
            QByteArray out(raws[i].size(), Qt::Uninitialized);
            uLongf n = uLongf(out.size());
            uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(packed[i].constData()),
                       uLong(packed[i].size()));
        }
    const double zlibInflate = seconds(t);

    QTemporaryDir dir;
    const QString path = dir.filePath("bench.kvlo");
    QString error;
    t.restart();
    if (!writeProject(versions, path, &error)) {
        std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
        return 1;
    }
    const double save = seconds(t);
    const qint64 fileSize = QFileInfo(path).size();
    t.restart();
    ProjectContents loaded = readProject(path);
    const double load = seconds(t);
    if (!loaded.error.isEmpty() || loaded.versions.size() != size_t(versionsCount)) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(loaded.error));
        return 1;
    }

    // Where the save goes: one layer through our compressor on one core, one thumbnail.
    t.restart();
    const QByteArray one = compressRawBitmap(pictures[0], {});
    const double oneLayer = seconds(t);
    t.restart();
    const Bitmap merged = flatten(versions[0]->layers);
    const double flattenTime = seconds(t);
    t.restart();
    const QSize ts = thumbnailSize(merged.width(), merged.height());
    const Bitmap thumb = resample(merged, ts.width(), ts.height(), rfTriangle);
    const double scaleTime = seconds(t);

    std::printf("raw layer bytes        %8.1f MB\n", rawTotal / 1e6);
    std::printf("zlib -6 size           %8.1f MB  (ratio %.3f)\n", zlibTotal / 1e6, double(zlibTotal) / rawTotal);
    std::printf("project file size      %8.1f MB  (ratio %.3f)\n", fileSize / 1e6, double(fileSize) / rawTotal);
    std::printf("zlib deflate           %8.2f s\n", zlibDeflate);
    std::printf("project save           %8.2f s   speed-up %.2fx (goal >= 2x)\n", save, zlibDeflate / save);
    std::printf("zlib inflate           %8.2f s\n", zlibInflate);
    std::printf("one layer, libdeflate  %8.2f s   (zlib: %.2f s per layer)\n", oneLayer, zlibDeflate / (versionsCount * layersCount));
    std::printf("thumbnail: flatten %.2f s, scale %.2f s (per version)\n", flattenTime, scaleTime);
    std::printf("project load           %8.2f s   speed-up %.2fx (goal >= 1.5x)\n", load, zlibInflate / load);

    // Save of a 3-version document of one 24 MP photo each against the format's floor: the
    // layers compressed on both cores and the bytes written plainly (no headers, thumbnails,
    // temporary file, flush or rename). Save is what the editor's Save runs.
    std::vector<std::unique_ptr<Image>> doc3;
    std::vector<Image*> v3;
    for (int v = 0; v < 3; ++v) {
        auto img = std::make_unique<Image>();
        img->layers.add(std::make_unique<ImageLayer>(pictures[size_t(v) % pictures.size()]));
        img->io.description = QStringLiteral("VersionName=V%1;").arg(v);
        v3.push_back(img.get());
        doc3.push_back(std::move(img));
    }
    double floorBest = 1e9, saveBest = 1e9;
    for (int run = 0; run < 3; ++run) {
        t.restart();
        std::vector<QByteArray> parts(3);
        std::vector<std::thread> workers;
        std::atomic<int> next{0};
        for (int k = 0; k < 2; ++k)
            workers.emplace_back([&] {
                for (int i; (i = next.fetch_add(1)) < 3;)
                    parts[size_t(i)] = compressRawBitmap(pictures[size_t(i) % pictures.size()], {});
            });
        for (auto& th : workers) th.join();
        QFile plain(dir.filePath("floor.bin"));
        plain.open(QIODevice::WriteOnly | QIODevice::Truncate);
        for (const QByteArray& part : parts) plain.write(part);
        plain.close();
        floorBest = std::min(floorBest, seconds(t));
        t.restart();
        if (!writeProject(v3, dir.filePath("three.kvlo"), &error)) {
            std::fprintf(stderr, "save failed: %s\n", qPrintable(error));
            return 1;
        }
        saveBest = std::min(saveBest, seconds(t));
    }
    std::printf("3 x 24 MP: floor %.2f s, save (safe write) %.2f s, ratio %.2f (goal <= 1.15)\n", floorBest, saveBest,
                saveBest / floorBest);
    return 0;
}
