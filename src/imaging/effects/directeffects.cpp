/*
 * Implements red-eye removal, black and white, and channel swaps. Formats not handled directly go
 * through runConverted to 48-bit RGB. Red-eye marks strongly red pixels in an OpenCV mask, labels
 * its 8-connected blobs, keeps the roundish ones and lowers their red. Black and white reduces
 * each pixel to an 8-bit luma, finds an Otsu threshold over the region when none is given, then
 * sets every channel to 0 or its maximum over parallel rows.
 */
#include "imaging/effects/directeffects.h"

#include "imaging/effects/pixelloops.h"

#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>

namespace kv::imaging {

namespace {

bool isGrey(PixelFormat f) {
    return f == PixelFormat::ie1g || f == PixelFormat::ie8g || f == PixelFormat::ie16g || f == PixelFormat::ie32f;
}

// Returns false only when the progress was aborted, so it can follow a pass with && and report 100
// only after that pass succeeded.
bool nothingToDo(Progress* progress) {
    if (progress) progress->report(100);
    return !(progress && progress->aborted());
}

// 8×8 Bayer matrix: M(2n) = [4M(n) + 0, 4M(n) + 2; 4M(n) + 3, 4M(n) + 1].
const std::array<std::array<int, 8>, 8>& bayer8() {
    // Built once on first use. Bit 2 of x and y adds 0 to 3, bit 1 adds 4 times that, and bit 0
    // adds 16 times that, so cells span 0..63. For example, x 1, y 0 gives 32, and x 0, y 1 gives
    // 48.
    static const auto m = [] {
        std::array<std::array<int, 8>, 8> r{};
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                int v = 0;
                for (int bit = 2, n = 1; bit >= 0; --bit, n *= 4) {
                    const int xb = (x >> bit) & 1, yb = (y >> bit) & 1;
                    v += n * (yb ? (xb ? 1 : 3) : (xb ? 2 : 0));
                }
                r[size_t(y)][size_t(x)] = v;
            }
        return r;
    }();
    return m;
}

} // namespace

// ---- red eyes -----------------------------------------------------------------------------------
RedEyeEffect::RedEyeEffect() {
    addDouble(QStringLiteral("ratio"), 1.8, 1.1, 5.0);
    addInt(QStringLiteral("min_red"), 80, 0, 255);
}

bool RedEyeEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (isGrey(bmp.format())) return nothingToDo(progress);
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const double ratio = doubleValue(QStringLiteral("ratio")), minRed = intValue(QStringLiteral("min_red"));
    // 65535 / 257 = 255, so 16-bit channels are compared with min_red and ratio in 8-bit units.
    const double scale = bmp.format() == PixelFormat::ie48RGB ? 1.0 / 257 : 1.0;
    cv::Mat1b mask(region.height(), region.width());
    // Pass 1: the pixels red enough to be a pupil.
    bool ok = fx::forEachRgbAt(bmp, region, nullptr, [&](int x, int y, auto& r, auto& g, auto& b) {
        const double R = r * scale, G = g * scale, B = b * scale;
        // Example: R 200, G 90, B 60 is marked, since 200 ≥ 80 and 200 > 1.8 · 90 = 162.
        mask(y - region.top(), x - region.left()) = R >= minRed && R > ratio * std::max(G, B) ? 255 : 0;
    });
    // The first pass gets no progress, so an abort is checked here before labelling.
    if (!ok || (progress && progress->aborted())) return false;
    cv::Mat1i labels;
    cv::Mat stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
    // Pass 2: keep the roughly round blobs. A disc fills π/4 of its box; a rectangle fills it all.
    std::vector<uint8_t> keep(size_t(n), 0);
    // Label 0 is the unmarked background, so keep[0] stays 0 and those pixels are never changed.
    for (int i = 1; i < n; ++i) {
        const int w = stats.at<int>(i, cv::CC_STAT_WIDTH), h = stats.at<int>(i, cv::CC_STAT_HEIGHT);
        // Example: a disc 10 wide fills about 78.5 of its 100-pixel box (0.785), which is kept,
        // while a solid 10×10 square fills 1.0 and is dropped by the 0.92 cap.
        const double area = stats.at<int>(i, cv::CC_STAT_AREA), fill = area / (double(w) * h), aspect = double(w) / h;
        const bool small = w < 6 || h < 6; // too few pixels to tell a disc from a square
        keep[size_t(i)] = area >= 3 && aspect >= 0.5 && aspect <= 2.0 && fill >= (small ? 0.4 : 0.55) &&
                          (small || fill <= 0.92);
    }
    if (progress) progress->report(50);
    return fx::forEachRgbAt(bmp, region, nullptr, [&](int x, int y, auto& r, auto& g, auto& b) {
        using T = std::remove_reference_t<decltype(r)>;
        if (!keep[size_t(labels(y - region.top(), x - region.left()))]) return;
        // Red only goes down: with R 200, G 90, B 60 it becomes 75, but a red already below the
        // mean stays.
        r = std::min<T>(r, T((int(g) + int(b)) / 2));
    }) && nothingToDo(progress);
}

