// Compositing: each layer becomes one or two "pieces" (its shadow, itself), then every canvas row
// is built by blending the pieces that cross it, rows shared among the cores. Image layers shown
// 1:1 are blended straight from their bitmap rows; everything else is drawn first with QPainter.
#include "imaging/render/compositor.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/limits.h"
#include "imaging/parallel.h"
#include "imaging/render/blend.h"
#include "imaging/render/effects.h"

#include <QPainter>
#include <QTransform>
#include <cmath>
#include <atomic>
#include <limits>
#include <opencv2/core/utility.hpp>

namespace kv::imaging {

QImage allocatePremultiplied(QSize size) {
    if (size.isEmpty()) return {};
    checkImageSize(size.width(), size.height(), 32);
    struct Block {
        uint8_t* p;
        size_t bytes;
    };
    const qsizetype bpl = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(bpl) * size_t(size.height());
    auto* block = new Block{PixelAllocator::instance().allocate(bytes), bytes};
    return QImage(
        block->p, size.width(), size.height(), bpl, QImage::Format_ARGB32_Premultiplied,
        [](void* info) {
            auto* b = static_cast<Block*>(info);
            PixelAllocator::instance().release(b->p, b->bytes);
            delete b;
        },
        block);
}

namespace {

constexpr int kHuge = std::numeric_limits<int>::max() / 4;
const QRect kUnlimited(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge);

// Layers hold any double; the rectangles made from them stay well inside int.
int coordinate(double v, int limit) { return std::isfinite(v) ? int(std::clamp(std::round(v), -double(limit), double(limit))) : 0; }

QRect layerBounds(const Layer& l) {
    if (!(l.width > 0 && l.height > 0)) return {};
    const QRectF r = l.displayTransform().mapRect(QRectF(0, 0, l.width, l.height));
    if (!std::isfinite(r.x()) || !std::isfinite(r.y()) || !std::isfinite(r.width()) || !std::isfinite(r.height()))
        return {};
    return r.intersected(QRectF(kUnlimited)).toAlignedRect();
}

} // namespace

QRect canvasRect(const LayerStack& stack) {
    if (stack.isEmpty()) return {};
    const Layer& bg = stack.layer(0);
    const QSize size(coordinate(bg.width, kMaxDimension), coordinate(bg.height, kMaxDimension));
    return {QPoint(coordinate(bg.posX, kMaxLayerPosition), coordinate(bg.posY, kMaxLayerPosition)), size};
}

namespace {

int opacity255(const Layer& l) {
    const double o = std::clamp(l.opacity, 0.0, 1.0) * std::clamp(l.transparency, 0, 255) / 255.0;
    return int(std::lround(o * 255));
}

// An image layer shown pixel for pixel at a whole-pixel position.
const ImageLayer* directImage(const Layer& l) {
    if (!l.isImage()) return nullptr;
    const auto& il = static_cast<const ImageLayer&>(l);
    if (il.bitmap.isNull() || l.flip != fdNone || std::fmod(l.rotate, 360.0) != 0) return nullptr;
    if (l.width != il.bitmap.width() || l.height != il.bitmap.height()) return nullptr;
    if (l.posX != std::floor(l.posX) || l.posY != std::floor(l.posY)) return nullptr;
    if (std::abs(l.posX) > kHuge / 2 || std::abs(l.posY) > kHuge / 2) return nullptr;
    return &il;
}

// The bitmap in a format the row kernels read (24 or 32-bit), sharing pixels when it already is.
Bitmap rowReadable(const Bitmap& b) {
    if (b.format() == PixelFormat::ie24RGB || b.format() == PixelFormat::ie32RGB) return b;
    return b.convertedTo(PixelFormat::ie24RGB);
}

const uint8_t* alphaRow(const Bitmap& b, int y) {
    const Bitmap* a = b.alphaPlane();
    return a && !a->isFull() ? a->constScanline(y) : nullptr;
}

int bytesPerPixel(const Bitmap& b) { return b.format() == PixelFormat::ie32RGB ? 4 : 3; }

// The layer's content without effects, clipped to `rect` (canvas coordinates, inside its bounds).
QImage renderContent(const Layer& l, const QRect& rect) {
    QImage img = allocatePremultiplied(rect.size());
    if (img.isNull()) return img;
    if (const ImageLayer* il = directImage(l)) {
        const Bitmap b = rowReadable(il->bitmap);
        const int bpp = bytesPerPixel(b), sx = rect.x() - int(l.posX), sy = rect.y() - int(l.posY);
        for (int y = 0; y < rect.height(); ++y) {
            uint8_t* d = img.scanLine(y);
            std::memset(d, 0, size_t(rect.width()) * 4);
            const uint8_t* a = alphaRow(b, sy + y);
            blendNormalBgr(d, b.constScanline(sy + y) + size_t(sx) * size_t(bpp), bpp, a ? a + sx : nullptr, 255,
                           rect.width());
        }
        return img;
    }
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, l.antiAlias);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setTransform(l.displayTransform() * QTransform::fromTranslate(-rect.x(), -rect.y()));
    l.paint(p, QRectF(0, 0, l.width, l.height));
    return img;
}

// Multiplies the layer's alpha by the mask value: the mask's luminance (inverted: its darkness)
// times its coverage. Where the mask draws nothing the layer is hidden.
void applyMask(QImage& img, QPoint origin, const Layer& mask) {
    const QRect box(origin, img.size());
    const QRect mr = layerBounds(mask) & box;
    const QImage m = mr.isEmpty() ? QImage() : renderContent(mask, mr);
    const bool inverted = mask.maskInverted;
    for (int y = 0; y < img.height(); ++y) {
        uint8_t* p = img.scanLine(y);
        const int my = origin.y() + y - mr.y();
        const bool rowIn = !m.isNull() && my >= 0 && my < mr.height();
        const uint8_t* q = rowIn ? m.constScanLine(my) : nullptr;
        for (int x = 0; x < img.width(); ++x, p += 4) {
            const int mx = origin.x() + x - mr.x();
            int v = 0;
            if (q && mx >= 0 && mx < mr.width()) {
                const uint8_t* c = q + mx * 4;
                const int lum = luma(c[2], c[1], c[0]); // of premultiplied colour: luminance x coverage
                v = inverted ? std::max(0, c[3] - lum) : lum;
            }
            if (v == 255) continue;
            for (int c = 0; c < 4; ++c) p[c] = uint8_t(div255(p[c] * v));
        }
    }
}

struct Piece {
    TIERenderOperation op = ielNormal;
    int k = 255;     // opacity 0..255
    QRect box;       // canvas pixels it covers, inside the composite area
    QPoint origin;   // canvas position of pixel (0, 0) of `bitmap` or `image`
    Bitmap bitmap;   // 1:1 image layer read directly (24 or 32-bit)
    QImage image;    // or drawn content, premultiplied
};

struct PieceOptions {
    QRect limit = kUnlimited; // nothing outside it is needed
    bool effects = true;
    bool asLayer = true; // opacity, blend operation and mask apply
};

OpenSides openSides(const QRect& r, const QRect& bounds) {
    return {r.left() > bounds.left(), r.top() > bounds.top(), r.right() < bounds.right(),
            r.bottom() < bounds.bottom()};
}

// How one layer is drawn in a composite: what it shows and which effects it needs.
struct LayerPlan {
    const Layer* layer = nullptr; // null: nothing to draw
    int k = 255;
    TIERenderOperation op = ielNormal;
    const Layer* mask = nullptr;
    const ImageLayer* direct = nullptr;
    QRect bounds;
    int featherBy = 0;
    SoftShadow glowEffect, shadowEffect;
    bool feather = false, glow = false, shadow = false;

