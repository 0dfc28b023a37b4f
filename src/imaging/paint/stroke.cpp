/*
 * Runs brush strokes on one image layer: painting, erasing, cloning, retouching and healing. A
 * Stroke checks the layer can be painted, brings it to 24 or 32 bits, rasterises the tip once into
 * a Dab and maps canvas points into the layer through its placement; moveTo and lineTo then lay
 * spaced dabs, and finish ends the stroke, which for healing is when all the work happens. Before
 * a dab writes, each tile under it is copied once, so before() can rebuild the layer as it was and
 * one undo entry can be stored.
 */
#include "imaging/paint/stroke.h"

#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/io/moduletables.h"
#include "imaging/paint/colourrange.h"
#include "imaging/render/blend.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

namespace kv::imaging {

// The gate every paint and fill entry point shares: null means the edit is refused, for an index
// out of range, a layer that is not an image, a locked layer above the background, or an empty
// bitmap.
ImageLayer* paintableLayer(Image& image, int layerIndex) {
    if (layerIndex < 0 || layerIndex >= image.layers.count()) return nullptr;
    auto* il = image.layers.layerAs<ImageLayer>(layerIndex);
    // Every background is locked in place (it cannot be moved or resized) and is still the main
    // thing to paint on; a lock above the background keeps the layer's pixels too.
    if (!il || (il->locked && layerIndex != 0) || il->bitmap.isNull()) return nullptr;
    return il;
}

// The dab is built in the initialiser list, so it exists even when the layer is refused and the
// stroke stays invalid.
Stroke::Stroke(Image& image, int layerIndex, const BrushSettings& brush, Kind kind)
    : m_image(image), m_brush(brush), m_kind(kind), m_dab(brush) {
    m_layer = paintableLayer(image, layerIndex);
    if (!m_layer) return;
    m_layerIndex = layerIndex;
    Bitmap& b = m_layer->bitmap;
    const PixelFormat f = b.format();
    // Other formats are converted so every dab routine can assume 3 or 4 bytes a pixel in blue,
    // green, red order.
    if (f != PixelFormat::ie24RGB && f != PixelFormat::ie32RGB) b.convertTo(PixelFormat::ie24RGB);
    // Taken before an eraser adds a plane, so before() knows whether the undo copy has alpha.
    m_hadAlpha = b.hasAlpha();
    // Rounded up so partial tiles at the right and bottom edges get a slot.
    m_tilesX = (b.width() + kTile - 1) / kTile;
    m_tiles.resize(size_t(m_tilesX) * size_t((b.height() + kTile - 1) / kTile));
    // Erasers only lower alpha, so the plane is asked for up front, before any dab writes it.
    if (kind == Kind::Paint && (brush.fill == BrushSettings::Eraser || brush.fill == BrushSettings::SmartEraser))
        b.alpha();
    m_map = LayerMapping(*m_layer, b.size());
}

QPointF Stroke::toLayer(QPointF c) const { return m_map.toLayer(c); }

QRect Stroke::toCanvas(const QRect& r) const { return m_map.toCanvas(r); }

// Xorshift with shifts 13, 17 and 5: a cheap sequence that drives the spray's per-pixel choice.
uint32_t Stroke::random() {
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    return m_seed;
}

// Returns 255 with no selection so callers can multiply by it unconditionally; otherwise the layer
// pixel is mapped to its canvas pixel first, which turned or flipped layers need.
int Stroke::selectionAt(int lx, int ly) const {
    const Selection& sel = m_image.selection;
    if (sel.isEmpty()) return 255;
    const QPoint c = m_map.canvasPixelOf(lx, ly);
    return sel.value(c.x(), c.y());
}

QRect Stroke::moveTo(QPointF canvas) {
    if (!isValid()) return {};
    m_started = true;
    m_last = canvas;
    // A zero carry puts the first dab of the next segment a full step away from this point.
    m_carry = 0;
    return toCanvas(dab(toLayer(canvas)));
}

// Spacing is measured in layer pixels, and m_carry is the distance already travelled since the
// last dab, so dabs stay evenly spaced across segment joins. Example: step 5, carry 3, length 10
// puts dabs at 2 and 7, leaves t at 12 and a carry of 10 - 7 = 3.
QRect Stroke::lineTo(QPointF canvas) {
    if (!isValid()) return {};
    if (!m_started) return moveTo(canvas);
    const QPointF a = toLayer(m_last), b = toLayer(canvas);
    m_last = canvas;
    const double len = std::hypot(b.x() - a.x(), b.y() - a.y());
    const double step = m_brush.spacing();
    QRect changed;
    double t = step - m_carry; // distance along the segment of the next dab
    while (t <= len) {
        // Guards the division when the segment has no length.
        const double k = len > 0 ? t / len : 0;
        changed |= dab(a + (b - a) * k);
        t += step;
    }
    m_carry = len - (t - step);
    return toCanvas(changed);
}

// Copies each tile the box touches only the first time; later dabs find it filled and leave it, so
// it keeps the pixels from before the stroke.
void Stroke::keep(const QRect& box) {
    const Bitmap& b = m_layer->bitmap;
    for (int ty = box.top() / kTile; ty <= box.bottom() / kTile; ++ty)
        for (int tx = box.left() / kTile; tx <= box.right() / kTile; ++tx) {
            Bitmap& t = m_tiles[size_t(ty) * size_t(m_tilesX) + size_t(tx)];
            if (t.isNull()) t = b.copy(QRect(tx * kTile, ty * kTile, kTile, kTile));
        }
}

// The pixel before the stroke: from its saved tile, or from the live layer where no tile was
// saved, since no dab has written there. Cloning reads through this, so it copies the original and
// not its own fresh paint. *alpha is written only when the source has a plane; otherwise the
// caller's value stays.
const uint8_t* Stroke::beforePixel(int x, int y, int* alpha) const {
    const Bitmap& t = m_tiles[size_t(y / kTile) * size_t(m_tilesX) + size_t(x / kTile)];
    const Bitmap& from = t.isNull() ? m_layer->bitmap : t;
    const int lx = t.isNull() ? x : x % kTile, ly = t.isNull() ? y : y % kTile;
    const int bpp = from.format() == PixelFormat::ie32RGB ? 4 : 3;
    if (const Bitmap* a = from.alphaPlane()) *alpha = a->constScanline(ly)[lx];
    return from.constScanline(ly) + lx * bpp;
}

// Only pixels inside m_changed are filled in; the rest of the bitmap is uninitialised, so callers
// must use it with that rectangle, as recordStroke does.
Bitmap Stroke::before() const {
    if (!isValid()) return {};
    const Bitmap& b = m_layer->bitmap;
    Bitmap out(b.width(), b.height(), b.format(), Init::Uninitialized);
    if (m_hadAlpha) out.setAlpha(Bitmap(b.width(), b.height(), PixelFormat::ie8g, Init::Uninitialized));
    const QRect r = m_changed;
    if (r.isEmpty()) return out;
    for (int ty = r.top() / kTile; ty <= r.bottom() / kTile; ++ty)
        for (int tx = r.left() / kTile; tx <= r.right() / kTile; ++tx) {
            const Bitmap& t = m_tiles[size_t(ty) * size_t(m_tilesX) + size_t(tx)];
            // A tile the stroke never reached is as it was.
            const QRect tile = QRect(tx * kTile, ty * kTile, kTile, kTile).intersected(r);
            // Saved tiles are addressed from their own top-left corner, hence the translation.
            Bitmap piece = t.isNull() ? b.copy(tile) : t.copy(tile.translated(-tx * kTile, -ty * kTile));
            // A plane added by the eraser is not part of the earlier state.
            if (!m_hadAlpha) piece.removeAlpha();
            out.draw(piece, tile.x(), tile.y());
        }
    return out;
}

QRect Stroke::finish() {
    // Paint, retouch and clone dabs have already written the layer; only a heal stroke still has
    // work here.
    if (!isValid() || m_kind != Kind::Heal) return toCanvas(m_changed);
    const QRect r = heal();
    // Cleared so brushedAreas is empty once the heal is applied.
    m_healDabs.clear();
    return toCanvas(r);
}

QList<QRect> Stroke::brushedAreas() const {
    QList<QRect> l;
    // Canvas rectangles of the heal dabs still waiting for finish(), for showing where the heal
    // will land.
    for (QPoint o : m_healDabs) l << toCanvas(QRect(o, QSize(m_dab.boxWidth(), m_dab.boxHeight())));
    return l;
}

QRect Stroke::dab(QPointF p) {
    const QPoint o = m_dab.origin(p);
    // The box is clipped to the layer, while the coverage stays indexed from the unclipped origin
    // o.
    const QRect box = QRect(o, QSize(m_dab.boxWidth(), m_dab.boxHeight())).intersected(m_layer->bitmap.rect());
    if (box.isEmpty()) return {};
    // Saved before any write; healing saves its tiles itself when it finally writes.
    if (m_kind != Kind::Heal) keep(box);
    switch (m_kind) {
    // Healing only records where the dab went; nothing has changed yet, so the result is empty.
    case Kind::Heal: m_healDabs.push_back(o); return {};
    case Kind::Retouch:
        if (m_retouch.mode == RetouchSettings::Smudge) smudgeDab(box, o);
        else retouchDab(box, o);
        break;
    case Kind::Paint:
        if (m_brush.fill == BrushSettings::SmartEraser) backgroundEraseDab(box, o);
        else paintDab(box, o);
        break;
    case Kind::Clone: paintDab(box, o); break;
    }
    m_changed |= box;
    return box;
}

namespace {
// Lays colour `cs` (straight RGB order reversed: blue, green, red) with strength a (0..255) on a
// pixel, through the blend operation, over the pixel's own alpha when there is a plane.
inline void mixPixel(TIERenderOperation op, uint8_t* d, uint8_t* da, const uint8_t* cs, int a) {
    // With an operation other than normal, the blend works in red, green, blue order, so channels
    // are reversed on the way in and out.
    uint8_t bl[3];
    const uint8_t* B = cs;
    if (op != ielNormal) {
        const uint8_t cb[3] = {d[2], d[1], d[0]}, s[3] = {cs[2], cs[1], cs[0]};
        uint8_t out[3];
        blendColor(op, cb, s, out);
        bl[0] = out[2];
        bl[1] = out[1];
        bl[2] = out[0];
        B = bl;
    }
    const int ad = da ? *da : 255;
    // Over an opaque pixel this is a straight mix: d 100, B 200, a 128 gives about 150.
    if (ad == 255) {
        for (int c = 0; c < 3; ++c) d[c] = uint8_t(div255(d[c] * (255 - a) + B[c] * a));
        return;
    }
    // Over a partly transparent pixel the blend result counts by the pixel's own alpha.
    const int keep = div255(ad * (255 - a));
    const int ao = a + keep;
    // Both weights are zero, so the pixel is left unchanged.
    if (ao == 0) return;
    for (int c = 0; c < 3; ++c) {
        const int bm = div255(cs[c] * (255 - ad) + B[c] * ad);
        d[c] = uint8_t((bm * a + d[c] * keep + ao / 2) / ao);
    }
    *da = uint8_t(ao);
}
} // namespace

// A pixel's strength is coverage, times the selection, times the eraser opacity or the
// transparency, times the clone source's alpha, each step through div255.
void Stroke::paintDab(const QRect& box, QPoint o) {
    Bitmap& bmp = m_layer->bitmap;
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const bool hasAlpha = bmp.hasAlpha();
    const int bw = m_dab.boxWidth();
    const uint8_t* cov = m_dab.coverage();
    const uint8_t* colors = m_dab.colors();
    const BrushSettings& s = m_brush;
    const uint8_t solid[3] = {uint8_t(qBlue(s.color)), uint8_t(qGreen(s.color)), uint8_t(qRed(s.color))};
    const int strength = s.transparency;
    const bool erase = m_kind == Kind::Paint && s.fill == BrushSettings::Eraser;
    const bool spray = m_kind == Kind::Paint && s.fill == BrushSettings::Spray;
    // Density as a share of 65536: 0.25 gives 16384, so about a quarter of the covered pixels pass
    // the test below.
    const uint32_t sprayLimit = uint32_t(std::clamp(s.sprayDensity, 0.0, 1.0) * 65536.0);
    const int eraseK = int(std::lround(std::clamp(s.eraserOpacity, 0.0, 1.0) * 255));
    const bool selection = !m_image.selection.isEmpty();

    // Clone: source pixels from the layer as it was, offset in layer pixels.
    const QPointF off = m_map.toLayer(m_cloneOffset) - m_map.toLayer(QPointF(0, 0));
    const int offX = int(std::lround(off.x()));
    const int offY = int(std::lround(off.y()));

    Bitmap* alphaPlane = hasAlpha ? &bmp.alpha() : nullptr;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        uint8_t* row = bmp.scanline(y);
        uint8_t* arow = alphaPlane ? alphaPlane->scanline(y) : nullptr;
        const uint8_t* crow = cov + size_t(y - o.y()) * bw;
        for (int x = box.left(); x <= box.right(); ++x) {
            const int i = x - o.x();
            int a = crow[i];
            if (!a) continue;
            // Drawn for every covered pixel, before the selection, so the sequence advances the
            // same way however the selection lies.
            if (spray && (random() & 0xFFFF) >= sprayLimit) continue;
            if (selection) a = div255(a * selectionAt(x, y));
            uint8_t* d = row + x * bpp;
            // The eraser lowers alpha only; the colour bytes stay.
            if (erase) {
                a = div255(a * eraseK);
                arow[x] = uint8_t(div255(arow[x] * (255 - a)));
                continue;
            }
            a = div255(a * strength);
            if (!a) continue;
            const uint8_t* cs = solid;
            if (m_kind == Kind::Clone) {
                const int sx = x + offX, sy = y + offY;
                // Source pixels outside the layer give nothing to copy.
                if (sx < 0 || sy < 0 || sx >= bmp.width() || sy >= bmp.height()) continue;
                int sa = 255;
                cs = beforePixel(sx, sy, &sa);
                // A transparent source pixel paints nothing, a half-transparent one half as
                // strongly.
                a = div255(a * sa);
            } else if (colors) {
                cs = colors + (size_t(y - o.y()) * bw + i) * 3;
            }
            // Cloning copies colours as they are and ignores the brush's blend operation.
            mixPixel(m_kind == Kind::Clone ? ielNormal : s.operation, d, arow ? arow + x : nullptr, cs, a);
        }
    }
    // Scanning the plane after every dab would cost more than the dab; "not known to be full"
    // is always safe.
    if (alphaPlane) alphaPlane->setFull(false);
}

