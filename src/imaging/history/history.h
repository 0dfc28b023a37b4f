#pragma once
#include "imaging/layers/layerstack.h"
#include "imaging/selection/selection.h"

#include <QRect>
#include <QString>
#include <deque>
#include <memory>

namespace kv::imaging {

class Image;

// Undo and redo of one version. An entry is either a snapshot of the whole layer stack (cheap:
// layers share their pixels copy-on-write, so it costs only the layers that later change) or,
// for a local edit, the changed rectangle of one layer.
class History {
public:
    static constexpr int kDefaultLimit = 20;

    int limit() const { return m_limit; }
    void setLimit(int n);

    // Records the state of `img` before a change. Clears the redo entries.
    void saveUndo(const Image& img, const QString& caption);
    // Records only `rect` of layer `layerIndex` (its pixels and alpha) before a local edit.
    void saveUndoRect(const Image& img, int layerIndex, const QRect& rect, const QString& caption);
    // The same after the fact: `before` is the whole layer bitmap as it was before the change
    // (shared, so keeping it costs nothing); only `rect` of it is kept.
    void saveUndoRectFrom(const Bitmap& before, int layerIndex, const QRect& rect, const QString& caption);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    int undoCount() const { return int(m_undo.size()); }
    int redoCount() const { return int(m_redo.size()); }
    // Index 0 is the most recent undo entry / the next redo entry.
    QString undoCaption(int index) const;
    QString redoCaption(int index) const;

    void undo(Image& img);
    void redo(Image& img);
    // Steps back up to and including undo entry `index` (0 = one step).
    void undoAt(Image& img, int index);
    void redoAt(Image& img, int index);

    void clearUndo() { m_undo.clear(); }
    void clearRedo() { m_redo.clear(); }
    void clear() { m_undo.clear(); m_redo.clear(); }

    // Pixel bytes held by the entries that no live layer shares (for measurements).
    size_t ownedPixelBytes() const;

private:
    struct Entry {
        QString caption;
        std::shared_ptr<const LayerStack> stack; // whole-stack entry, with the selection
        Selection selection;
        int layerIndex = -1;                      // rectangle entry
        QRect rect;
        Bitmap pixels;
    };
    Entry capture(const Image& img, const Entry& like) const;
    static void restore(Image& img, const Entry& e);
    void push(std::deque<Entry>& d, Entry e);
    void step(Image& img, std::deque<Entry>& from, std::deque<Entry>& to);

    std::deque<Entry> m_undo; // front = most recent
    std::deque<Entry> m_redo; // front = next
    int m_limit = kDefaultLimit;
};

} // namespace kv::imaging
