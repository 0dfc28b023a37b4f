// Compositing: each layer becomes one or two "pieces" (its shadow, itself), then every canvas row
// is built by blending the pieces that cross it, rows shared among the cores. Image layers shown
// 1:1 are blended straight from their bitmap rows; everything else is drawn first with QPainter.
#include "imaging/render/compositor.h"

#include "imaging/bitmap/allocator.h"
#include "imaging/limits.h"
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

void addLayerPieces(const LayerStack& stack, int index, const PieceOptions& po, std::vector<Piece>& out) {
    const Layer& l = stack.layer(index);
    const int k = po.asLayer ? opacity255(l) : 255;
    const QRect bounds = layerBounds(l);
    if (k == 0 || bounds.isEmpty()) return;
    const TIERenderOperation op = po.asLayer ? l.operation : ielNormal;
    const Layer* mask = po.asLayer && !l.isMask && stack.hasMask(index) ? &stack.layer(index + 1) : nullptr;
    const int featherBy = std::min(l.alphaEdgeFeathering, kMaxFeathering);
    const SoftShadow glowEffect = clampedEffect(l.innerGlow), shadowEffect = clampedEffect(l.softShadow);
    const bool feather = po.effects && featherBy > 0;
    const bool glow = po.effects && glowEffect.enabled && glowEffect.radius > 0 && glowEffect.intensity > 0;
    const bool shadow = po.effects && shadowEffect.enabled && shadowEffect.intensity > 0;

    const ImageLayer* direct = directImage(l);
    if (direct && !mask && !feather && !glow && !shadow) {
        Piece p{op, k, bounds & po.limit, bounds.topLeft(), rowReadable(direct->bitmap), {}};
        if (!p.box.isEmpty()) out.push_back(std::move(p));
        return;
    }
    // Effects need the layer's pixels some way around the area they are seen in. The shadow is
    // seen in the area shifted by its offset, so it gets its own source rectangle: one box
    // spanning both would grow with the offset, which a file may set to a million pixels.
    int margin = 0;
    if (feather) margin = std::max(margin, featherBy + 1);
    if (glow) margin = std::max(margin, blurReach(glowEffect.radius) + 1);
    const QRect rect = bounds & po.limit.adjusted(-margin, -margin, margin, margin);
    QRect shadowRect;
    QPoint shadowShift;
    if (shadow) {
        shadowShift = QPoint(int(std::lround(shadowEffect.offsetX)), int(std::lround(shadowEffect.offsetY)));
        const int reach = blurReach(shadowEffect.radius) + 1 + (feather ? featherBy + 1 : 0);
        shadowRect = bounds & po.limit.translated(-shadowShift).adjusted(-reach, -reach, reach, reach);
    }
    if (rect.isEmpty() && shadowRect.isEmpty()) return;
    // Content with the mask and the feathered edge: what both the layer and its shadow show.
    auto prepared = [&](const QRect& r) {
        QImage img = renderContent(l, r);
        if (mask) applyMask(img, r.topLeft(), *mask);
        if (feather) featherAlphaEdges(img, featherBy, openSides(r, bounds));
        return img;
    };
    const QRect both = rect | shadowRect;
    const bool shared = !shadowRect.isEmpty() && !rect.isEmpty() &&
                        qint64(both.width()) * both.height() <=
                            2 * (qint64(rect.width()) * rect.height() + qint64(shadowRect.width()) * shadowRect.height());
    QImage img;
    QRect imgRect;
    if (shared) {
        img = prepared(both);
        imgRect = both;
    } else if (!rect.isEmpty()) {
        img = prepared(rect);
        imgRect = rect;
    }
    if (!shadowRect.isEmpty()) {
        const QRect sourceRect = shared ? both : shadowRect;
        const QImage source = shared ? img : prepared(shadowRect);
        QPoint off;
        QImage s = renderSoftShadow(source, shadowEffect, &off, openSides(sourceRect, bounds));
        const QPoint org = sourceRect.topLeft() + off;
        Piece p{ielNormal, k, QRect(org, s.size()) & po.limit, org, {}, std::move(s)};
        if (!p.box.isEmpty()) out.push_back(std::move(p));
    }
    if (img.isNull()) return;
    if (glow) applyInnerGlow(img, glowEffect, openSides(imgRect, bounds));
    Piece p{op, k, imgRect & po.limit, imgRect.topLeft(), {}, std::move(img)};
    if (!p.box.isEmpty()) out.push_back(std::move(p));
}

std::vector<Piece> collectPieces(const LayerStack& stack, const CompositeOptions& opt, const QRect& area) {
    std::vector<Piece> pieces;
    const QRect canvas = canvasRect(stack);
    for (int i = 0; i < stack.count(); ++i) {
        const Layer& l = stack.layer(i);
        if (l.isMask || (!l.visible && !opt.includeHidden)) continue;
        if (!opt.only.empty() && std::find(opt.only.begin(), opt.only.end(), i) == opt.only.end()) continue;
        PieceOptions po;
        po.limit = l.cropped ? area & canvas : area;
        po.effects = opt.applyEffects;
        addLayerPieces(stack, i, po, pieces);
    }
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
    cv::parallel_for_(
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

// Rendered layers held at once while compositing: beyond it the area is done in bands of rows,
// so the memory follows the area, not the number of layers.
constexpr uint64_t kPieceBudget = 256ull << 20;

uint64_t pieceBytes(const LayerStack& stack, const CompositeOptions& opt, const QRect& area) {
    uint64_t total = 0;
    for (int i = 0; i < stack.count(); ++i) {
        const Layer& l = stack.layer(i);
        if (l.isMask || (!l.visible && !opt.includeHidden) || directImage(l)) continue;
        const QRect r = layerBounds(l) & area;
        if (!r.isEmpty()) total += uint64_t(r.width()) * uint64_t(r.height()) * 4 * (l.softShadow.enabled ? 2 : 1);
    }
    return total;
}

// Calls band(rect) for the bands `area` is composited in, top to bottom.
template <class Band> void forBands(const LayerStack& stack, const CompositeOptions& opt, const QRect& area, Band band) {
    const uint64_t bands = std::clamp<uint64_t>(pieceBytes(stack, opt, area) / kPieceBudget + 1, 1, uint64_t(area.height()));
    const int rows = int((uint64_t(area.height()) + bands - 1) / bands);
    for (int y = area.top(); y <= area.bottom(); y += rows)
        band(QRect(area.left(), y, area.width(), std::min(rows, area.bottom() - y + 1)));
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
        forBands(stack, opt, area, [&](const QRect& band) {
            const std::vector<Piece> pieces = collectPieces(stack, opt, band);
            uchar* first = dst.bits() + dst.bytesPerLine() * qsizetype(band.y() - area.y());
            compositeArea(pieces, band, canvasTop, first, dst.bytesPerLine(), [](int, uint8_t*) {});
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
        forBands(stack, opt, area, [&](const QRect& band) {
            const std::vector<Piece> pieces = collectPieces(stack, opt, band);
            const size_t first = size_t(band.y() - area.y());
            compositeArea(pieces, band, canvasTop, nullptr, 0, [&](int row, uint8_t* acc) {
                uint8_t* a = alpha + alphaStride * (first + size_t(row));
                unpremultiplyRow(acc, rgb + rgbStride * (first + size_t(row)), a, area.width());
                if (opaque.load(std::memory_order_relaxed) && !allOpaque(a, area.width()))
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