namespace {
// div255 of 16-bit lanes (exact for products of two bytes).
inline __m128i div255x8(__m128i x) {
    // Rounded division by 255 in 16-bit lanes; the largest product, 255 * 255 = 65025, becomes
    // 65153 + 254 = 65407, still below 65536, and shifts to 255.
    const __m128i t = _mm_add_epi16(x, _mm_set1_epi16(128));
    return _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
}

// alpha *= 1 - coverage * k where `match` is 1; a zero strength leaves the alpha as it is.
void eraseRow(uint8_t* alpha, const uint8_t* cov, const uint8_t* match, int n, int k) {
    // Per pixel, s = coverage * k / 255 and alpha becomes alpha * (255 - s) / 255. Example:
    // coverage 128 and k 255 give s 128, so alpha 200 becomes about 100.
    const __m128i zero = _mm_setzero_si128(), kk = _mm_set1_epi16(int16_t(k)), full = _mm_set1_epi16(255);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cov + i));
        // All ones where the pixel did not match, which selects the old alpha in the store below.
        const __m128i m = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(match + i)), zero);
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + i));
        __m128i out[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i c16 = h ? _mm_unpackhi_epi8(c, zero) : _mm_unpacklo_epi8(c, zero);
            const __m128i a16 = h ? _mm_unpackhi_epi8(a, zero) : _mm_unpacklo_epi8(a, zero);
            const __m128i s = div255x8(_mm_mullo_epi16(c16, kk));
            out[h] = div255x8(_mm_mullo_epi16(a16, _mm_sub_epi16(full, s)));
        }
        const __m128i erased = _mm_packus_epi16(out[0], out[1]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + i), _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, erased)));
    }
    for (; i < n; ++i)
        if (match[i]) alpha[i] = uint8_t(div255(alpha[i] * (255 - div255(cov[i] * k))));
}
} // namespace

