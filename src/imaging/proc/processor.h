#pragma once
#include "imaging/bitmap/bitmap.h"

#include <QRect>
#include <QString>
#include <functional>

namespace kv::imaging {

class Image;

// Runs pixel operations on the current layer of an Image, confined to the selection when one
// exists, and records their undo entry while automatic undo is on. Commands that cover several
// layers with one entry call SaveUndo themselves and switch automatic undo off meanwhile.
class Processor {
public:
    explicit Processor(Image& img) : m_img(img) {}

    bool autoUndo() const { return m_autoUndo; }
    void setAutoUndo(bool on) { m_autoUndo = on; }

    // Records the whole state of the image with a caption.
    void SaveUndo(const QString& caption);

    // `op` receives the pixels to change: the whole layer bitmap, or, with a selection, a copy of
    // the selected rectangle (in layer coordinates `area`). Selected pixels take the result in
    // proportion to the selection's value; the rest keep theirs. Returns false when there is no
    // current image layer or the selection misses the layer.
    using Operation = std::function<void(Bitmap& pixels, const QRect& area)>;
    bool apply(const QString& caption, const Operation& op);

    // A local edit of `rect` (layer coordinates) of the current layer: only that rectangle is
    // kept for undo.
    bool applyLocal(const QString& caption, const QRect& rect, const Operation& op);

private:
    bool run(const QString& caption, const QRect* local, const Operation& op);
    Image& m_img;
    bool m_autoUndo = true;
};

} // namespace kv::imaging