    bool readInPlace() const { return direct && !mask && !feather && !glow && !shadow; }
};

LayerPlan planLayer(const LayerStack& stack, int index, const PieceOptions& po) {
    const Layer& l = stack.layer(index);
    LayerPlan p;
    p.k = po.asLayer ? opacity255(l) : 255;
    p.bounds = layerBounds(l);
    if (p.k == 0 || p.bounds.isEmpty()) return p;
    p.layer = &l;
    p.op = po.asLayer ? l.operation : ielNormal;
    p.mask = po.asLayer && !l.isMask && stack.hasMask(index) ? &stack.layer(index + 1) : nullptr;
    p.direct = directImage(l);
    p.featherBy = std::min(l.alphaEdgeFeathering, kMaxFeathering);
    p.glowEffect = clampedEffect(l.innerGlow);
    p.shadowEffect = clampedEffect(l.softShadow);
    p.feather = po.effects && p.featherBy > 0;
    p.glow = po.effects && p.glowEffect.enabled && p.glowEffect.radius > 0 && p.glowEffect.intensity > 0;
    p.shadow = po.effects && p.shadowEffect.enabled && p.shadowEffect.intensity > 0;
    return p;
}

// The canvas rectangles a drawn layer is rendered over so that `limit` comes out exact.
struct LayerRects {
    QRect rect;       // the layer itself
    QRect shadowRect; // the source of its shadow
    QPoint shadowShift;
    bool shared = false; // one rendering serves both