// The background eraser: pixels whose colour lies within the tolerance of the one under the
// tip's centre (as the dab starts) lose alpha by the tip's coverage. Only the covered columns of
// each row are visited, and their colours are tested sixteen at a time.
void Stroke::backgroundEraseDab(const QRect& box, QPoint o) {
    Bitmap& bmp = m_layer->bitmap;
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const int bw = m_dab.boxWidth(), bh = m_dab.boxHeight();
    const uint8_t* cov = m_dab.coverage();
    // The tip never changes during a stroke, so the first and last covered column of each tip row
    // are found once; a row with nothing covered keeps {bw, -1}, which the span test below skips.
    if (m_covered.empty()) {
        m_covered.assign(size_t(bh), {bw, -1});
        for (int j = 0; j < bh; ++j)
            for (int i = 0; i < bw; ++i)
                if (cov[size_t(j) * bw + i]) {
                    m_covered[j].first = std::min(m_covered[j].first, i);
                    m_covered[j].second = i;
                }
        m_matches.resize(size_t(bw));
    }
    // The key colour comes from the tip's centre clamped into the layer, so a dab hanging over an
    // edge still has one; only alpha is lowered, so the colours read stay as they were.
    const int kx = std::clamp(o.x() + bw / 2, 0, bmp.width() - 1);
    const int ky = std::clamp(o.y() + bh / 2, 0, bmp.height() - 1);
    const ColourRange range(bmp.constScanline(ky) + kx * bpp,
                            int(std::lround(std::clamp(m_brush.chromaTolerance, 0.0, 1.0) * 255)));
    const int eraseK = int(std::lround(std::clamp(m_brush.eraserOpacity, 0.0, 1.0) * 255));
    const bool selection = !m_image.selection.isEmpty();
    Bitmap& alpha = bmp.alpha();
    uint8_t* match = m_matches.data();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        const int j = y - o.y();
        // The covered span of this tip row, intersected with the clipped box.
        const int x0 = std::max(box.left(), o.x() + m_covered[j].first);
        const int x1 = std::min(box.right(), o.x() + m_covered[j].second);
        if (x0 > x1) continue;
        const int n = x1 - x0 + 1;
        if (bpp == 4) range.classify<4>(bmp.constScanline(y) + x0 * 4, match, n);
        else range.classify<3>(bmp.constScanline(y) + x0 * 3, match, n);
        const uint8_t* c = cov + size_t(j) * bw + (x0 - o.x());
        uint8_t* a = alpha.scanline(y) + x0;
        // The selection differs pixel by pixel, so this path is scalar: strength is coverage *
        // selection * eraser opacity.
        if (selection) {
            for (int i = 0; i < n; ++i) {
                if (!match[i] || !c[i]) continue;
                const int k = div255(div255(c[i] * selectionAt(x0 + i, y)) * eraseK);
                a[i] = uint8_t(div255(a[i] * (255 - k)));
            }
            continue;
        }
        eraseRow(a, c, match, n, eraseK);
    }
    // "Not known to be full" is always safe.
    alpha.setFull(false);
}