// ---- black and white ----------------------------------------------------------------------------
ConvertBWEffect::ConvertBWEffect() {
    addChoice(QStringLiteral("method"), {QStringLiteral("threshold"), QStringLiteral("ordered")});
    addInt(QStringLiteral("threshold"), -1, -1, 255);
}

// An empty histogram, or one with a single occupied bin, leaves every split skipped and returns 0.
int ConvertBWEffect::otsuThreshold(const std::vector<uint64_t>& h) {
    double total = 0, sum = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        total += double(h[i]);
        sum += double(i) * double(h[i]);
    }
    double w0 = 0, sum0 = 0, best = -1;
    int t = 0;
    // i stops one short of the end so the upper class [i + 1, …] always exists. w0·w1·(m0 − m1)²
    // is the between-class variance times total², and the strict > keeps the lowest of tied
    // splits. For half the pixels at 50 and half at 200, every t from 50 to 199 ties, and t = 50
    // is returned.
    for (size_t i = 0; i + 1 < h.size(); ++i) {
        w0 += double(h[i]);
        sum0 += double(i) * double(h[i]);
        const double w1 = total - w0;
        if (w0 == 0 || w1 == 0) continue;
        const double m0 = sum0 / w0, m1 = (sum - sum0) / w1, between = w0 * w1 * (m0 - m1) * (m0 - m1);
        if (between > best) {
            best = between;
            t = int(i);
        }
    }
    return t;
}

bool ConvertBWEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    const PixelFormat f = bmp.format();
    // Palette, 1-bit, float, CMYK and L*a*b* bitmaps are processed through 48-bit RGB.
    if (!fx::isDirectRgb(f) && f != PixelFormat::ie8g && f != PixelFormat::ie16g)
        return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    const bool wide = f == PixelFormat::ie48RGB || f == PixelFormat::ie16g;
    // The 8-bit luma of a pixel (16-bit channels rounded to 8 bits first: thresholds are 8-bit).
    const auto to8 = [](int v) { return (v + 128) / 257; };
    const auto lumaAt = [&](const uint8_t* row, int x) -> int {
        switch (f) {
        case PixelFormat::ie8g: return row[x];
        case PixelFormat::ie16g: return to8(reinterpret_cast<const uint16_t*>(row)[x]);
        case PixelFormat::ie48RGB: {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(row) + size_t(x) * 3;
            return luma(to8(p[0]), to8(p[1]), to8(p[2]));
        }
        default: {
            const uint8_t* p = row + size_t(x) * (f == PixelFormat::ie24RGB ? 3 : 4);
            // 24- and 32-bit pixels are stored blue, green, red, hence the reversed arguments.
            return luma(p[2], p[1], p[0]);
        }
        }
    };
    const bool ordered = choiceKey(QStringLiteral("method")) == QLatin1String("ordered");
    int threshold = intValue(QStringLiteral("threshold"));
    if (!ordered && threshold < 0) {
        // The histogram is filled serially before the parallel pass, because the threshold must be
        // known for every row.
        std::vector<uint64_t> h(256, 0);
        for (int y = region.top(); y <= region.bottom(); ++y)
            for (int x = region.left(); x <= region.right(); ++x) {
                const int v = lumaAt(bmp.constScanline(y), x);
                ++h[size_t(v)];
            }
        threshold = otsuThreshold(h);
    }
    const auto& m = bayer8();
    // Bytes per pixel; 6 is 48-bit RGB.
    const int bpp = f == PixelFormat::ie8g ? 1 : f == PixelFormat::ie16g ? 2 : f == PixelFormat::ie24RGB ? 3 : f == PixelFormat::ie32RGB ? 4 : 6;
    const int channels = fx::isDirectRgb(f) ? 3 : 1;
    uint8_t* base = bmp.bits();
    const size_t stride = bmp.stride();
    return fx::parallelRows(region, progress, [&](int y) {
        uint8_t* row = base + size_t(y) * stride;
        for (int x = region.left(); x <= region.right(); ++x) {
            const int v = lumaAt(row, x);
            // Ordered: white when the luma passes the matrix cell's level (M + 0.5) · 4.
            const bool white = ordered ? v > (m[size_t(y & 7)][size_t(x & 7)] + 0.5) * 4 : v > threshold;
            uint8_t* p = row + size_t(x) * size_t(bpp);
            if (wide) {
                auto* q = reinterpret_cast<uint16_t*>(p);
                // Only the colour channels are written, so the fourth byte of 32-bit pixels is
                // kept.
                for (int c = 0; c < channels; ++c) q[c] = white ? 65535 : 0;
            } else {
                for (int c = 0; c < channels; ++c) p[c] = white ? 255 : 0;
            }
        }
    });
}