    QRect imageRect() const { return shared ? rect | shadowRect : rect; }
    QRect shadowSource() const { return shared ? rect | shadowRect : shadowRect; }
};

LayerRects layerRects(const LayerPlan& p, const QRect& limit) {
    // Effects read the layer's pixels some way around the area they are seen in, and the glow
    // reads feathered alpha, so its reach adds to the feathering's. The shadow is seen in the
    // area shifted by its offset, so it gets its own source rectangle: one box spanning both
    // would grow with the offset, which a file may set to a million pixels.
    const int featherReach = p.feather ? p.featherBy + 1 : 0;
    const int margin = featherReach + (p.glow ? blurReach(p.glowEffect.radius) + 1 : 0);
    LayerRects r;
    r.rect = p.bounds & limit.adjusted(-margin, -margin, margin, margin);
    if (p.shadow) {
        r.shadowShift = QPoint(int(std::lround(p.shadowEffect.offsetX)), int(std::lround(p.shadowEffect.offsetY)));
        const int reach = blurReach(p.shadowEffect.radius) + 1 + featherReach;
        r.shadowRect = p.bounds & limit.translated(-r.shadowShift).adjusted(-reach, -reach, reach, reach);
    }
    const QRect both = r.rect | r.shadowRect;
    r.shared = !r.shadowRect.isEmpty() && !r.rect.isEmpty() &&
               qint64(both.width()) * both.height() <=
                   2 * (qint64(r.rect.width()) * r.rect.height() + qint64(r.shadowRect.width()) * r.shadowRect.height());
    return r;
}

uint64_t pixelsOf(const QRect& r, int grow = 0) {
    return r.isEmpty() ? 0 : uint64_t(r.width() + 2 * uint64_t(grow)) * uint64_t(r.height() + 2 * uint64_t(grow));
}

// Memory a layer takes in a composite of `limit`: its pieces, held until the area is done, and
// the largest set of planes its effects use at once while they are made.
struct LayerCost {
    uint64_t held = 0, working = 0;
};

LayerCost layerCost(const LayerPlan& p, const QRect& limit) {
    if (!p.layer) return {};
    if (p.readInPlace()) return {};
    const LayerRects r = layerRects(p, limit);
    LayerCost c;
    const uint64_t image = pixelsOf(r.rect.isEmpty() ? QRect() : r.imageRect());
    c.held = 4 * image;
    // Feathering: the coverage mask, its padded copy and the float distances.
    const auto featherBytes = [&](const QRect& q) { return p.feather ? 6 * pixelsOf(q, 1) : 0; };
    c.working = featherBytes(r.rect.isEmpty() ? QRect() : r.imageRect());
    if (p.glow) {
        const int m = blurReach(p.glowEffect.radius);
        c.working = std::max(c.working, image + 2 * pixelsOf(r.imageRect(), m));
    }
    if (p.shadow && !r.shadowRect.isEmpty()) {
        const QRect source = r.shadowSource();
        const int m = blurReach(p.shadowEffect.radius);
        c.held += 4 * pixelsOf(source, m);
        const uint64_t own = r.shared ? 0 : 4 * pixelsOf(source) + featherBytes(source);
        c.working = std::max(c.working, own + pixelsOf(source) + 2 * pixelsOf(source, m));
    }
    return c;
}

void addLayerPieces(const LayerStack& stack, int index, const PieceOptions& po, std::vector<Piece>& out) {
    const LayerPlan plan = planLayer(stack, index, po);
    if (!plan.layer) return;
    const Layer& l = *plan.layer;
    if (plan.readInPlace()) {
        Piece p{plan.op, plan.k, plan.bounds & po.limit, plan.bounds.topLeft(), rowReadable(plan.direct->bitmap), {}};
        if (!p.box.isEmpty()) out.push_back(std::move(p));
        return;
    }
    const LayerRects r = layerRects(plan, po.limit);
    if (r.rect.isEmpty() && r.shadowRect.isEmpty()) return;
    // Content with the mask and the feathered edge: what both the layer and its shadow show.
    auto prepared = [&](const QRect& rect) {
        QImage img = renderContent(l, rect);
        if (plan.mask) applyMask(img, rect.topLeft(), *plan.mask);
        if (plan.feather) featherAlphaEdges(img, plan.featherBy, openSides(rect, plan.bounds));
        return img;
    };
    QImage img;
    const QRect imgRect = r.rect.isEmpty() ? QRect() : r.imageRect();
    if (!imgRect.isEmpty()) img = prepared(imgRect);
    if (!r.shadowRect.isEmpty()) {
        const QRect sourceRect = r.shadowSource();
        const QImage source = r.shared ? img : prepared(sourceRect);
        QPoint off;
        QImage s = renderSoftShadow(source, plan.shadowEffect, &off, openSides(sourceRect, plan.bounds));
        const QPoint org = sourceRect.topLeft() + off;
        Piece p{ielNormal, plan.k, QRect(org, s.size()) & po.limit, org, {}, std::move(s)};
        if (!p.box.isEmpty()) out.push_back(std::move(p));
    }
    if (img.isNull()) return;
    if (plan.glow) applyInnerGlow(img, plan.glowEffect, openSides(imgRect, plan.bounds));
    Piece p{plan.op, plan.k, imgRect & po.limit, imgRect.topLeft(), {}, std::move(img)};
    if (!p.box.isEmpty()) out.push_back(std::move(p));
}

// Calls fn(index, options) for every layer a composite of `area` draws.
template <class Fn> void forShownLayers(const LayerStack& stack, const CompositeOptions& opt, const QRect& area, Fn fn) {
    const QRect canvas = canvasRect(stack);
    for (int i = 0; i < stack.count(); ++i) {
        const Layer& l = stack.layer(i);
        if (l.isMask || (!l.visible && !opt.includeHidden)) continue;
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), i) == opt.only.end()) continue;
        PieceOptions po;
        po.limit = l.cropped ? area & canvas : area;
        po.effects = opt.applyEffects;
        fn(i, po);
    }
}