// Mixes the colours `src(x, y)` gives (blue, green, red) into the layer by the tip's coverage
// and the selection; the layer's alpha stays.
template <class Source>
void Stroke::mixIn(const QRect& box, QPoint o, Source src) {
    // src(x, y) takes layer coordinates and returns three bytes in blue, green, red order; only
    // colour bytes are written, never the alpha plane.
    Bitmap& bmp = m_layer->bitmap;
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const int bw = m_dab.boxWidth();
    const bool selection = !m_image.selection.isEmpty();
    for (int y = box.top(); y <= box.bottom(); ++y) {
        uint8_t* row = bmp.scanline(y);
        const uint8_t* crow = m_dab.coverage() + size_t(y - o.y()) * bw;
        for (int x = box.left(); x <= box.right(); ++x) {
            int a = crow[x - o.x()];
            if (!a) continue;
            if (selection) a = div255(a * selectionAt(x, y));
            uint8_t* d = row + x * bpp;
            const uint8_t* s = src(x, y);
            for (int c = 0; c < 3; ++c) d[c] = uint8_t(div255(d[c] * (255 - a) + s[c] * a));
        }
    }
}

void Stroke::retouchDab(const QRect& box, QPoint o) {
    Bitmap& bmp = m_layer->bitmap;
    const int m = m_retouch.margin();
    // The margin gives the filter real neighbours around the dab, clipped to the layer; the clone
    // gives it a copy apart from the layer's memory.
    const QRect roi = box.adjusted(-m, -m, m, m).intersected(bmp.rect());
    const cv::Mat src = bmp.constMat()(cv::Rect(roi.x(), roi.y(), roi.width(), roi.height())).clone();
    const cv::Mat f = retouchFiltered(m_retouch, src, cv::Point(roi.x(), roi.y()));
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    // The filtered block has the layer's channel count, so pixels step by bpp from the block's
    // corner.
    mixIn(box, o, [&](int x, int y) { return f.ptr<uint8_t>(y - roi.y()) + (x - roi.x()) * bpp; });
}

