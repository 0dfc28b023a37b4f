/*
 * Carries out the editor's layer commands on a LayerStack or Image. Ordering, merging and grouping
 * are left to the stack; this code adds the checks, selection updates and pixel work around them.
 * Opacity and operation changes go through setOnSelected, which unions the repaint areas that
 * layerShownArea supplies. createLayerFromSelection renders the current layer, multiplies its
 * alpha by the selection mask into a new top layer, and with cut also erases those pixels from the
 * source once it is baked to an image layer.
 */
#include "imaging/layers/layerops.h"

#include "imaging/render/compositor.h"

#include <QUuid>
#include <algorithm>
#include <cmath>

namespace kv::imaging {

QRect layerShownArea(const Layer& l) {
    // mapRect gives the axis-aligned bounds of the rotated, flipped box.
    QRectF r = l.displayTransform().mapRect(QRectF(0, 0, l.width, l.height));
    double grow = 0;
    for (const SoftShadow& e : {l.softShadow, l.innerGlow})
        if (e.enabled) {
            const SoftShadow c = clampedEffect(e);
            // Three blur radii plus the larger absolute offset, using clamped values. Radius 3
            // with offsets (2,-5) grows each side by 9+5=14.
            grow = std::max(grow, c.radius * 3 + std::max(std::abs(c.offsetX), std::abs(c.offsetY)));
        }
    // toAlignedRect rounds outward to whole pixels, so partly covered pixels are included.
    return r.adjusted(-grow, -grow, grow, grow).toAlignedRect();
}

namespace {

std::vector<int> selectedOrCurrent(const LayerStack& s) {
    std::vector<int> idx = s.selectedIndexes();
    // With nothing selected, the current layer is the target if there is one.
    if (idx.empty() && s.current()) idx.push_back(s.currentIndex());
    return idx;
}

template <class Set>
QRect setOnSelected(LayerStack& s, Set set) {
    QRect changed;
    for (int i : selectedOrCurrent(s)) {
        Layer& l = s.layer(i);
        // The setter returns false when the value was already equal; that layer adds no area.
        if (!set(l)) continue;
        // A mask or a masked layer changes what its partner shows: repaint the canvas.
        const QRect area = l.isMask || s.hasMask(i) ? canvasRect(s).united(layerShownArea(l)) : layerShownArea(l);
        changed = changed.united(area);
    }
    return changed;
}

} // namespace

std::unique_ptr<ImageLayer> transparentLayerLike(const LayerStack& stack) {
    const Layer& bg = stack.layer(0);
    const auto* bgImage = stack.layerAs<ImageLayer>(0);
    // Falls back to 24-bit RGB when the background is not an image layer or has no bitmap.
    const PixelFormat f = bgImage && !bgImage->bitmap.isNull() ? bgImage->bitmap.format() : PixelFormat::ie24RGB;
    // The displayed size is rounded, with at least 1 pixel per side; 99.6 becomes 100.
    const int w = std::max(1, int(std::lround(bg.width))), h = std::max(1, int(std::lround(bg.height)));
    auto l = std::make_unique<ImageLayer>(w, h, f);
    // The background's palette is copied so the new layer's indexes mean the same colours.
    if (f == PixelFormat::ie8p && bgImage) l->bitmap.setPalette(bgImage->bitmap.palette());
    // A zero alpha channel makes every pixel transparent, whatever the colour bytes hold.
    l->bitmap.alpha().fill(qRgba(0, 0, 0, 0));
    l->bitmap.updateAlphaFull();
    return l;
}

int addEmptyLayer(LayerStack& stack) {
    if (stack.isEmpty()) return -1;
    return stack.add(transparentLayerLike(stack));
}

bool correctPixelFormat(LayerStack& stack, int index) {
    // Index 0 is the background itself and is never converted.
    if (index <= 0 || index >= stack.count()) return false;
    const auto* bg = stack.layerAs<ImageLayer>(0);
    auto* il = stack.layerAs<ImageLayer>(index);
    if (!bg || !il || bg->bitmap.isNull() || il->bitmap.isNull()) return false;
    const PixelFormat f = bg->bitmap.format();
    if (il->bitmap.format() == f) return false;
    il->bitmap.convertTo(f);
    return true;
}

void selectNewLayer(Image& img) {
    img.selection.clear();
    img.layers.deselectAll();
    if (!img.layers.isEmpty()) img.layers.selectOnly(img.layers.count() - 1);
}

int createLayerFromSelection(Image& img, bool cut) {
    LayerStack& s = img.layers;
    const int cur = s.currentIndex();
    if (img.selection.isEmpty() || !s.current()) return -1;
    QPoint origin;
    // origin receives the canvas position of the rendered image's top-left corner.
    const QImage shown = renderLayer(s, cur, &origin, false);
    const QRect area = QRect(origin, shown.size()).intersected(img.selection.bounds());
    if (area.isEmpty()) return -1;

    // The copy: the layer's look under the selection, the selection's softness in its alpha.
    QImage piece(area.size(), QImage::Format_ARGB32);
    const Bitmap& mask = img.selection.mask();
    bool any = false;
    for (int y = 0; y < area.height(); ++y) {
        const int cy = area.y() + y;
        const auto* src = reinterpret_cast<const QRgb*>(shown.constScanLine(cy - origin.y()));
        // The selection mask is indexed by canvas coordinates, while the rendered rows are offset
        // by origin.
        const uint8_t* m = mask.constScanline(cy);
        auto* dst = reinterpret_cast<QRgb*>(piece.scanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            const int cx = area.x() + x;
            const QRgb p = qUnpremultiply(src[cx - origin.x()]);
            // Alpha times mask, rounded: alpha 200 under mask 128 gives (25600+127)/255 = 100.
            const int a = (qAlpha(p) * m[cx] + 127) / 255;
            dst[x] = qRgba(qRed(p), qGreen(p), qBlue(p), a);
            any = any || a;
        }
    }
    // Checked before any cut, so a selection over fully transparent pixels leaves the source
    // untouched.
    if (!any) return -1;

    if (cut) {
        // Pixels leave the source; a layer shown other than 1:1 is baked first so they can.
        if (!s.layer(cur).isImage()) s.convertToImageLayer(cur, 2.0, false);
        // Sizes and rotations are fixed so the bitmap sits 1:1 on the canvas; the rounded position
        // below then matches canvas pixels.
        s.fixSizes(cur);
        s.fixRotations(cur);
        auto* il = s.layerAs<ImageLayer>(cur);
        if (il && !il->bitmap.isNull()) {
            Bitmap& a = il->bitmap.alpha();
            const int ox = int(std::lround(il->posX)), oy = int(std::lround(il->posY));
            const QRect hit = QRect(ox, oy, a.width(), a.height()).intersected(img.selection.bounds());
            for (int cy = hit.top(); cy <= hit.bottom(); ++cy) {
                uint8_t* row = a.scanline(cy - oy);
                const uint8_t* m = mask.constScanline(cy);
                for (int cx = hit.left(); cx <= hit.right(); ++cx)
                    row[cx - ox] = uint8_t((row[cx - ox] * (255 - m[cx]) + 127) / 255);
            }
            il->bitmap.updateAlphaFull();
        }
    }

    auto nl = std::make_unique<ImageLayer>(Bitmap::fromQImage(piece));
    nl->bitmap.alpha();
    nl->bitmap.updateAlphaFull();
    // The new layer sits exactly where the copied pixels were on the canvas.
    nl->posX = area.x();
    nl->posY = area.y();
    const int index = s.add(std::move(nl));
    // The copy starts as ARGB, so it is converted to the background's format.
    correctPixelFormat(s, index);
    return index;
}

std::vector<int> duplicateSelectedLayers(LayerStack& stack) {
    const std::vector<bool> flags = stack.selectedFlags();
    std::vector<int> copies;
    // Starting at 1 skips the background, even when it is selected.
    for (int i = 1; i < int(flags.size()); ++i) {
        if (!flags[size_t(i)]) continue;
        auto c = stack.layer(i).clone();
        // Each copy gets a new id so it cannot be confused with its source.
        c->id = QUuid::createUuid();
        copies.push_back(stack.add(std::move(c)));
    }
    if (copies.empty()) return copies;
    stack.deselectAll();
    for (int i : copies) stack.layer(i).selected = true;
    // The last copy, the topmost, becomes current.
    stack.setCurrentIndex(copies.back());
    return copies;
}

int addLayerCopy(LayerStack& target, const Layer& layer) {
    auto c = layer.clone();
    c->id = QUuid::createUuid();
    // Cleared before adding so a copied background can be edited; selectOnly then makes the copy
    // the sole selection.
    c->locked = false;
    c->selected = false;
    const int index = target.add(std::move(c));
    target.selectOnly(index);
    return index;
}

bool convertBackgroundToLayer(LayerStack& stack) {
    if (stack.isEmpty()) return false;
    auto base = transparentLayerLike(stack);
    base->visibleBox = false;
    base->locked = true;
    // Inserting at 0 shifts the old background to index 1, where it is then unlocked.
    stack.insert(0, std::move(base));
    Layer& old = stack.layer(1);
    old.locked = false;
    old.visibleBox = true;
    stack.deselectAll();
    stack.setCurrentIndex(1);
    return true;
}

bool mergeAllLayers(LayerStack& stack) {
    if (stack.count() < 2) return false;
    // Path layers are hidden so they stay out of the flattened pixels.
    for (int i = 1; i < stack.count(); ++i)
        if (stack.layer(i).isPath()) stack.layer(i).visible = false;
    // A mask at index 1 masks the background; a transparent base below keeps that mask in effect.
    if (stack.layer(1).isMask) {
        // The background itself cannot be masked in the result: lift it onto a transparent base.
        auto base = transparentLayerLike(stack);
        base->visibleBox = false;
        base->locked = true;
        stack.insert(0, std::move(base));
        stack.layer(1).locked = false;
    }
    stack.mergeAll();
    stack.deselectAll();
    // After mergeAll the single result is at index 0.
    stack.setCurrentIndex(0);
    return true;
}

bool mergeSelectedLayers(LayerStack& stack) {
    const std::vector<int> idx = stack.selectedIndexes();
    if (idx.size() < 2) return false;
    stack.merge(idx);
    stack.selectOnly(stack.currentIndex());
    return true;
}

bool setLockOfSelected(LayerStack& stack, bool locked) {
    bool changed = false;
    // Starting at 1 leaves the background's lock unchanged.
    for (int i = 1; i < stack.count(); ++i) {
        Layer& l = stack.layer(i);
        if (!l.selected || l.locked == locked) continue;
        l.locked = locked;
        changed = true;
    }
    return changed;
}

QRect setOpacityOfSelected(LayerStack& stack, double opacity) {
    // Non-finite input means fully opaque; anything else is limited to 0..1.
    opacity = std::isfinite(opacity) ? std::clamp(opacity, 0.0, 1.0) : 1.0;
    return setOnSelected(stack, [opacity](Layer& l) {
        if (l.opacity == opacity) return false;
        l.opacity = opacity;
        return true;
    });
}

QRect setOperationOfSelected(LayerStack& stack, TIERenderOperation op) {
    // Values at or above the operation count are refused, and no area is returned.
    if (int(op) >= kRenderOperationCount) return {};
    return setOnSelected(stack, [op](Layer& l) {
        if (l.operation == op) return false;
        l.operation = op;
        return true;
    });
}

bool groupSelectedLayers(LayerStack& stack) {
    if (stack.selectedCount() < 2) return false;
    stack.groupSelected();
    return true;
}

bool ungroupSelectedLayers(LayerStack& stack) {
    bool any = false;
    // Only selected layers with a nonzero group index make ungrouping worthwhile.
    for (int i : stack.selectedIndexes()) any = any || stack.layer(i).groupIndex != 0;
    if (any) stack.ungroupSelected();
    return any;
}

bool arrangeCurrentLayer(LayerStack& stack, Arrange how) {
    const int i = stack.currentIndex();
    // Refuses the background and any index outside the stack.
    if (i < 1 || i >= stack.count()) return false;
    stack.arrange(i, how);
    // Success means the current index changed; an arrangement that leaves the layer in place
    // reports false.
    return stack.currentIndex() != i;
}

} // namespace kv::imaging
