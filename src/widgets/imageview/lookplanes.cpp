/*
 * Caches two planes so that repeated composites while one layer's looks change redo only a few
 * blends: the layers under it composited over the area, and the normally blended layers above the
 * last backdrop-dependent one combined into one. composite rebuilds them through build when its
 * key, stamp, index or area no longer match, then copies, blends and draws them. Whenever a plane
 * or a blend fails, fn renders the whole area instead.
 */
#include "widgets/imageview/lookplanes.h"

#include "imaging/render/compositor.h"
#include "imaging/render/layerblend.h"

#include <cstring>

namespace kv::widgets {

namespace {

QRect layerBox(const imaging::Layer& l) { return QRect(int(l.posX), int(l.posY), int(l.width), int(l.height)); }

// The stack with only layers [from, to] shown: composited by the view's function, it gives the
// composite of those layers alone over the same canvas.
imaging::LayerStack onlyLayers(const imaging::LayerStack& stack, int from, int to) {
    // An empty range hides every layer: for changed 0, layers [0, -1] leave the lower plane as the
    // composite of no layers at all.
    imaging::LayerStack part = stack; // shares the pixels
    for (int i = 0; i < part.count(); ++i)
        if (i < from || i > to) part.layer(i).visible = false;
    return part;
}

// `r` of `img`, whose pixel (0, 0) is at `origin`, as an image sharing its pixels.
QImage window(const QImage& img, QPoint origin, const QRect& r) {
    // Byte offset of r's corner is rows times bytesPerLine plus 4 bytes per pixel; origin (10, 20)
    // and r at (12, 25) start 5 lines and 8 bytes in. r must lie within img, and img must outlive
    // the result.
    return QImage(img.constBits() + qsizetype(r.y() - origin.y()) * img.bytesPerLine() + qsizetype(r.x() - origin.x()) * 4,
                  r.width(), r.height(), img.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
}

QImage compositeOf(const imaging::LayerStack& stack, const QRect& area, const StackCompositeFn& fn) {
    QImage img = imaging::allocatePremultiplied(area.size());
    fn(img, stack, area);
    if (img.format() != QImage::Format_ARGB32_Premultiplied) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return img;
}

} // namespace

std::vector<LookPlanes::LayerKey> LookPlanes::keyOf(const imaging::LayerStack& stack, int changed) {
    std::vector<LayerKey> key;
    key.reserve(size_t(stack.count()));
    for (int i = 0; i < stack.count(); ++i) {
        const imaging::Layer& l = stack.layer(i);
        LayerKey k;
        k.id = l.id;
        if (i != changed) { // the changing layer's looks and pixels are read at each composite
            if (const auto* il = stack.layerAs<imaging::ImageLayer>(i)) {
                // Buffer addresses, not pixels, are compared: replacing a bitmap invalidates the
                // planes, while edits within the same buffer rely on the stamp.
                k.bits = il->bitmap.constBits();
                k.alpha = il->bitmap.hasAlpha() ? il->bitmap.alphaPlane()->constBits() : nullptr;
            }
            k.x = l.posX;
            k.y = l.posY;
            k.w = l.width;
            k.h = l.height;
            k.opacity = l.opacity;
            k.transparency = l.transparency;
            k.operation = int(l.operation);
            k.visible = l.visible;
            k.cropped = l.cropped;
        }
        key.push_back(k);
    }
    return key;
}

void LookPlanes::clear() {
    m_key.clear();
    m_changed = -1;
    m_below = QImage();
    m_above = QImage();
    m_area = {};
}

bool LookPlanes::build(const imaging::LayerStack& stack, const QRect& area, int changed, const StackCompositeFn& fn) {
    clear();
    // The last layer over the changing one whose operation depends on the backdrop.
    int last = changed;
    QRect aboveBox;
    // Each visible non-normal layer restarts the union; with layer 1 changing, 3 multiplied and 2,
    // 4, 5 normal, last is 3 and aboveBox covers 4 and 5 only, while 1 to 3 are blended one by
    // one.
    for (int i = changed + 1; i < stack.count(); ++i) {
        const imaging::Layer& l = stack.layer(i);
        if (!l.visible) continue;
        if (l.operation != imaging::ielNormal) {
            last = i;
            aboveBox = {};
        } else {
            aboveBox |= layerBox(l);
        }
    }
    aboveBox &= area;
    m_below = compositeOf(onlyLayers(stack, 0, changed - 1), area, fn);
    // No upper plane when nothing normal and visible lies over last, as when the topmost visible
    // layer is itself non-normal.
    if (!aboveBox.isEmpty()) m_above = compositeOf(onlyLayers(stack, last + 1, stack.count() - 1), aboveBox, fn);
    if (m_below.isNull() || (!aboveBox.isEmpty() && m_above.isNull())) {
        clear();
        return false;
    }
    m_aboveBox = aboveBox;
    m_lastBlended = last;
    m_area = area;
    m_changed = changed;
    ++m_builds;
    return true;
}

void LookPlanes::composite(QImage& dst, const imaging::LayerStack& stack, const QRect& area, int changed,
                           const StackCompositeFn& fn, quint64 stamp) {
    if (changed < 0 || changed >= stack.count()) {
        fn(dst, stack, area);
        return;
    }
    std::vector<LayerKey> key = keyOf(stack, changed);
    // A smaller area inside the cached one reuses the planes; a larger or shifted one rebuilds
    // them for exactly this area.
    const bool valid = !m_below.isNull() && changed == m_changed && stamp == m_stamp && m_area.contains(area) &&
                       key == m_key;
    if (!valid) {
        if (!build(stack, area, changed, fn)) {
            fn(dst, stack, area);
            return;
        }
        // Key and stamp are stored only after a successful build, so a failed one is tried again
        // on the next call.
        m_key = std::move(key);
        m_stamp = stamp;
    }
    if (dst.size() != area.size() || dst.format() != QImage::Format_ARGB32_Premultiplied)
        dst = imaging::allocatePremultiplied(area.size());
    const QImage below = window(m_below, m_area.topLeft(), area);
    for (int y = 0; y < area.height(); ++y)
        std::memcpy(dst.scanLine(y), below.constScanLine(y), size_t(area.width()) * 4);
    // A failure midway leaves dst partly blended; fn then renders the whole area into it.
    for (int i = changed; i <= m_lastBlended; ++i) {
        if (!imaging::blendLayerOnto(dst, area, stack, i)) { // not a plain image: no shortcut
            fn(dst, stack, area);
            return;
        }
    }
    const QRect over = m_aboveBox & area;
    if (over.isEmpty()) return;
    // A view into dst's own pixels at over's offset, so the draw lands in place.
    QImage target(dst.bits() + qsizetype(over.y() - area.y()) * dst.bytesPerLine() + qsizetype(over.x() - area.x()) * 4,
                  over.width(), over.height(), dst.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    imaging::drawOverPremultiplied(target, window(m_above, m_aboveBox.topLeft(), over));
}

} // namespace kv::widgets
