#include "imaging/paint/fill.h"

#include "imaging/image.h"
#include "imaging/paint/stroke.h"
#include "imaging/render/blend.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kv::imaging {

namespace {
struct Matcher {
    int lo[3], hi[3];
    bool operator()(const uint8_t* p) const {
        return p[0] >= lo[0] && p[0] <= hi[0] && p[1] >= lo[1] && p[1] <= hi[1] && p[2] >= lo[2] && p[2] <= hi[2];
    }
};

template <int Bpp>
void scanFill(const Bitmap& src, QPoint seed, const Matcher& match, Bitmap& mask, QRect& bounds) {
    const int w = src.width(), h = src.height();
    struct Span { int x, y; };
    std::vector<Span> stack;
    stack.push_back({seed.x(), seed.y()});
    int minX = w, maxX = -1, minY = h, maxY = -1;
    while (!stack.empty()) {
        const Span s = stack.back();
        stack.pop_back();
        uint8_t* m = mask.scanline(s.y);
        if (m[s.x]) continue;
        const uint8_t* row = src.constScanline(s.y);
        int l = s.x, r = s.x;
        while (l > 0 && !m[l - 1] && match(row + (l - 1) * Bpp)) --l;
        while (r + 1 < w && !m[r + 1] && match(row + (r + 1) * Bpp)) ++r;
        std::memset(m + l, 255, size_t(r - l + 1));
        minX = std::min(minX, l);
        maxX = std::max(maxX, r);
        minY = std::min(minY, s.y);
        maxY = std::max(maxY, s.y);
        // One seed per run of matching pixels on the rows above and below.
        for (int ny : {s.y - 1, s.y + 1}) {
            if (ny < 0 || ny >= h) continue;
            const uint8_t* nrow = src.constScanline(ny);
            const uint8_t* nm = mask.constScanline(ny);
            bool inRun = false;
            for (int x = l; x <= r; ++x) {
                const bool ok = !nm[x] && match(nrow + x * Bpp);
                if (ok && !inRun) stack.push_back({x, ny});
                inRun = ok;
            }
        }
    }
    bounds = maxX < 0 ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}
} // namespace

Bitmap floodRegion(const Bitmap& srcIn, QPoint seed, int tolerance, QRect* bounds) {
    const bool direct = srcIn.format() == PixelFormat::ie24RGB || srcIn.format() == PixelFormat::ie32RGB;
    const Bitmap src = direct ? srcIn : srcIn.convertedTo(PixelFormat::ie24RGB);
    Bitmap mask(src.width(), src.height(), PixelFormat::ie8g, Init::Zero);
    QRect b;
    if (src.rect().contains(seed)) {
        const int bpp = src.format() == PixelFormat::ie32RGB ? 4 : 3;
        const uint8_t* p = src.constScanline(seed.y()) + seed.x() * bpp;
        Matcher m{};
        for (int c = 0; c < 3; ++c) {
            m.lo[c] = p[c] - tolerance;
            m.hi[c] = p[c] + tolerance;
        }
        if (bpp == 4) scanFill<4>(src, seed, m, mask, b);
        else scanFill<3>(src, seed, m, mask, b);
    }
    if (bounds) *bounds = b;
    return mask;
}

QRect fillLayer(Image& image, int layerIndex, QPointF canvasSeed, const FillSettings& fill) {
    ImageLayer* il = paintableLayer(image, layerIndex);
    if (!il) return {};
    Bitmap& bmp = il->bitmap;
    const double sx = il->width > 0 ? bmp.width() / il->width : 1.0;
    const double sy = il->height > 0 ? bmp.height() / il->height : 1.0;
    const QPoint seed(int(std::floor((canvasSeed.x() - il->posX) * sx)), int(std::floor((canvasSeed.y() - il->posY) * sy)));
    if (!bmp.rect().contains(seed)) return {};
    if (bmp.format() != PixelFormat::ie24RGB && bmp.format() != PixelFormat::ie32RGB) bmp.convertTo(PixelFormat::ie24RGB);
    QRect bounds;
    const Bitmap mask = floodRegion(bmp, seed, std::clamp(fill.tolerance, 0, 255), &bounds);
    if (bounds.isEmpty()) return {};
    const Selection& sel = image.selection;
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const uint8_t c[3] = {uint8_t(qBlue(fill.color)), uint8_t(qGreen(fill.color)), uint8_t(qRed(fill.color))};
    Bitmap* alpha = fill.alphaFill || bmp.hasAlpha() ? &bmp.alpha() : nullptr;
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        const uint8_t* m = mask.constScanline(y);
        uint8_t* row = bmp.scanline(y);
        uint8_t* arow = alpha ? alpha->scanline(y) : nullptr;
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            if (!m[x]) continue;
            int k = 255;
            if (!sel.isEmpty()) {
                k = sel.value(int(std::floor((x + 0.5) / sx + il->posX)), int(std::floor((y + 0.5) / sy + il->posY)));
                if (!k) continue;
            }
            if (fill.alphaFill) {
                arow[x] = uint8_t(div255(arow[x] * (255 - k) + fill.alpha * k));
                continue;
            }
            uint8_t* d = row + x * bpp;
            for (int ch = 0; ch < 3; ++ch) d[ch] = uint8_t(div255(d[ch] * (255 - k) + c[ch] * k));
            if (arow) arow[x] = uint8_t(div255(arow[x] * (255 - k) + 255 * k));
        }
    }
    if (alpha) bmp.updateAlphaFull();
    return bounds;
}

bool fillLayer(Version& version, const QString& caption, int layerIndex, QPointF canvasSeed, const FillSettings& fill) {
    return editLayerLocally(version, caption, layerIndex,
                            [&](Image& img) { return fillLayer(img, layerIndex, canvasSeed, fill); });
}

QRect replaceColor(Bitmap& bmp, QRgb from, QRgb to, int tolerance) {
    if (bmp.isNull()) return {};
    if (bmp.format() != PixelFormat::ie24RGB && bmp.format() != PixelFormat::ie32RGB) bmp.convertTo(PixelFormat::ie24RGB);
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const int f[3] = {qBlue(from), qGreen(from), qRed(from)};
    const uint8_t t[3] = {uint8_t(qBlue(to)), uint8_t(qGreen(to)), uint8_t(qRed(to))};
    int minX = bmp.width(), maxX = -1, minY = bmp.height(), maxY = -1;
    for (int y = 0; y < bmp.height(); ++y) {
        const uint8_t* crow = bmp.constScanline(y);
        uint8_t* row = nullptr;
        for (int x = 0; x < bmp.width(); ++x) {
            const uint8_t* p = crow + x * bpp;
            if (std::abs(p[0] - f[0]) > tolerance || std::abs(p[1] - f[1]) > tolerance || std::abs(p[2] - f[2]) > tolerance)
                continue;
            if (!row) row = bmp.scanline(y); // writing detaches once, on the first match
            std::copy(t, t + 3, row + x * bpp);
            crow = row;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
    }
    return maxX < 0 ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

} // namespace kv::imaging