std::vector<Piece> collectPieces(const LayerStack& stack, const CompositeOptions& opt, const QRect& area) {
    std::vector<Piece> pieces;
    forShownLayers(stack, opt, area, [&](int i, const PieceOptions& po) { addLayerPieces(stack, i, po, pieces); });
    return pieces;
}

// Builds canvas row y of `area` into `acc` (premultiplied BGRA). `scratch` holds one layer row.
void compositeRow(const std::vector<Piece>& pieces, const QRect& area, int canvasTop, int y, uint8_t* acc,
                  uint8_t* scratch) {
    std::memset(acc, 0, size_t(area.width()) * 4);
    for (const Piece& p : pieces) {
        if (y < p.box.top() || y > p.box.bottom()) continue;
        const int n = p.box.width(), sx = p.box.x() - p.origin.x(), sy = y - p.origin.y();
        uint8_t* d = acc + size_t(p.box.x() - area.x()) * 4;
        if (!p.bitmap.isNull()) {
            const int bpp = bytesPerPixel(p.bitmap);
            const uint8_t* s = p.bitmap.constScanline(sy) + size_t(sx) * size_t(bpp);
            const uint8_t* a = alphaRow(p.bitmap, sy);
            if (a) a += sx;
            if (p.op == ielNormal) {
                blendNormalBgr(d, s, bpp, a, p.k, n);
                continue;
            }
            straightBgrRow(scratch, s, bpp, a, p.k, n);
        } else {
            straightRow(p.image.constScanLine(sy) + size_t(sx) * 4, scratch, p.k, n);
        }
        blendRow(p.op, d, scratch, n, y - canvasTop);
    }
}

