#pragma once
#include "imaging/image.h"

#include <QObject>
#include <QRect>
#include <functional>

namespace kv::imaging {

// One version ("variant") of a document: its Image plus the signals everything that shows it
// listens to. Changes go through edit() (or the notify calls for changes that keep no undo
// entry), so views, panels and captions follow without being called by hand.
class Version : public QObject {
    Q_OBJECT
public:
    explicit Version(Image image = {}, QObject* parent = nullptr);

    Image& image() { return m_image; }
    const Image& image() const { return m_image; }

    QString name() const { return m_image.versionName; }
    bool modified() const { return m_image.modified; }
    void setModified(bool on);

    // Records the undo entry `caption`, runs `change` on the image, marks the version modified
    // and reports the change. An exception from `change` keeps the entry (to undo what was done)
    // and passes on.
    void edit(const QString& caption, const std::function<void(Image&)>& change);
    // The same for a change confined to `rect` of one layer (only that rectangle is kept).
    void editRect(const QString& caption, int layerIndex, const QRect& rect,
                  const std::function<void(Image&)>& change);
    // The same for a change of where layers lie (moved, resized, rotated): the whole stack is
    // kept for undo, but only `canvasArea` is reported, so views recomposite just that.
    // A local change already made to image layer `layerIndex` (a brush stroke, a fill): one undo
    // entry of `rect` (layer pixels) taken from `before`, the layer's bitmap before the change.
    void recordLocalEdit(const QString& caption, int layerIndex, const QRect& rect, const Bitmap& before);
    void editPlacement(const QString& caption, const QRect& canvasArea,
                       const std::function<void(Image&)>& change);

    // Steps through the history (index as History::undoAt/redoAt); each step marks the version
    // modified and reports layers and history.
    void undo() { step([this] { m_image.history.undo(m_image); }); }
    void redo() { step([this] { m_image.history.redo(m_image); }); }
    void undoAt(int index) { step([this, index] { m_image.history.undoAt(m_image, index); }); }
    void redoAt(int index) { step([this, index] { m_image.history.redoAt(m_image, index); }); }
    void clearHistory();

    // Replaces the whole state (undo, redo, loading); reports layers, history and modified.
    void replaceImage(Image image);

    // For changes made without edit(): an empty region means the whole canvas.
    void notifyPixels(const QRect& canvasRegion = {}) { emit pixelsChanged(canvasRegion); }
    void notifyLayers() { emit layersChanged(); }
    void notifyHistory() { emit historyChanged(); }
    // The pixel selection changed outside an edit (drawn with the mouse, moved).
    void notifySelection() { emit selectionChanged(); }

signals:
    void pixelsChanged(const QRect& canvasRegion); // empty: all of it
    void layersChanged();                           // structure, order, positions, properties
    void historyChanged();
    void selectionChanged();
    void modifiedChanged(bool modified);
    void nameChanged(const QString& name);

private:
    void step(const std::function<void()>& move);
    void reportLocal(int layerIndex, const QRect& rect);
    friend class Document; // renames go through the document's rules
    void setName(const QString& name);
    Image m_image;
};

} // namespace kv::imaging