void Stroke::smudgeDab(const QRect& box, QPoint o) {
    Bitmap& bmp = m_layer->bitmap;
    const int bpp = bmp.format() == PixelFormat::ie32RGB ? 4 : 3;
    const int bw = m_dab.boxWidth(), bh = m_dab.boxHeight();
    // The tip's area with its edges clamped to the layer.
    cv::Mat here(bh, bw, CV_8UC3);
    for (int j = 0; j < bh; ++j)
        for (int i = 0; i < bw; ++i) {
            const int x = std::clamp(o.x() + i, 0, bmp.width() - 1), y = std::clamp(o.y() + j, 0, bmp.height() - 1);
            const uint8_t* p = bmp.constScanline(y) + x * bpp;
            here.at<cv::Vec3b>(j, i) = cv::Vec3b(p[0], p[1], p[2]);
        }
    // The first dab only picks up paint; it writes nothing, though dab() still counts its box as
    // changed.
    if (m_pickup.empty()) {
        m_pickup = here;
        return;
    }
    // Pressure 0..20 becomes the share of carried paint: the default 5 gives 0.25 carried, 0.75 of
    // what is under the tip.
    const double p = std::clamp(m_retouch.smudgePressure / 20.0, 0.0, 1.0);
    cv::Mat mixed;
    cv::addWeighted(m_pickup, p, here, 1.0 - p, 0, mixed);
    // mixed is the size of the tip box, so it is indexed from the dab origin and not from the
    // clipped box.
    mixIn(box, o, [&](int x, int y) { return mixed.ptr<uint8_t>(y - o.y()) + (x - o.x()) * 3; });
    // Blurring what is carried forward makes the paint soften as it is dragged along the stroke.
    if (m_retouch.smudgeBlur > 0) cv::GaussianBlur(mixed, mixed, cv::Size(), m_retouch.smudgeBlur, 0, cv::BORDER_REPLICATE);
    m_pickup = mixed;
}

