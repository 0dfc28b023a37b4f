// Resampling a 6000x4000 RGB photo with our kernel filters against libvips' vips_resize, which
// antialiases like ours (the kernel widens with the shrink), in the same process, on the same
// pixels, interleaved. OpenCV's cv::resize is a second row: it does not antialias (only AREA
// averages), so it does less work and shows what that costs. Last, the box reductions of the
// view's reduced copies against OpenCV's area averaging and libvips' box shrink.
// Usage: bench_resample [runs] [case-filter] [ours]   ("ours": no peers, e.g. under valgrind)
#ifdef KV_HAVE_VIPS
#include <vips/vips.h> // before Qt, whose "signals" macro breaks the GLib headers
#endif

#include "benchutil.h"
#include "imaging/bitmap/boxreduce.h"
#include "imaging/bitmap/resample.h"

#include <QByteArray>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

using namespace kv::imaging;
using namespace kv::bench;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;

// Smooth shading with fine detail and noise, so that the kernels have something to do.
Bitmap photo(bool translucent) {
    Bitmap b(kWidth, kHeight, PixelFormat::ie24RGB, Init::Uninitialized);
    uint32_t noise = 12345;
    for (int y = 0; y < kHeight; ++y) {
        uint8_t* p = b.scanline(y);
        for (int x = 0; x < kWidth; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int n = int((noise >> 24) & 15) - 8;
            const double base = 128 + 90 * std::sin(x * 0.0021 + y * 0.0013) * std::cos(y * 0.0017);
            const int fine = ((x / 3 + y / 5) & 1) ? 12 : -12; // detail near the pixel scale
            for (int c = 0; c < 3; ++c) p[3 * x + c] = uint8_t(std::clamp(int(base) + fine + n + 10 * c, 0, 255));
        }
    }
    if (translucent) {
        Bitmap& a = b.alpha();
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) a.scanline(y)[x] = uint8_t((x / 9 + y / 7) & 255);
        a.setFull(false);
    }
    return b;
}

// BGR(A) interleaved copy of a bitmap, the layout vips and OpenCV read.
std::vector<uint8_t> interleaved(const Bitmap& b) {
    const int c = b.hasAlpha() ? 4 : 3;
    std::vector<uint8_t> out(size_t(b.width()) * size_t(b.height()) * size_t(c));
    for (int y = 0; y < b.height(); ++y) {
        const uint8_t* s = b.constScanline(y);
        const uint8_t* a = b.hasAlpha() ? b.alphaPlane()->constScanline(y) : nullptr;
        uint8_t* d = out.data() + size_t(y) * size_t(b.width()) * size_t(c);
        for (int x = 0; x < b.width(); ++x) {
            std::memcpy(d + c * x, s + 3 * x, 3);
            if (a) d[c * x + 3] = a[x];
        }
    }
    return out;
}

struct Diff {
    double mean = 0;
    int max = 0;
};
Diff difference(const Bitmap& ours, const uint8_t* peer, int channels) {
    Diff d;
    uint64_t sum = 0, n = 0;
    for (int y = 0; y < ours.height(); ++y) {
        const uint8_t* s = ours.constScanline(y);
        const uint8_t* p = peer + size_t(y) * size_t(ours.width()) * size_t(channels);
        const uint8_t* a = ours.hasAlpha() ? ours.alphaPlane()->constScanline(y) : nullptr;
        for (int x = 0; x < ours.width(); ++x)
            for (int ch = 0; ch < 3; ++ch) {
                if (a && a[x] < 64) continue; // colours of nearly transparent pixels say little
                const int v = std::abs(int(s[3 * x + ch]) - int(p[channels * x + ch]));
                sum += uint64_t(v);
                d.max = std::max(d.max, v);
                ++n;
            }
    }
    d.mean = n ? double(sum) / double(n) : 0;
    return d;
}

struct Case {
    const char* label;
    TResampleFilter ours;
    int w, h;
#ifdef KV_HAVE_VIPS
    VipsKernel vips;
#endif
    int cv;
    bool alpha = false;
};

