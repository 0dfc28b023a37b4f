#include "imaging/paint/fill.h"

#include "imaging/image.h"
#include "imaging/layers/layermapping.h"
#include "imaging/paint/colourrange.h"
#include "imaging/paint/stroke.h"
#include "imaging/render/blend.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace kv::imaging {

namespace {
constexpr int kChunkShift = 8, kChunk = 1 << kChunkShift;

// First i in [x, end) whose m[i] is (Equal) or is not (!Equal) v; end when there is none.
template <bool Equal>
inline int findFrom(const uint8_t* m, int x, int end, uint8_t v) {
    const __m128i vv = _mm_set1_epi8(char(v));
    for (; x + 16 <= end; x += 16) {
        int bits = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x)), vv));
        if (!Equal) bits = ~bits & 0xFFFF;
        if (bits) return x + __builtin_ctz(unsigned(bits));
    }
    while (x < end && (m[x] == v) != Equal) ++x;
    return x;
}

// The lowest l in [begin, x] with m[l .. x-1] all equal to v.
inline int runStart(const uint8_t* m, int begin, int x, uint8_t v) {
    const __m128i vv = _mm_set1_epi8(char(v));
    for (; x - 16 >= begin; x -= 16) {
        const int other =
            ~_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(m + x - 16)), vv)) & 0xFFFF;
        if (other) return x - 16 + (32 - __builtin_clz(unsigned(other)));
    }
    while (x > begin && m[x - 1] == v) --x;
    return x;
}

// A scanline fill whose state lives in the output mask itself. A 256-pixel piece of a row is
// classified the first time the fill reaches it (1: within the tolerance, 0: not), so that the
// spans only compare mask bytes; visited pixels become 255, and the 1s left over are cleared at
// the end, when the pieces the fill never reached are zeroed.
template <int Bpp>
class ScanFill {
public:
    ScanFill(const Bitmap& src, const ColourRange& range, Bitmap& mask)
        : m_src(src), m_range(range), m_w(src.width()), m_h(src.height()), m_chunks((m_w + kChunk - 1) >> kChunkShift),
          m_base(mask.scanline(0)), m_stride(mask.stride()), m_done(size_t(m_chunks) * size_t(m_h), 0) {}

    // Fills from `seed`, calling onSpan(y, left, right) for every run of pixels as it is taken.
    template <class OnSpan>
    QRect run(QPoint seed, OnSpan&& onSpan) {
        struct Point { int x, y; };
        std::vector<Point> stack;
        stack.reserve(4096);
        ensure(seed.y(), seed.x(), seed.x());
        stack.push_back({seed.x(), seed.y()});
        int minX = m_w, maxX = -1, minY = m_h, maxY = -1;
        while (!stack.empty()) {
            const Point p = stack.back();
            stack.pop_back();
            uint8_t* m = row(p.y);
            if (m[p.x] != 1) continue;
            int l = p.x;
            while (l > 0) {
                ensure(p.y, l - 1, l - 1);
                const int stop = (l - 1) & ~(kChunk - 1);
                l = runStart(m, stop, l, 1);
                if (l > stop) break;
            }
            int end = p.x + 1; // one past the run's right end
            while (end < m_w) {
                ensure(p.y, end, end);
                const int stop = std::min(m_w, (end | (kChunk - 1)) + 1);
                end = findFrom<false>(m, end, stop, 1);
                if (end < stop) break;
            }
            const int r = end - 1;
            std::memset(m + l, 255, size_t(r - l + 1));
            onSpan(p.y, l, r);
            minX = std::min(minX, l);
            maxX = std::max(maxX, r);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
            // One seed per run of unvisited matching pixels on the rows above and below.
            for (const int ny : {p.y - 1, p.y + 1}) {
                if (ny < 0 || ny >= m_h) continue;
                ensure(ny, l, r);
                const uint8_t* nm = row(ny);
                for (int x = findFrom<true>(nm, l, r + 1, 1); x <= r; x = findFrom<true>(nm, x, r + 1, 1)) {
                    stack.push_back({x, ny});
                    x = findFrom<false>(nm, x, r + 1, 1);
                }
            }
        }
        return maxX < 0 ? QRect() : QRect(QPoint(minX, minY), QPoint(maxX, maxY));
    }

    // Leaves 255 in the region and 0 everywhere else.
    void finish() {
        for (int y = 0; y < m_h; ++y) {
            uint8_t* m = row(y);
            const uint8_t* done = &m_done[size_t(y) * size_t(m_chunks)];
            for (int c = 0; c < m_chunks; ++c) {
                const int x0 = c << kChunkShift, n = std::min(kChunk, m_w - x0);
                if (!done[c]) {
                    std::memset(m + x0, 0, size_t(n));
                    continue;
                }
                const __m128i full = _mm_set1_epi8(char(255));
                int i = x0;
                for (; i + 16 <= x0 + n; i += 16) {
                    __m128i* p = reinterpret_cast<__m128i*>(m + i);
                    _mm_storeu_si128(p, _mm_cmpeq_epi8(_mm_loadu_si128(p), full));
                }
                for (; i < x0 + n; ++i) m[i] = m[i] == 255 ? 255 : 0;
            }
        }
    }

private:
    uint8_t* row(int y) const { return m_base + size_t(y) * m_stride; }

    void ensure(int y, int x0, int x1) {
        uint8_t* done = &m_done[size_t(y) * size_t(m_chunks)];
        for (int c = x0 >> kChunkShift; c <= x1 >> kChunkShift; ++c) {
            if (done[c]) continue;
            done[c] = 1;
            const int from = c << kChunkShift;
            m_range.classify<Bpp>(m_src.constScanline(y) + size_t(from) * Bpp, row(y) + from, std::min(kChunk, m_w - from));
        }
    }

