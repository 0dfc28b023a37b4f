/*
 * Runs an Operation on the current image layer's bitmap, limited to the selection's bounds and to
 * an optional rectangle, saving an undo entry first when automatic undo is on. With no selection
 * and the whole layer in range, the operation edits the bitmap in place. Otherwise it works on a
 * copy of the area, which is then drawn back, or mixed in by selection strength through
 * blendBySelection. Palette layers whose part came back with another palette are composed in
 * 24-bit RGB and converted back to a palette.
 */
#include "imaging/proc/processor.h"

#include "imaging/image.h"

#include <cmath>

namespace kv::imaging {

void Processor::SaveUndo(const QString& caption) { m_img.history.saveUndo(m_img, caption); }

bool Processor::apply(const QString& caption, const Operation& op) { return run(caption, nullptr, op); }

bool Processor::applyLocal(const QString& caption, const QRect& rect, const Operation& op) {
    return run(caption, &rect, op);
}

namespace {
// Mixes `edited` into `dst` at `area` by the selection mask (canvas coordinates = layer
// coordinates shifted by the layer position).
void blendBySelection(Bitmap& dst, const Bitmap& edited, const QRect& area, const Selection& sel, QPoint layerPos) {
    // Converting to the destination's format makes both sides use the same bytes per pixel in the
    // loops below.
    const Bitmap src = edited.format() == dst.format() ? edited : edited.convertedTo(dst.format());
    const int bpp = bitsPerPixel(dst.format());
    // Below 8 bits per pixel there is no partial mix: a pixel is taken only where the selection is
    // at least 128.
    if (bpp < 8) {
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x)
                if (sel.value(area.x() + x + layerPos.x(), area.y() + y + layerPos.y()) >= 128)
                    dst.setPixel(area.x() + x, area.y() + y, src.pixel(x, y));
        return;
    }
    const bool bits16 = dst.format() == PixelFormat::ie16g || dst.format() == PixelFormat::ie48RGB;
    const int bytes = bpp / 8;
    const bool alpha = src.hasAlpha() || dst.hasAlpha();
    Bitmap* da = alpha ? &dst.alpha() : nullptr;
    for (int y = 0; y < area.height(); ++y) {
        const uint8_t* s = src.constScanline(y);
        uint8_t* d = dst.scanline(area.y() + y) + size_t(area.x()) * bytes;
        const uint8_t* sa = src.hasAlpha() ? src.alphaPlane()->constScanline(y) : nullptr;
        uint8_t* dA = da ? da->scanline(area.y() + y) + area.x() : nullptr;
        for (int x = 0; x < area.width(); ++x) {
            // k is the selection strength, 0 to 255. Each channel moves by (s - d) * k / 255, so d
            // = 100, s = 200, k = 128 gives 100 + 100 * 128 / 255 = 150.
            const int k = sel.value(area.x() + x + layerPos.x(), area.y() + y + layerPos.y());
            if (k == 0) continue;
            // Palette indices and float pixels are not mixed; they are copied whole where k is at
            // least 128.
            if (dst.format() == PixelFormat::ie8p || dst.format() == PixelFormat::ie32f) {
                if (k >= 128) std::memcpy(d + x * bytes, s + x * bytes, size_t(bytes));
            } else if (bits16) {
                auto* dd = reinterpret_cast<uint16_t*>(d + x * bytes);
                const auto* ss = reinterpret_cast<const uint16_t*>(s + x * bytes);
                for (int c = 0; c < bytes / 2; ++c) dd[c] = uint16_t(dd[c] + (int(ss[c]) - dd[c]) * k / 255);
            } else {
                for (int c = 0; c < bytes; ++c) d[x * bytes + c] = uint8_t(d[x * bytes + c] + (s[x * bytes + c] - d[x * bytes + c]) * k / 255);
            }
            if (dA) {
                // A source without alpha counts as opaque, so a partly selected pixel gains
                // opacity in proportion to k.
                const int na = sa ? sa[x] : 255;
                dA[x] = uint8_t(dA[x] + (na - dA[x]) * k / 255);
            }
        }
    }
    dst.updateAlphaFull();
}
} // namespace

bool Processor::run(const QString& caption, const QRect* local, const Operation& op) {
    auto* layer = m_img.layers.current() ? dynamic_cast<ImageLayer*>(m_img.layers.current()) : nullptr;
    if (!layer || layer->bitmap.isNull()) return false;
    Bitmap& bmp = layer->bitmap;
    // The layer position is rounded to whole pixels; it shifts layer coordinates to canvas
    // coordinates for every selection lookup.
    const QPoint pos(int(std::lround(layer->posX)), int(std::lround(layer->posY)));
    QRect area = bmp.rect();
    const Selection& sel = m_img.selection;
    // Selection bounds are canvas coordinates, so they are moved into layer coordinates before
    // clipping.
    if (!sel.isEmpty()) area &= sel.bounds().translated(-pos);
    if (local) area &= *local;
    // An empty area returns false before any undo entry is saved.
    if (area.isEmpty()) return false;
    if (m_autoUndo) {
        // A rectangle of palette indices cannot be put back once the palette changed: palette
        // layers keep a whole snapshot (it shares the pixels, so it costs no more).
        if ((local || !sel.isEmpty()) && bmp.format() != PixelFormat::ie8p) m_img.history.saveUndoRect(m_img, m_img.layers.currentIndex(), area, caption);
        else m_img.history.saveUndo(m_img, caption);
    }
    if (sel.isEmpty() && area == bmp.rect()) {
        op(bmp, area);
    } else {
        Bitmap part = bmp.copy(area);
        // The operation also receives area, so it knows where its copied part sits in the layer.
        op(part, area);
        // Palette indices mean nothing under another palette: an operation that changed the
        // palette of its part is mixed in as RGB, and the layer gets a palette for the result.
        const bool newPalette = bmp.format() == PixelFormat::ie8p &&
                                (part.format() != PixelFormat::ie8p || part.palette() != bmp.palette());
        Bitmap wide;
        Bitmap& dst = newPalette ? (wide = bmp.convertedTo(PixelFormat::ie24RGB)) : bmp;
        const Bitmap& src = newPalette ? part.convertedTo(PixelFormat::ie24RGB) : part;
        if (sel.isEmpty()) dst.draw(src, area.x(), area.y());
        else blendBySelection(dst, src, area, sel, pos);
        if (newPalette) bmp = wide.convertedTo(PixelFormat::ie8p);
    }
    m_img.modified = true;
    return true;
}

} // namespace kv::imaging
