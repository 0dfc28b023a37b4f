#pragma once
#include "imaging/layers/layerstack.h"

#include <QHash>
#include <QImage>
#include <QRect>
#include <QUuid>
#include <functional>
#include <vector>

namespace kv::widgets {

// Renders `area` of the stack into dst (premultiplied ARGB32, area-sized on entry).
using StackCompositeFn = std::function<void(QImage& dst, const imaging::LayerStack& stack, const QRect& area)>;

// Copies of the layers reduced 2^level times (box average), kept per layer so that drawing a
// large canvas shown reduced, again and again while a layer's opacity or blend operation
// changes, composites a few reduced pixels instead of the full-size ones and resamples each
// layer once. A copy is dropped when its layer's pixels change: a new buffer (a write detaches
// the one the undo entry shares) is noticed here, a write in place is reported (dropArea).
class ReducedLayers {
public:
    // Whether every drawn layer reduces exactly: an image shown 1:1 at a whole-pixel position,
    // without effects; masks (and layers under one) are left to the full composite.
    static bool reducible(const imaging::LayerStack& stack);

    // The stack reduced 2^level times (its layers' pixels replaced by the reduced copies and
    // their boxes scaled); false when it does not reduce.
    bool reduce(const imaging::LayerStack& stack, int level, imaging::LayerStack& out);
    // Composites `canvasArea` from the reduced layers: `out` holds the reduced pixels of
    // `*reducedArea` (canvasArea / 2^level rounded outwards, within the reduced canvas).
    bool composite(const imaging::LayerStack& stack, int level, const QRect& canvasArea, const StackCompositeFn& fn,
                   QImage& out, QRect* reducedArea);

    // The pixels of the layers whose box meets `canvasArea` changed in place.
    void dropArea(const imaging::LayerStack& stack, const QRect& canvasArea);
    void clear() { m_copies.clear(); }
    // Layers resampled so far (each copy made counts once).
    int reductions() const { return m_reductions; }

    // Copies made ahead, on another thread, of pixels about to be shown (the photo named at
    // start, reduced while the window is built): the first reduction of those very pixels
    // (the same buffer, without alpha) at that level takes the copy instead of making it. Each
    // seed holds the pixels it was made from, so drop the seeds once they had their chance.
    static void seed(const imaging::Bitmap& full, int level, imaging::Bitmap reduced);
    // Makes the copies for `levels` (on the calling thread) and seeds them. They are announced
    // first: a reduction wanting one meanwhile waits for it rather than making it twice.
    static void seedLevels(const imaging::Bitmap& full, const std::vector<int>& levels);
    static void clearSeeds();

private:
    struct Copy {
        const void* bits = nullptr;  // the layer's buffers the copy was made from
        const void* alpha = nullptr;
        QSize size;
        int level = 0;
        imaging::Bitmap reduced;
    };
    const imaging::Bitmap& reducedOf(const imaging::Layer& layer, const imaging::Bitmap& b, int level);

    QHash<QUuid, Copy> m_copies;
    int m_reductions = 0;
};

// What each layer looked like when the view last heard of a change: tells a change of opacity,
// blend operation or visibility alone (pixels and boxes as they were) from any other change.
class LayerLooks {
public:
    // Takes the stack's state; true when, since the last call, only looks changed.
    bool update(const imaging::LayerStack& stack);
    // The one layer whose looks that change touched; -1 when it touched several or was another
    // kind of change.
    int changedLayer() const { return m_changed; }

private:
    struct Look {
        QUuid id;
        const void* bits = nullptr;
        const void* alpha = nullptr;
        QRectF box;
        double rotate = 0;
        int flip = 0;
        int kind = 0;
        double opacity = 1;
        int operation = 0;
        bool visible = true;
    };
    std::vector<Look> m_looks;
    int m_changed = -1;
};

} // namespace kv::widgets