void printRow(const char* who, const Summary& s, const Summary* base) {
    std::printf("    %-34s cpu %7.1f ms  wall %7.1f ms (worst %7.1f)", who, s.cpuMedian, s.wallMedian, s.wallWorst);
    if (base) std::printf("   ours/peer cpu %.2f  wall %.2f", base->cpuMedian / s.cpuMedian, base->wallMedian / s.wallMedian);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const char* filter = argc > 2 ? argv[2] : "";
    const bool oursOnly = argc > 3 && std::strcmp(argv[3], "ours") == 0;
    // Freed outputs stay in the heap for every side, as our allocator keeps its blocks: nobody
    // pays fresh page faults on each run.
    mallopt(M_MMAP_THRESHOLD, 512 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#ifdef KV_HAVE_VIPS
    if (!oursOnly && VIPS_INIT(argv[0])) {
        std::printf("vips_init failed\n");
        return 1;
    }
    if (!oursOnly) vips_cache_set_max(0); // every call computes
#endif
    printLoad("at start");
    const Bitmap opaque = photo(false), translucent = photo(true);
    const std::vector<uint8_t> rgb = interleaved(opaque), rgba = interleaved(translucent);
    const cv::Mat cvSrc(kHeight, kWidth, CV_8UC3, const_cast<uint8_t*>(rgb.data()));
    std::printf("%dx%d 8-bit RGB; median of %d interleaved runs after one untimed run each; cpu = processor time of "
                "all threads\n",
                kWidth, kHeight, runs);
    std::printf("threads: ours/OpenCV %d", cv::getNumThreads());
#ifdef KV_HAVE_VIPS
    if (!oursOnly) std::printf(", vips %d (libvips %s)", vips_concurrency_get(), vips_version_string());
#else
    std::printf(", vips not built in (install libvips-dev)");
#endif
    std::printf("\n");

#ifdef KV_HAVE_VIPS
#define KV_VK(k) , k
#else
#define KV_VK(k)
#endif
    const Case cases[] = {
        {"Lanczos 3, fit 1600 px", rfLanczos3, 1600, 1067 KV_VK(VIPS_KERNEL_LANCZOS3), cv::INTER_LANCZOS4},
        {"Lanczos 3, halve", rfLanczos3, 3000, 2000 KV_VK(VIPS_KERNEL_LANCZOS3), cv::INTER_LANCZOS4},
        {"triangle, fit 1600 px", rfTriangle, 1600, 1067 KV_VK(VIPS_KERNEL_LINEAR), cv::INTER_LINEAR},
        {"triangle, halve", rfTriangle, 3000, 2000 KV_VK(VIPS_KERNEL_LINEAR), cv::INTER_LINEAR},
        {"bicubic (Catmull-Rom), halve", rfBicubic, 3000, 2000 KV_VK(VIPS_KERNEL_CUBIC), cv::INTER_CUBIC},
        {"Mitchell, halve", rfMitchell, 3000, 2000 KV_VK(VIPS_KERNEL_MITCHELL), cv::INTER_CUBIC},
        {"Lanczos 3, halve, with alpha", rfLanczos3, 3000, 2000 KV_VK(VIPS_KERNEL_LANCZOS3), cv::INTER_LANCZOS4, true},
        {"Lanczos 3, enlarge x1.5", rfLanczos3, 9000, 6000 KV_VK(VIPS_KERNEL_LANCZOS3), cv::INTER_LANCZOS4},
        {"triangle, enlarge x1.5", rfTriangle, 9000, 6000 KV_VK(VIPS_KERNEL_LINEAR), cv::INTER_LINEAR},
    };
    for (const Case& c : cases) {
        if (!std::strstr(c.label, filter)) continue;
        std::printf("\n  %s: %dx%d -> %dx%d\n", c.label, kWidth, kHeight, c.w, c.h);
        const Bitmap& src = c.alpha ? translucent : opaque;
        Bitmap ours;
        std::vector<std::function<void()>> fns{[&] { ours = resample(src, c.w, c.h, c.ours); }};
        if (oursOnly) {
            printRow("ours", interleaved(runs, fns)[0], nullptr);
            continue;
        }
#ifdef KV_HAVE_VIPS
        const int bands = c.alpha ? 4 : 3;
        const std::vector<uint8_t>& in = c.alpha ? rgba : rgb;
        QByteArray vipsOut;
        fns.push_back([&] {
            VipsImage* im = vips_image_new_from_memory(in.data(), in.size(), kWidth, kHeight, bands, VIPS_FORMAT_UCHAR);
            VipsImage* out = nullptr;
            int rc;
            const double hs = double(c.w) / kWidth, vs = double(c.h) / kHeight;
            if (c.alpha) {
                // vips_resize does not premultiply on its own; this is how vipsthumbnail does it.
                VipsImage *pm = nullptr, *rs = nullptr, *um = nullptr;
                rc = vips_premultiply(im, &pm, nullptr) ||
                     vips_resize(pm, &rs, hs, "vscale", vs, "kernel", c.vips, "gap", 0.0, nullptr) ||
                     vips_unpremultiply(rs, &um, nullptr) || vips_cast(um, &out, VIPS_FORMAT_UCHAR, nullptr);
                for (VipsImage* x : {pm, rs, um})
                    if (x) g_object_unref(x);
            } else {
                // gap 0: the whole reduction by the kernel, no box shrink first (the same work as ours).
                rc = vips_resize(im, &out, hs, "vscale", vs, "kernel", c.vips, "gap", 0.0, nullptr);
            }
            size_t n = 0;
            void* mem = rc ? nullptr : vips_image_write_to_memory(out, &n);
            if (!mem) std::printf("vips failed: %s\n", vips_error_buffer());
            else if (out->Xsize != c.w || out->Ysize != c.h) std::printf("vips made %dx%d\n", out->Xsize, out->Ysize);
            vipsOut = QByteArray(static_cast<const char*>(mem), qsizetype(n));
            g_free(mem);
            if (out) g_object_unref(out);
            g_object_unref(im);
        });
#endif
        cv::Mat cvDst;
        if (!c.alpha) fns.push_back([&] { cv::resize(cvSrc, cvDst, cv::Size(c.w, c.h), 0, 0, c.cv); });
        const std::vector<Summary> s = interleaved(runs, fns);
        printRow("ours", s[0], nullptr);
        size_t k = 1;
#ifdef KV_HAVE_VIPS
        const bool upsizing = c.w > kWidth;
        printRow(upsizing ? "vips_resize (upsizes with an interpolator)" : "vips_resize, gap 0", s[k++], &s[0]);
        if (!vipsOut.isEmpty() && !upsizing) {
            const Diff d = difference(ours, reinterpret_cast<const uint8_t*>(vipsOut.constData()), bands);
            std::printf("    ours against vips: mean |difference| %.3f, max %d (of 255)\n", d.mean, d.max);
        }
#endif
        if (!c.alpha) printRow("cv::resize (no antialiasing)", s[k++], &s[0]);
    }

    // The reduced copies a view draws from at low zoom: the mean of every factor x factor block.
    // Peers: OpenCV's area averaging (the same means where the size divides) and libvips' box
    // shrink.
    for (const int factor : {4, 8}) {
        char label[64];
        std::snprintf(label, sizeof label, "box reduction 1/%d", factor);
        if (!std::strstr(label, filter)) continue;
        std::printf("\n  %s (the view's reduced copies): %dx%d -> %dx%d\n", label, kWidth, kHeight, kWidth / factor,
                    kHeight / factor);
        std::vector<std::function<void()>> fns{[&] { boxReduce(opaque, factor); }};
        cv::Mat cvDst; // outlives the runs below
        if (!oursOnly) {
            fns.push_back([&] {
                cv::resize(cvSrc, cvDst, cv::Size(kWidth / factor, kHeight / factor), 0, 0, cv::INTER_AREA);
            });
#ifdef KV_HAVE_VIPS
            fns.push_back([&] {
                VipsImage* im = vips_image_new_from_memory(rgb.data(), rgb.size(), kWidth, kHeight, 3, VIPS_FORMAT_UCHAR);
                VipsImage* out = nullptr;
                size_t n = 0;
                void* mem = vips_shrink(im, &out, factor, factor, nullptr) ? nullptr : vips_image_write_to_memory(out, &n);
                if (!mem) std::printf("vips failed: %s\n", vips_error_buffer());
                g_free(mem);
                if (out) g_object_unref(out);
                g_object_unref(im);
            });
#endif
        }
        // Both levels a view seeds at start, from one reading (the second from the first's sums).
        if (factor == 4) fns.push_back([&] { boxReduceTwice(opaque, 4); });
        const std::vector<Summary> s = interleaved(runs, fns);
        printRow("ours", s[0], nullptr);
        if (factor == 4) printRow("ours, 1/4 and 1/8 in one pass", s.back(), nullptr);
        if (oursOnly) continue;
        printRow("cv::resize, INTER_AREA", s[1], &s[0]);
#ifdef KV_HAVE_VIPS
        printRow("vips_shrink", s[2], &s[0]);
#endif
    }
    std::printf("\n");
    printLoad("at end");
    return 0;
}
