/*
 * Keeps undo and redo entries in two deques with the newest at the front, each trimmed to m_limit
 * by dropping the oldest. An entry is either a whole-stack snapshot with the selection or one
 * layer's rectangle of pixels. Saving a new undo entry clears redo. undo() and redo() share
 * step(): it takes the front entry, captures the current state of the same kind onto the opposite
 * deque, then restores the entry.
 */
#include "imaging/history/history.h"

#include "imaging/image.h"

#include <cstring>

namespace kv::imaging {

void History::setLimit(int n) {
    // A negative limit counts as 0. Lowering the limit trims the oldest entries of both stacks at
    // once.
    m_limit = std::max(0, n);
    while (int(m_undo.size()) > m_limit) m_undo.pop_back();
    while (int(m_redo.size()) > m_limit) m_redo.pop_back();
}

void History::push(std::deque<Entry>& d, Entry e) {
    // With a limit of 0 nothing is recorded.
    if (m_limit == 0) return;
    d.push_front(std::move(e));
    while (int(d.size()) > m_limit) d.pop_back(); // the oldest entry drops out
}

void History::saveUndo(const Image& img, const QString& caption) {
    Entry e;
    e.caption = caption;
    e.stack = std::make_shared<const LayerStack>(img.layers);
    e.selection = img.selection;
    push(m_undo, std::move(e));
    // A new change makes the redo entries meaningless.
    m_redo.clear();
}

void History::saveUndoRect(const Image& img, int layerIndex, const QRect& rect, const QString& caption) {
    const auto* il = layerIndex >= 0 && layerIndex < img.layers.count()
                         ? img.layers.layerAs<ImageLayer>(layerIndex)
                         : nullptr;
    const QRect r = il ? rect.intersected(il->bitmap.rect()) : QRect();
    // Falls back to a whole-stack snapshot when the index is out of range, the layer is not an
    // image layer, or the rectangle lies off the bitmap, for example (-10,-10) sized 5x5.
    if (!il || r.isEmpty()) {
        saveUndo(img, caption);
        return;
    }
    saveUndoRectFrom(il->bitmap, layerIndex, r, caption);
}

void History::saveUndoRectFrom(const Bitmap& before, int layerIndex, const QRect& rect, const QString& caption) {
    Entry e;
    e.caption = caption;
    e.layerIndex = layerIndex;
    // Clipped here too because callers may call this directly.
    e.rect = rect.intersected(before.rect());
    e.pixels = before.copy(e.rect);
    // Keep the fact that there was no alpha plane: restoring must not leave one behind.
    if (!before.hasAlpha()) e.pixels.removeAlpha();
    push(m_undo, std::move(e));
    m_redo.clear();
}

QString History::undoCaption(int index) const {
    return index >= 0 && index < undoCount() ? m_undo[size_t(index)].caption : QString();
}

QString History::redoCaption(int index) const {
    return index >= 0 && index < redoCount() ? m_redo[size_t(index)].caption : QString();
}

// The state an entry would bring back, captured from the image as it is now, so the opposite
// stack can return to it.
History::Entry History::capture(const Image& img, const Entry& like) const {
    Entry e;
    e.caption = like.caption;
    if (like.stack) {
        e.stack = std::make_shared<const LayerStack>(img.layers);
        e.selection = img.selection;
    } else {
        // Same layer and rectangle as `like`, so undoing and redoing trade the same area. If that
        // layer is no longer an image layer, pixels stay null and restoring this entry does
        // nothing.
        const auto* il = img.layers.layerAs<ImageLayer>(like.layerIndex);
        e.layerIndex = like.layerIndex;
        e.rect = like.rect;
        if (il) {
            e.pixels = il->bitmap.copy(like.rect);
            if (!il->bitmap.hasAlpha()) e.pixels.removeAlpha();
        }
    }
    return e;
}

void History::restore(Image& img, const Entry& e) {
    if (e.stack) {
        img.layers = *e.stack;
        img.selection = e.selection;
        return;
    }
    auto* il = e.layerIndex < img.layers.count() ? img.layers.layerAs<ImageLayer>(e.layerIndex) : nullptr;
    // A rectangle entry without pixels or without its layer changes nothing.
    if (!il || e.pixels.isNull()) return;
    const bool hadAlpha = il->bitmap.hasAlpha();
    il->bitmap.draw(e.pixels, e.rect.x(), e.rect.y());
    // Only when the layer has gained alpha since the entry was saved. The rectangle's alpha bytes
    // are then set to 255 row by row.
    if (!e.pixels.hasAlpha() && hadAlpha) {
        // The saved rectangle had no alpha: it was fully opaque there.
        Bitmap& a = il->bitmap.alpha();
        for (int y = e.rect.top(); y <= e.rect.bottom(); ++y)
            std::memset(a.scanline(y) + e.rect.x(), 255, size_t(e.rect.width()));
    }
    il->bitmap.updateAlphaFull();
}

// One step: the entry leaves `from`, the state it replaces goes onto `to`.
void History::step(Image& img, std::deque<Entry>& from, std::deque<Entry>& to) {
    if (from.empty()) return;
    Entry e = std::move(from.front());
    from.pop_front();
    // Must come before restore(), which overwrites the state being captured.
    to.push_front(capture(img, e));
    while (int(to.size()) > m_limit) to.pop_back();
    restore(img, e);
}

void History::undo(Image& img) { step(img, m_undo, m_redo); }

void History::redo(Image& img) { step(img, m_redo, m_undo); }

void History::undoAt(Image& img, int index) {
    // Index 0 undoes once and index 2 three times. The loop stops early when the stack runs out.
    for (int i = 0; i <= index && canUndo(); ++i) undo(img);
}

void History::redoAt(Image& img, int index) {
    for (int i = 0; i <= index && canRedo(); ++i) redo(img);
}

size_t History::ownedPixelBytes() const {
    size_t n = 0;
    auto bytesOf = [](const Bitmap& b) {
        return b.byteCount() + (b.alphaPlane() ? b.alphaPlane()->byteCount() : 0);
    };
    // Only rectangle entries hold their own pixels; whole-stack snapshots are not counted.
    for (const auto* d : {&m_undo, &m_redo})
        for (const Entry& e : *d) n += bytesOf(e.pixels);
    return n;
}

} // namespace kv::imaging
