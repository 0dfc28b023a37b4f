#pragma once
#include "imaging/layers/layerstack.h"
#include "widgets/imageview/lookplanes.h"
#include "widgets/imageview/reducedlayers.h"

#include <QImage>
#include <QRegion>
#include <functional>
#include <vector>

namespace kv::widgets {

// The flattened layers of a view, kept between paints, and its pyramid of halved copies for
// drawing zoomed out. Only areas marked dirty are composited again.
class CompositeCache {
public:
    // Renders `area` of the canvas into dst (premultiplied ARGB32, area-sized on entry).
    using CompositeFn = StackCompositeFn;

    CompositeCache();
    void setCompositeFunction(CompositeFn fn);

    void invalidateAll() {
        m_full = true;
        m_dirty = {};
        m_preview = QImage();
        m_lookPlanes.clear();
    }
    void invalidate(const QRect& canvasArea);
    bool isDirty() const { return m_full || !m_dirty.isEmpty(); }

    // Brings the composite up to date. A full composite of a large canvas runs in bands and
    // reports progress (0-100) after each; returns true when pixels changed.
    bool refresh(const imaging::LayerStack& stack, const std::function<void(int)>& progress = {});

    // A whole composite is due (nothing composited yet, or everything changed).
    bool fullPending() const { return m_full; }
    // For a first paint that shows the canvas reduced: the layers reduced 2^level times and
    // composited, far less work than the full composite, which stays due. Only when a full
    // composite is pending and every visible layer is a 1:1 image layer without effects or
    // mask (anything else would not reduce exactly); false otherwise. Kept until the layers
    // change or the full composite is made.
    bool refreshPreview(const imaging::LayerStack& stack, int level);
    // The reduced composite and its level while a full composite is still due; null otherwise.
    const QImage* preview(int* level) const {
        if (!m_full || m_preview.isNull()) return nullptr;
        if (level) *level = m_previewLevel;
        return &m_preview;
    }

    // `area` composited from the layers reduced 2^level times (copies kept per layer), for a
    // change of looks drawn at the scale shown; the composite itself is left as it is. With
    // `changing`, the layer whose looks change, the layers under and over it are kept combined
    // (LookPlanes) for the next change of the same layer.
    bool compositeReduced(const imaging::LayerStack& stack, int level, const QRect& area, QImage& out,
                          QRect* reducedArea, int changing = -1);
    // The pixels of the layers over `area` changed: their reduced copies are stale.
    void dropReduced(const imaging::LayerStack& stack, const QRect& area) {
        m_reduced.dropArea(stack, area);
        m_lookPlanes.clear();
    }
    const ReducedLayers& reducedLayers() const { return m_reduced; }
    const LookPlanes& lookPlanes() const { return m_lookPlanes; }

    const QImage& composite() const { return m_levels.front(); }
    // The composite halved k times (k = 0 is the composite itself), built on demand.
    const QImage& level(int k);
    int maxLevel() const;
    // Increases whenever the composite's pixels change.
    quint64 generation() const { return m_generation; }
    // Canvas areas the last refresh changed; empty after a full composite.
    const QRegion& lastChanged() const { return m_lastChanged; }
    // Whether every pixel of the composite is opaque (no chessboard needed).
    bool opaque() const { return m_opaque; }

    void clear();

private:
    // `counted`: the area held counted pixels before (not so during a full composite).
    void compositeArea(const imaging::LayerStack& stack, const QRect& area, bool counted);
    void markLevelsDirty(const QRect& canvasArea);

    CompositeFn m_fn;
    std::vector<QImage> m_levels{QImage()};
    std::vector<QRegion> m_levelDirty{QRegion()}; // canvas coordinates, per level
    bool m_full = true;
    QRegion m_dirty;
    ReducedLayers m_reduced;
    LookPlanes m_lookPlanes;
    QImage m_preview;
    int m_previewLevel = 0;
    QRegion m_lastChanged;
    quint64 m_generation = 0;
    bool m_opaque = false;
    long long m_transparentPixels = 0;
};

} // namespace kv::widgets
