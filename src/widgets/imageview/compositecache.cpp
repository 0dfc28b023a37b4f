/*
 * Keeps a flattened copy of the layer stack current. invalidate collects dirty canvas rectangles,
 * and refresh composites either the whole canvas in horizontal bands or only the dirty rectangles,
 * writing straight into the cached level 0 buffer. Halved levels are built lazily by level from
 * their dirty regions. A running count of non-opaque pixels survives partial refreshes, so
 * opaque() needs no full scan. Previews and reduced composites go through ReducedLayers and
 * LookPlanes with the same composite function, and each pixel change increases the generation.
 */
#include "widgets/imageview/compositecache.h"

#include "imaging/render/compositor.h"
#include "widgets/imageview/displayscale.h"


namespace kv::widgets {

namespace {
// Full composites of canvases above this size run in bands so progress can be shown.
constexpr qint64 kBandPixels = 4'000'000;
constexpr int kMaxBands = 8;
// Beyond this many dirty rectangles one bounding rectangle is cheaper to composite.
constexpr int kMaxDirtyRects = 8;

// Counts pixels of r whose top (alpha) byte is not 255; r must lie inside img, which must be a
// 32-bit-per-pixel image.
long long countTransparent(const QImage& img, const QRect& r) {
    long long n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* p = reinterpret_cast<const uint32_t*>(img.constScanLine(y)) + r.x();
        for (int x = 0; x < r.width(); ++x) n += (p[x] >> 24) != 0xff;
    }
    return n;
}
} // namespace

CompositeCache::CompositeCache() {
    m_fn = [](QImage& dst, const imaging::LayerStack& stack, const QRect& area) {
        imaging::CompositeOptions opt;
        opt.area = area;
        imaging::compositeInto(dst, stack, opt);
    };
}

void CompositeCache::setCompositeFunction(CompositeFn fn) {
    // A null function keeps the current one, but the cache is invalidated either way.
    if (fn) m_fn = std::move(fn);
    invalidateAll();
}

void CompositeCache::invalidate(const QRect& canvasArea) {
    // While a full composite is due, single areas would be redone anyway, so they are not
    // collected.
    if (!m_full && !canvasArea.isEmpty()) m_dirty += canvasArea;
}

void CompositeCache::clear() {
    m_preview = QImage();
    m_reduced.clear();
    m_lookPlanes.clear();
    m_levels.assign(1, QImage());
    m_levelDirty.assign(1, QRegion());
    m_full = true;
    m_dirty = {};
}

void CompositeCache::compositeArea(const imaging::LayerStack& stack, const QRect& area, bool counted) {
    QImage& c = m_levels.front();
    // A window onto the cached pixels, so the compositor writes in place.
    uchar* start = c.bits() + size_t(area.y()) * size_t(c.bytesPerLine()) + size_t(area.x()) * 4;
    // view shares the cache's memory and stride: for area (10, 20, 5, 5) it starts 20 rows and 40
    // bytes into the buffer.
    QImage view(start, area.width(), area.height(), c.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    // The area's transparent pixels before compositing are subtracted afterwards, keeping the
    // running total exact; a full composite resets the total and passes false, as the old pixels
    // must not be subtracted.
    const long long before = counted ? countTransparent(c, area) : 0;
    m_fn(view, stack, area);
    if (view.constBits() != start) { // the compositor chose its own buffer: copy it in
        const QImage src = view.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < std::min(area.height(), src.height()); ++y)
            std::memcpy(c.scanLine(area.y() + y) + size_t(area.x()) * 4, src.constScanLine(y),
                        size_t(std::min(area.width(), src.width())) * 4);
    }
    m_transparentPixels += countTransparent(c, area) - before;
    markLevelsDirty(area);
}

