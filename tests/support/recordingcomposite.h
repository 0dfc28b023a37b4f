#pragma once
// A view's composite function that does the usual work and notes each area it was asked for,
// so a test can tell what a paint or a change composited.
#include "imaging/render/compositor.h"
#include "widgets/imageview/compositecache.h"

#include <QRect>
#include <vector>

namespace kv::test {

inline kv::widgets::CompositeCache::CompositeFn recordingComposite(std::vector<QRect>& areas) {
    return [&areas](QImage& dst, const kv::imaging::LayerStack& stack, const QRect& area) {
        areas.push_back(area);
        kv::imaging::CompositeOptions opt;
        opt.area = area;
        kv::imaging::compositeInto(dst, stack, opt);
    };
}

} // namespace kv::test