QRect Stroke::heal() {
    if (m_healDabs.empty()) return {};
    Bitmap& bmp = m_layer->bitmap;
    const int bw = m_dab.boxWidth(), bh = m_dab.boxHeight();
    QRect brushed;
    for (QPoint o : m_healDabs) brushed |= QRect(o, QSize(bw, bh));
    brushed &= bmp.rect();
    if (brushed.isEmpty()) return {};
    // Only the brushed area and the neighbourhood the inpainting reads take part.
    const int range = std::max(1, m_healRange);
    // The inpainting reads up to `range` pixels around the hole; two more keep it off the cut
    // edge.
    const int margin = range + 2;
    const QRect roi = brushed.adjusted(-margin, -margin, margin, margin).intersected(bmp.rect());
    const cv::Rect cr(roi.x(), roi.y(), roi.width(), roi.height());
    cv::Mat mask = cv::Mat::zeros(roi.height(), roi.width(), CV_8U);
    const uint8_t* cov = m_dab.coverage();
    for (QPoint o : m_healDabs)
        for (int j = 0; j < bh; ++j) {
            const int y = o.y() + j - roi.y();
            if (y < 0 || y >= roi.height()) continue;
            for (int i = 0; i < bw; ++i) {
                const int x = o.x() + i - roi.x();
                if (x < 0 || x >= roi.width() || !cov[size_t(j) * bw + i]) continue;
                // Pixels selected less than halfway are kept out of the heal.
                if (selectionAt(x + roi.x(), y + roi.y()) < 128) continue;
                mask.at<uint8_t>(y, x) = 255;
            }
        }
    const bool four = bmp.format() == PixelFormat::ie32RGB;
    cv::Mat src;
    // Inpainting in OpenCV takes 8-bit images of one or three channels, so a 32-bit layer drops
    // its fourth byte here and keeps it when the result is copied back.
    if (four) cv::cvtColor(bmp.constMat()(cr), src, cv::COLOR_BGRA2BGR);
    else src = bmp.constMat()(cr).clone();
    cv::Mat out;
    // Method 0 chooses Navier-Stokes, anything else Telea.
    moduleTable<PhotoModule>("photo").inpaint(src, mask, out, range, m_healMethod == 0 ? cv::INPAINT_NS : cv::INPAINT_TELEA);
    // Saved after inpainting has read the layer but before anything is written, so the tiles hold
    // the pixels from before the heal.
    keep(brushed);
    cv::Mat dst = bmp.mat()(cr);
    for (int y = 0; y < roi.height(); ++y) {
        const uint8_t* m = mask.ptr<uint8_t>(y);
        const cv::Vec3b* s = out.ptr<cv::Vec3b>(y);
        uint8_t* d = dst.ptr<uint8_t>(y);
        for (int x = 0; x < roi.width(); ++x)
            if (m[x]) std::copy(s[x].val, s[x].val + 3, d + x * (four ? 4 : 3));
    }
    m_changed |= brushed;
    return brushed;
}

