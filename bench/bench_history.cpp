// Memory of undo entries and version duplicates on a 24 MP document, against a naive store
// that deep-copies the document for every entry (the peer).
#include "imaging/bitmap/allocator.h"
#include "imaging/image.h"
#include "imaging/proc/processor.h"

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

using namespace kv::imaging;

namespace {
// Reads the second field of /proc/self/statm (resident pages) and converts it to MiB assuming
// 4096-byte pages; if the file cannot be read, resident stays 0.
double rssMB() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4096.0 / (1 << 20);
}
// Pixel bytes the allocator currently holds, in MiB, so only bitmap memory is counted here.
double liveMB() { return PixelAllocator::instance().stats().liveBytes / double(1 << 20); }

// The Image constructor supplies the first layer and the loop adds the rest; each row is filled
// with one byte from its row and layer index, e.g. layer 2, row 10 gets (10 + 62) & 0xff = 72.
Image photoDocument(int layers) {
    Image img(6000, 4000);
    for (int i = 1; i < layers; ++i) img.layers.addImageLayer(6000, 4000);
    for (int i = 0; i < layers; ++i) {
        Bitmap& b = img.layers.layerAs<ImageLayer>(i)->bitmap;
        for (int y = 0; y < b.height(); ++y) std::memset(b.scanline(y), (y + i * 31) & 0xff, b.stride());
    }
    return img;
}

// Prints growth over the baselines; the percentage is relative to docMB, the document's own pixel
// size.
void report(const char* what, double baseLive, double baseRss, double docMB) {
    const double addLive = liveMB() - baseLive, addRss = rssMB() - baseRss;
    std::printf("%-44s +%8.1f MB pixels (%5.1f%% of the document)  +%8.1f MB resident\n", what, addLive,
                100 * addLive / docMB, addRss);
}
} // namespace

int main() {
    PixelAllocator::instance().setCacheLimit(0); // freed memory must not count as reused
    std::printf("document: 6000x4000, 5 layers of 24-bit RGB\n");
    {
        Image img = photoDocument(5);
        // docMB and live0 are both taken right after building, so docMB is the document's pixel
        // size and later growth counts only what the edits add.
        const double docMB = liveMB(), live0 = liveMB(), rss0 = rssMB();
        Processor proc(img);
        for (int i = 0; i < 20; ++i) {
            // Cycles the current layer 0..4, so each of the 5 layers gets 4 of the 20 edits.
            img.layers.setCurrentIndex(i % 5);
            proc.applyLocal("Stroke", QRect(100 + i * 50, 200, 64, 64), [](Bitmap& b, const QRect&) { b.fill(qRgb(255, 0, 0)); });
        }
        report("ours: 20 local edits (64x64 each)", live0, rss0, docMB);
    }
    {
        Image img = photoDocument(5);
        const double docMB = liveMB(), live0 = liveMB(), rss0 = rssMB();
        // The 5 layers are the same size, so dividing growth by this counts layer copies.
        const double layerMB = docMB / 5;
        Processor proc(img);
        for (int i = 0; i < 20; ++i) {
            img.layers.setCurrentIndex(i % 5);
            proc.apply("Invert", [](Bitmap& b, const QRect&) { cv::Mat m = b.mat(); cv::bitwise_not(m, m); });
        }
        report("ours: 20 whole-layer edits", live0, rss0, docMB);
        std::printf("%-44s  %8.1f layer copies (goal <= 20)\n", "", (liveMB() - live0) / layerMB);
    }
    {
        Image img = photoDocument(1);
        const double docMB = liveMB(), live0 = liveMB(), rss0 = rssMB();
        std::vector<Image> versions;
        for (int i = 0; i < 10; ++i) versions.push_back(img);
        report("ours: 10 duplicates of a 24 MP version", live0, rss0, docMB);
    }
    {
        // Peer: an undo store that copies the whole document for every entry.
        Image img = photoDocument(5);
        const double docMB = liveMB(), live0 = liveMB(), rss0 = rssMB();
        std::vector<std::vector<Bitmap>> store;
        for (int i = 0; i < 4; ++i) { // 4 of 20 entries already cost this much
            std::vector<Bitmap> copy;
            for (int l = 0; l < 5; ++l) {
                Bitmap b = img.layers.layerAs<ImageLayer>(l)->bitmap;
                // Makes each copy hold pixels of its own, as the deep-copy peer needs.
                b.detach();
                copy.push_back(std::move(b));
            }
            store.push_back(std::move(copy));
        }
        report("peer: deep-copy store, 4 entries (of 20)", live0, rss0, docMB);
        // Growth for 4 entries times 5 gives 20 entries; 500 is 100 percent times that same factor
        // of 5.
        std::printf("%-44s  projected for 20 entries: +%.0f MB (%.0f%% of the document)\n", "",
                    (liveMB() - live0) * 5, 500.0 * (liveMB() - live0) / docMB);
    }
    return 0;
}