    const Bitmap& m_src;
    const ColourRange& m_range;
    const int m_w, m_h, m_chunks;
    uint8_t* const m_base;
    const size_t m_stride;
    std::vector<uint8_t> m_done;
};

bool readsDirectly(const Bitmap& b) { return b.format() == PixelFormat::ie24RGB || b.format() == PixelFormat::ie32RGB; }

// The flood fill of `src` (24 or 32 bits a pixel) into `mask` (ie8g of the same size, any
// content), calling onSpan(y, left, right) for every run as it is taken; returns the bounds.
// Without `result` the mask is only scratch and is left as the fill left it.
template <class OnSpan>
QRect flood(const Bitmap& src, QPoint seed, int tolerance, Bitmap& mask, OnSpan&& onSpan, bool result = true) {
    const int bpp = src.format() == PixelFormat::ie32RGB ? 4 : 3;
    const ColourRange range(src.constScanline(seed.y()) + seed.x() * bpp, std::clamp(tolerance, 0, 255));
    QRect bounds;
    if (bpp == 4) {
        ScanFill<4> f(src, range, mask);
        bounds = f.run(seed, onSpan);
        if (result) f.finish();
    } else {
        ScanFill<3> f(src, range, mask);
        bounds = f.run(seed, onSpan);
        if (result) f.finish();
    }
    return bounds;
}
} // namespace

QRect floodRegion(const Bitmap& srcIn, QPoint seed, int tolerance, Bitmap& mask) {
    // Every byte of the mask is written: a mask of the right size that nobody else holds is
    // reused as it is, which spares the system from handing out and clearing fresh pages.
    if (mask.isShared() || mask.format() != PixelFormat::ie8g || mask.size() != srcIn.size())
        mask = Bitmap(srcIn.width(), srcIn.height(), PixelFormat::ie8g, Init::Uninitialized);
    if (!srcIn.rect().contains(seed)) {
        mask.fill(qRgb(0, 0, 0));
        return {};
    }
    const Bitmap src = readsDirectly(srcIn) ? srcIn : srcIn.convertedTo(PixelFormat::ie24RGB);
    return flood(src, seed, tolerance, mask, [](int, int, int) {});
}

Bitmap floodRegion(const Bitmap& src, QPoint seed, int tolerance, QRect* bounds) {
    Bitmap mask;
    const QRect b = floodRegion(src, seed, tolerance, mask);
    if (bounds) *bounds = b;
    return mask;
}

QRect fillLayer(Image& image, int layerIndex, QPointF canvasSeed, const FillSettings& fill) {
    ImageLayer* il = paintableLayer(image, layerIndex);
    if (!il) return {};
    Bitmap& bmp = il->bitmap;
    // Through the layer's own placement, so a turned or flipped layer fills what is under the click.
    const LayerMapping mapping(*il, bmp.size());
    const QPointF at = mapping.toLayer(canvasSeed);
    const QPoint seed(int(std::floor(at.x())), int(std::floor(at.y())));
    if (!bmp.rect().contains(seed)) return {};
    if (!readsDirectly(bmp)) bmp.convertTo(PixelFormat::ie24RGB);
    const Selection& sel = image.selection;
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const uint8_t c[3] = {uint8_t(qBlue(fill.color)), uint8_t(qGreen(fill.color)), uint8_t(qRed(fill.color))};
    Bitmap* alpha = fill.alphaFill || bmp.hasAlpha() ? &bmp.alpha() : nullptr;
    bmp.detach(); // the layer's own pixels before the fill reads them: painting must not detach midway
    const int tolerance = std::clamp(fill.tolerance, 0, 255);
    Bitmap mask(bmp.width(), bmp.height(), PixelFormat::ie8g, Init::Uninitialized);
    QRect bounds;
    if (sel.isEmpty()) {
        // Each run is painted as the fill takes it: the classified mask, not the pixels, decides
        // what follows, so the new colour does not leak into the test.
        const uint8_t a = fill.alphaFill ? uint8_t(std::clamp(fill.alpha, 0, 255)) : 255;
        bounds = flood(bmp, seed, tolerance, mask, [&](int y, int l, int r) {
            if (alpha) std::memset(alpha->scanline(y) + l, a, size_t(r - l + 1));
            if (fill.alphaFill) return;
            uint8_t* d = bmp.scanline(y) + l * bpp;
            for (int x = l; x <= r; ++x, d += bpp) std::copy(c, c + 3, d);
        }, false);
        if (bounds.isEmpty()) return {};
    } else {
        bounds = flood(bmp, seed, tolerance, mask, [](int, int, int) {});
        if (bounds.isEmpty()) return {};
        for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
            const uint8_t* m = mask.constScanline(y);
            uint8_t* row = bmp.scanline(y);
            uint8_t* arow = alpha ? alpha->scanline(y) : nullptr;
            for (int x = bounds.left(); x <= bounds.right(); ++x) {
                if (!m[x]) continue;
                const QPoint on = mapping.canvasPixelOf(x, y);
                const int k = sel.value(on.x(), on.y());
                if (!k) continue;
                if (fill.alphaFill) {
                    arow[x] = uint8_t(div255(arow[x] * (255 - k) + fill.alpha * k));
                    continue;
                }
                uint8_t* d = row + x * bpp;
                for (int ch = 0; ch < 3; ++ch) d[ch] = uint8_t(div255(d[ch] * (255 - k) + c[ch] * k));
                if (arow) arow[x] = uint8_t(div255(arow[x] * (255 - k) + 255 * k));
            }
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