// Runs `row(y, acc)` for every row of `area` on all cores after compositing it.
template <class RowDone>
void compositeArea(const std::vector<Piece>& pieces, const QRect& area, int canvasTop, uint8_t* target,
                   qsizetype targetStride, RowDone rowDone) {
    const int w = area.width();
    kv::imaging::parallelFor(
        cv::Range(0, area.height()),
        [&](const cv::Range& r) {
            std::vector<uint8_t> scratch(size_t(w) * 4);
            std::vector<uint8_t> own(target ? 0 : size_t(w) * 4);
            for (int row = r.start; row < r.end; ++row) {
                uint8_t* acc = target ? target + targetStride * row : own.data();
                compositeRow(pieces, area, canvasTop, area.y() + row, acc, scratch.data());
                rowDone(row, acc);
            }
        },
        std::max(1.0, area.height() / 32.0));
}

QRect resolveArea(const LayerStack& stack, const CompositeOptions& opt) {
    return opt.area.isEmpty() ? canvasRect(stack) : opt.area;
}

bool allOpaque(const uint8_t* a, int n) {
    uint8_t m = 255;
    for (int i = 0; i < n; ++i) m &= a[i];
    return m == 255;
}

} // namespace

namespace {

constexpr int kMinTile = 64;

// Memory a composite of `tile` needs: all its pieces, plus the effects of one layer at a time.
uint64_t tileBytes(const std::vector<LayerPlan>& plans, const std::vector<QRect>& limits, const QRect& tile) {
    uint64_t held = 0, working = 0;
    for (size_t i = 0; i < plans.size(); ++i) {
        const LayerCost c = layerCost(plans[i], limits[i] & tile);
        held += c.held;
        working = std::max(working, c.working);
    }
    return held + working;
}

std::vector<QRect> grid(const QRect& area, int rows, int cols) {
    std::vector<QRect> tiles;
    const int64_t th = (int64_t(area.height()) + rows - 1) / rows, tw = (int64_t(area.width()) + cols - 1) / cols;
    for (int64_t y = area.top(); y <= area.bottom(); y += th)
        for (int64_t x = area.left(); x <= area.right(); x += tw)
            tiles.emplace_back(int(x), int(y), int(std::min(tw, area.right() - x + 1)), int(std::min(th, area.bottom() - y + 1)));
    return tiles;
}

// The tiles `area` is composited in, top to bottom: one when the drawn layers and their effects
// fit the budget, else bands of rows, then columns too, so the memory follows the tile and not
// the number, size or effects of the layers.
std::vector<QRect> planTiles(const LayerStack& stack, const CompositeOptions& opt, const QRect& area) {
    std::vector<LayerPlan> plans;
    std::vector<QRect> limits;
    forShownLayers(stack, opt, area, [&](int i, const PieceOptions& po) {
        LayerPlan p = planLayer(stack, i, po);
        if (!p.layer || p.readInPlace()) return;
        plans.push_back(p);
        limits.push_back(po.limit);
    });
    const uint64_t budget = std::max<uint64_t>(opt.workingBytes, 1);
    const uint64_t whole = tileBytes(plans, limits, area);
    if (whole <= budget) return {area};
    int rows = int(std::min<uint64_t>(whole / budget + 1, uint64_t(std::max(1, area.height() / kMinTile)))), cols = 1;
    for (;;) {
        std::vector<QRect> tiles = grid(area, rows, cols);
        const bool fits = std::all_of(tiles.begin(), tiles.end(),
                                      [&](const QRect& t) { return tileBytes(plans, limits, t) <= budget; });
        const int th = tiles.front().height(), tw = tiles.front().width();
        if (fits) return tiles;
        if (th > kMinTile && th >= tw / 4)
            rows = std::min(area.height(), rows * 2);
        else if (tw > kMinTile)
            cols = std::min(area.width(), cols * 2);
        else
            return tiles; // as small as is useful: past this the effects' margins dominate
    }
}

// Calls tile(rect) for the tiles `area` is composited in.
template <class Tile> void forTiles(const LayerStack& stack, const CompositeOptions& opt, const QRect& area, Tile tile) {
    for (const QRect& t : planTiles(stack, opt, area)) tile(t);
}

} // namespace

