#pragma once
#include "widgets/imageview/reducedlayers.h"

#include <QImage>
#include <QRect>
#include <QUuid>
#include <vector>

namespace kv::widgets {

// While one layer's opacity or blend operation keeps changing, the rest of the stack does not:
// the composite of the layers under it and of those over it are kept, so each change costs the
// blends of that layer and of the few over it that cannot be combined ahead.
//
// Layers over the changing one blended normally, from the topmost down to the first other
// operation, are combined into one premultiplied plane drawn source-over at the end (normal
// blending is associative up to rounding: pixels stay within a level or two of the composite
// made layer by layer). Those between the changing layer and that plane are blended one by one
// onto it, exactly as the compositor does: the other operations depend on the backdrop.
class LookPlanes {
public:
    // Renders `area` of `stack` into dst (area-sized, premultiplied ARGB32), as fn would, from
    // planes made for layer `changed`. `stamp` changes whenever the pixels of a layer may have
    // changed; the planes are made again then, and when any layer but `changed` differs.
    void composite(QImage& dst, const imaging::LayerStack& stack, const QRect& area, int changed,
                   const StackCompositeFn& fn, quint64 stamp);
    void clear();
    // Times the planes were made (a slider drag over one layer makes them once).
    int builds() const { return m_builds; }

private:
    struct LayerKey {
        QUuid id;
        const void* bits = nullptr;
        const void* alpha = nullptr;
        double x = 0, y = 0, w = 0, h = 0, opacity = 1;
        int transparency = 255, operation = 0;
        bool visible = true, cropped = false;
        bool operator==(const LayerKey&) const = default;
    };
    static std::vector<LayerKey> keyOf(const imaging::LayerStack& stack, int changed);
    bool build(const imaging::LayerStack& stack, const QRect& area, int changed, const StackCompositeFn& fn);

    std::vector<LayerKey> m_key;
    int m_changed = -1;
    quint64 m_stamp = 0;
    QRect m_area;       // reduced canvas area the planes cover
    QImage m_below;     // the layers under the changing one, over m_area
    int m_lastBlended = -1; // layers up to this one are blended one by one
    QImage m_above;     // the layers over that, combined, over m_aboveBox
    QRect m_aboveBox;
    int m_builds = 0;
};

} // namespace kv::widgets