// ---- channel swaps ------------------------------------------------------------------------------
const QList<QPair<QString, QString>>& SwapChannelsEffect::swaps() {
    static const QList<QPair<QString, QString>> list = {
        {QStringLiteral("RBG"), QStringLiteral("GBR")}, {QStringLiteral("BGR"), QStringLiteral("RGB")},
        {QStringLiteral("BRG"), QStringLiteral("RBG")}, {QStringLiteral("GRB"), QStringLiteral("BRG")},
        {QStringLiteral("GBR"), QStringLiteral("GRB")}};
    return list;
}

// An unknown result throws ImagingError, so a constructed effect always has a channel format.
SwapChannelsEffect::SwapChannelsEffect(const QString& result) : m_result(result) {
    for (const auto& s : swaps())
        if (s.first == result) m_format = s.second;
    if (m_format.isEmpty()) throw ImagingError(("No channel swap RGB->" + result).toStdString());
}

bool SwapChannelsEffect::run(Bitmap& bmp, const QRect& region, Progress* progress) const {
    if (isGrey(bmp.format())) return nothingToDo(progress);
    // Letter i of the format, at destination blue, green and red for i = 0, 1, 2, names its
    // source. For "GBR", blue takes green, green takes blue, and red stays red.
    const auto source = [&](int i) { return QStringLiteral("RGB").indexOf(m_format[i]); }; // 0 red, 1 green, 2 blue
    const int toBlue = source(0), toGreen = source(1), toRed = source(2);
    // A palette is rewritten only for the whole image; a partial region goes on to the format
    // check below.
    if (bmp.format() == PixelFormat::ie8p && region == bmp.rect()) {
        QVector<QRgb> pal = bmp.palette();
        for (QRgb& c : pal) {
            const int v[3] = {qRed(c), qGreen(c), qBlue(c)};
            c = qRgb(v[toRed], v[toGreen], v[toBlue]);
        }
        bmp.setPalette(pal);
        return nothingToDo(progress);
    }
    if (!fx::isDirectRgb(bmp.format())) return runConverted(bmp, region, PixelFormat::ie48RGB, progress);
    return fx::forEachRgb(bmp, region, progress, [&](auto& r, auto& g, auto& b) {
        using T = std::remove_reference_t<decltype(r)>;
        // The old values are copied first so that no assignment reads a channel already replaced.
        const T v[3] = {r, g, b};
        r = v[toRed];
        g = v[toGreen];
        b = v[toBlue];
    });
}

} // namespace kv::imaging