void compositeInto(QImage& dst, const LayerStack& stack, const CompositeOptions& opt) {
    asImagingError([&] {
        const QRect area = resolveArea(stack, opt);
        if (area.isEmpty()) {
            dst = QImage();
            return;
        }
        if (dst.size() != area.size() || dst.format() != QImage::Format_ARGB32_Premultiplied)
            dst = QImage(area.size(), QImage::Format_ARGB32_Premultiplied);
        if (dst.isNull()) throw std::bad_alloc();
        const int canvasTop = canvasRect(stack).y();
        forTiles(stack, opt, area, [&](const QRect& tile) {
            const std::vector<Piece> pieces = collectPieces(stack, opt, tile);
            uchar* first = dst.bits() + dst.bytesPerLine() * qsizetype(tile.y() - area.y()) + 4 * qsizetype(tile.x() - area.x());
            compositeArea(pieces, tile, canvasTop, first, dst.bytesPerLine(), [](int, uint8_t*) {});
        });
    });
}

Bitmap flatten(const LayerStack& stack, const CompositeOptions& opt) {
    return asImagingError([&] {
        const QRect area = resolveArea(stack, opt);
        if (area.isEmpty()) return Bitmap();
        Bitmap out(area.width(), area.height(), PixelFormat::ie24RGB, Init::Uninitialized);
        out.setAlpha(Bitmap(area.width(), area.height(), PixelFormat::ie8g, Init::Uninitialized));
        uint8_t* rgb = out.bits();
        uint8_t* alpha = out.alpha().bits();
        const size_t rgbStride = out.stride(), alphaStride = out.alphaPlane()->stride();
        const int canvasTop = canvasRect(stack).y();
        std::atomic<bool> opaque = true;
        forTiles(stack, opt, area, [&](const QRect& tile) {
            const std::vector<Piece> pieces = collectPieces(stack, opt, tile);
            const size_t first = size_t(tile.y() - area.y()), left = size_t(tile.x() - area.x());
            compositeArea(pieces, tile, canvasTop, nullptr, 0, [&](int row, uint8_t* acc) {
                uint8_t* a = alpha + alphaStride * (first + size_t(row)) + left;
                unpremultiplyRow(acc, rgb + rgbStride * (first + size_t(row)) + 3 * left, a, tile.width());
                if (opaque.load(std::memory_order_relaxed) && !allOpaque(a, tile.width()))
                    opaque.store(false, std::memory_order_relaxed);
            });
        });
        out.alpha().setFull(opaque.load());
        return out;
    });
}

Bitmap flattenShared(const LayerStack& stack) {
    // The one layer to be seen, if there is one.
    int only = -1;
    for (int i = 0; i < stack.count(); ++i) {
        const Layer& l = stack.layer(i);
        if (l.isMask || !l.visible) continue;
        if (only >= 0) return flatten(stack);
        only = i;
    }
    if (only < 0) return flatten(stack);
    const Layer& l = stack.layer(only);
    const ImageLayer* il = directImage(l);
    const bool effects = l.alphaEdgeFeathering > 0 || (l.innerGlow.enabled && l.innerGlow.intensity > 0) ||
                         (l.softShadow.enabled && l.softShadow.intensity > 0);
    if (!il || effects || stack.hasMask(only) || l.operation != ielNormal || opacity255(l) != 255)
        return flatten(stack);
    const Bitmap& b = il->bitmap;
    if (b.format() != PixelFormat::ie24RGB || !b.alphaIsFull() || layerBounds(l) != canvasRect(stack))
        return flatten(stack);
    // Blending an opaque pixel at full opacity over nothing and unpremultiplying gives it back
    // unchanged: the flattened picture is the layer's bitmap.
    Bitmap out = b;
    out.removeAlpha();
    return out;
}

QImage renderLayer(const LayerStack& stack, int index, QPoint* origin, bool applyEffects) {
    return asImagingError([&] {
        PieceOptions po;
        po.effects = applyEffects;
        po.asLayer = false;
        std::vector<Piece> pieces;
        addLayerPieces(stack, index, po, pieces);
        QRect area;
        for (const Piece& p : pieces) area |= p.box;
        if (origin) *origin = area.topLeft();
        if (area.isEmpty()) return QImage();
        QImage img = allocatePremultiplied(area.size());
        compositeArea(pieces, area, 0, img.bits(), img.bytesPerLine(), [](int, uint8_t*) {});
        return img;
    });
}

} // namespace kv::imaging
