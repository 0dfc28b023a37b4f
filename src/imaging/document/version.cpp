/*
 * Holds one Image and turns each kind of change into an undo entry plus the signals that views
 * listen to. edit, editRect and editPlacement save the entry before running the change, so the
 * entry holds the state the change starts from. recordLocalEdit takes the old pixels from a bitmap
 * the caller kept, because its change has already happened. reportLocal maps a layer rectangle to
 * a canvas region, step wraps history moves, and replaceImage swaps the whole state, signalling
 * name and modified only when they differ.
 */
#include "imaging/document/version.h"

namespace kv::imaging {

Version::Version(Image image, QObject* parent) : QObject(parent), m_image(std::move(image)) {}

void Version::setModified(bool on) {
    // Emits only on a real change, so setting the same value twice sends nothing.
    if (m_image.modified == on) return;
    m_image.modified = on;
    emit modifiedChanged(on);
}

void Version::setName(const QString& name) {
    if (m_image.versionName == name) return;
    m_image.versionName = name;
    emit nameChanged(name);
}

void Version::edit(const QString& caption, const std::function<void(Image&)>& change) {
    // Saved before the change runs, so undo restores the image as it was on entry.
    m_image.history.saveUndo(m_image, caption);
    try {
        change(m_image);
    } catch (...) {
        // The entry stays, so a change that stopped half way can be undone.
        setModified(true);
        emit layersChanged();
        emit historyChanged();
        throw;
    }
    setModified(true);
    emit layersChanged(); // pixels too: every view recomposites
    emit historyChanged();
}

void Version::editRect(const QString& caption, int layerIndex, const QRect& rect,
                       const std::function<void(Image&)>& change) {
    m_image.history.saveUndoRect(m_image, layerIndex, rect, caption);
    change(m_image);
    reportLocal(layerIndex, rect);
}

void Version::recordLocalEdit(const QString& caption, int layerIndex, const QRect& rect, const Bitmap& before) {
    m_image.history.saveUndoRectFrom(before, layerIndex, rect, caption);
    reportLocal(layerIndex, rect);
}

void Version::reportLocal(int layerIndex, const QRect& rect) {
    setModified(true);
    // The rectangle is in layer pixels; a layer shown at another size repaints its whole box.
    QRect region;
    // An index outside the stack leaves the region empty, which listeners take as the whole
    // canvas.
    if (layerIndex >= 0 && layerIndex < m_image.layers.count()) {
        const Layer& l = m_image.layers.layer(layerIndex);
        const auto* il = l.kind() == ielkImage ? static_cast<const ImageLayer*>(&l) : nullptr;
        // Example: a layer at posX 10.4, posY 20 whose bitmap matches its rounded size, unrotated
        // and unflipped, turns rect (5, 5, 10×10) into (15, 25, 10×10).
        if (il && il->bitmap.width() == qRound(l.width) && il->bitmap.height() == qRound(l.height) && l.rotate == 0 && l.flip == fdNone)
            region = rect.translated(qRound(l.posX), qRound(l.posY));
        else
            region = l.rect().toAlignedRect();
    }
    emit pixelsChanged(region);
    emit historyChanged();
}

void Version::editPlacement(const QString& caption, const QRect& canvasArea,
                            const std::function<void(Image&)>& change) {
    m_image.history.saveUndo(m_image, caption);
    change(m_image);
    setModified(true);
    // An empty area would mean "everything"; nothing changed on screen then.
    if (!canvasArea.isEmpty()) emit pixelsChanged(canvasArea);
    emit historyChanged();
}

void Version::step(const std::function<void()>& move) {
    move();
    // Marked modified after the move, because undoing back to the saved state still counts as a
    // change.
    setModified(true);
    emit layersChanged();
    emit historyChanged();
}

void Version::clearHistory() {
    m_image.history.clear();
    emit historyChanged();
}

void Version::replaceImage(Image image) {
    const QString oldName = m_image.versionName;
    const bool oldModified = m_image.modified;
    m_image = std::move(image);
    emit layersChanged();
    emit historyChanged();
    // Compared with the values read before the move, so a replacement with the same name and flag
    // sends only the layer and history signals.
    if (oldModified != m_image.modified) emit modifiedChanged(m_image.modified);
    if (oldName != m_image.versionName) emit nameChanged(m_image.versionName);
}

} // namespace kv::imaging