bool CompositeCache::refresh(const imaging::LayerStack& stack, const std::function<void(int)>& progress) {
    if (!isDirty()) return false;
    const QSize size = stack.canvasSize();
    QImage& c = m_levels.front();
    // An empty canvas still counts as a change and bumps the generation, so views repaint the
    // now-empty composite.
    if (size.isEmpty()) {
        clear();
        m_lastChanged = {};
        m_full = false;
        ++m_generation;
        return true;
    }
    if (m_full) {
        m_lastChanged = {};
        if (c.size() != size || c.format() != QImage::Format_ARGB32_Premultiplied) {
            // Huge pages: a fresh 96 MB buffer faults in slowly. No clearing: the bands below
            // write every pixel.
            c = imaging::allocatePremultiplied(size);
            m_levels.resize(1);
            m_levelDirty.resize(1);
        }
        m_transparentPixels = 0;
        const qint64 pixels = qint64(size.width()) * size.height();
        // Bands are ceil(pixels / 4,000,000), clamped to 1..8: a 3000x2000 canvas (6 million
        // pixels) runs in 2 bands, a 10000x10000 one in 8.
        const int bands = int(std::clamp<qint64>((pixels + kBandPixels - 1) / kBandPixels, 1, kMaxBands));
        if (progress) progress(0);
        for (int b = 0; b < bands; ++b) {
            // Integer division covers each row exactly once: height 5 in 2 bands gives rows 0-1,
            // then rows 2-4.
            const int y0 = size.height() * b / bands, y1 = size.height() * (b + 1) / bands;
            if (y1 > y0) compositeArea(stack, QRect(0, y0, size.width(), y1 - y0), false);
            if (progress) progress(100 * (b + 1) / bands);
        }
    } else {
        const QRect bounds(QPoint(0, 0), size);
        QRegion dirty = m_dirty.intersected(bounds);
        // Dirty areas outside the canvas are dropped first, so compositeArea never writes beyond
        // the buffer.
        if (dirty.rectCount() > kMaxDirtyRects) dirty = dirty.boundingRect();
        for (const QRect& r : dirty) compositeArea(stack, r, true);
        m_lastChanged = dirty;
    }
    m_full = false;
    m_dirty = {};
    m_preview = QImage();
    m_opaque = m_transparentPixels == 0;
    ++m_generation;
    return true;
}

bool CompositeCache::refreshPreview(const imaging::LayerStack& stack, int level) {
    // A preview is only made while the full composite is still due, and level 0 would be the full
    // composite itself.
    if (!m_full || level < 1 || stack.isEmpty()) return false;
    // The same level asked for again reuses the preview it holds.
    if (!m_preview.isNull() && m_previewLevel == level) return true;
    QImage img;
    if (!m_reduced.composite(stack, level, QRect(QPoint(0, 0), stack.canvasSize()), m_fn, img, nullptr)) return false;
    m_preview = std::move(img);
    m_previewLevel = level;
    ++m_generation;
    return true;
}

bool CompositeCache::compositeReduced(const imaging::LayerStack& stack, int level, const QRect& area, QImage& out,
                                      QRect* reducedArea, int changing) {
    if (changing < 0) return m_reduced.composite(stack, level, area, m_fn, out, reducedArea);
    const auto viaPlanes = [&](QImage& dst, const imaging::LayerStack& small, const QRect& r) {
        // Each layer resampled again may hold new pixels: the planes are made afresh then.
        m_lookPlanes.composite(dst, small, r, changing, m_fn, quint64(m_reduced.reductions()) << 8 | quint64(level));
    };
    return m_reduced.composite(stack, level, area, viaPlanes, out, reducedArea);
}

int CompositeCache::maxLevel() const {
    const QSize s = composite().size();
    int k = 0;
    while (k < 16 && (s.width() >> (k + 1)) >= 16 && (s.height() >> (k + 1)) >= 16) ++k;
    return k;
}

void CompositeCache::markLevelsDirty(const QRect& canvasArea) {
    // Level 0 is written directly by compositeArea, so only the halved levels collect dirty areas.
    for (size_t k = 1; k < m_levelDirty.size(); ++k) m_levelDirty[k] += canvasArea;
}

const QImage& CompositeCache::level(int k) {
    k = std::clamp(k, 0, maxLevel());
    for (int i = 1; i <= k; ++i) {
        if (size_t(i) >= m_levels.size()) {
            const QSize s = m_levels.back().size();
            // A new level is half the previous one rounded up (101 to 51) and starts dirty over
            // the whole canvas, so it is filled from its source below.
            m_levels.emplace_back(QSize((s.width() + 1) / 2, (s.height() + 1) / 2), QImage::Format_ARGB32_Premultiplied);
            m_levelDirty.emplace_back(QRect(QPoint(0, 0), composite().size()));
        }
        const QImage& src = m_levels[size_t(i - 1)];
        QRegion& dirty = m_levelDirty[size_t(i)];
        if (dirty.isEmpty()) continue;
        // Dirty canvas areas expressed in the source level's pixels, rounded outwards.
        const int f = 1 << (i - 1);
        QRegion srcDirty;
        for (const QRect& r : dirty) {
            const int x0 = r.left() / f, y0 = r.top() / f;
            const int x1 = (r.right() + f) / f, y1 = (r.bottom() + f) / f;
            srcDirty += QRect(x0, y0, x1 - x0, y1 - y0);
        }
        if (srcDirty.rectCount() > kMaxDirtyRects) srcDirty = srcDirty.boundingRect();
        // Levels are brought up to date from 1 upwards, so each source is current before its
        // halved copy is made.
        for (const QRect& r : srcDirty) downsampleHalf(src, m_levels[size_t(i)], r);
        dirty = {};
    }
    return m_levels[size_t(k)];
}

} // namespace kv::widgets