namespace {
// Walks the points with the stroke; returns the changed layer rectangle.
QRect runPolyline(Stroke& s, const QPolygonF& points, bool closed) {
    // finish() runs for every kind, so a heal stroke is applied too.
    if (!s.isValid() || points.isEmpty()) return {};
    s.moveTo(points.first());
    for (int i = 1; i < points.size(); ++i) s.lineTo(points[i]);
    // Closing needs at least three points; with two, the closing segment would only retrace the
    // first.
    if (closed && points.size() > 2) s.lineTo(points.first());
    s.finish();
    return s.changedRect();
}
} // namespace

QRect strokePolyline(Image& image, int layerIndex, const QPolygonF& points, const BrushSettings& brush, bool closed) {
    Stroke s(image, layerIndex, brush);
    // The changed layer rectangle, in canvas coordinates.
    return s.toCanvasRect(runPolyline(s, points, closed));
}

void recordStroke(Version& version, const Stroke& stroke, const QString& caption) {
    // An invalid or unchanged stroke records nothing.
    if (!stroke.isValid() || stroke.changedRect().isEmpty()) return;
    version.recordLocalEdit(caption, stroke.layerIndex(), stroke.changedRect(), stroke.before());
}

bool editLayerLocally(Version& version, const QString& caption, int layerIndex,
                      const std::function<QRect(Image&)>& change) {
    // Checked before `change` runs, so a refused layer is never touched.
    ImageLayer* il = paintableLayer(version.image(), layerIndex);
    if (!il) return false;
    const Bitmap before = il->bitmap;
    // The change's rectangle is clipped to the layer; an empty one records nothing and returns
    // false.
    const QRect r = change(version.image()).intersected(before.rect());
    if (r.isEmpty()) return false;
    version.recordLocalEdit(caption, layerIndex, r, before);
    return true;
}

bool strokePolyline(Version& version, const QString& caption, int layerIndex, const QPolygonF& points,
                    const BrushSettings& brush, bool closed) {
    // The whole stroke becomes one undo entry, its before state taken by editLayerLocally.
    return editLayerLocally(version, caption, layerIndex, [&](Image& img) {
        Stroke s(img, layerIndex, brush);
        return runPolyline(s, points, closed);
    });
}

} // namespace kv::imaging
