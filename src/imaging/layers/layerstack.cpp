/*
 * Keeps an ordered list of owned layers, background at index 0, with a current index that every
 * add, remove or reorder adjusts so it stays on the same layer or a valid neighbour. Selection
 * flags and group indexes live on the layers themselves. resolve turns the special index constants
 * into index lists, which boundingRect and cropBackground loop over. Copying clones each layer,
 * and assignment builds the copy before moving it in.
 */
#include "imaging/layers/layerstack.h"

#include <algorithm>
#include <cmath>

namespace kv::imaging {

LayerStack::LayerStack(const LayerStack& o) : m_current(o.m_current) {
    m_layers.reserve(o.m_layers.size());
    for (const auto& l : o.m_layers) m_layers.push_back(l->clone());
}

LayerStack& LayerStack::operator=(const LayerStack& o) {
    if (this != &o) {
        // Building the full copy first means a throwing clone leaves this stack unchanged.
        LayerStack tmp(o);
        *this = std::move(tmp);
    }
    return *this;
}

void LayerStack::setCurrentIndex(int i) {
    // Out-of-range values go to the nearest layer, so 7 on a 3-layer stack gives 2. An empty stack
    // always gets -1.
    m_current = isEmpty() ? -1 : std::clamp(i, 0, count() - 1);
}

int LayerStack::add(std::unique_ptr<Layer> layer) {
    m_layers.push_back(std::move(layer));
    m_current = count() - 1;
    return m_current;
}

int LayerStack::addImageLayer(int width, int height, PixelFormat format) {
    return add(std::make_unique<ImageLayer>(width, height, format));
}

void LayerStack::insert(int index, std::unique_ptr<Layer> layer) {
    // An index past the top appends. A negative index inserts at 0, making the new layer the
    // background.
    index = std::clamp(index, 0, count());
    m_layers.insert(m_layers.begin() + index, std::move(layer));
    m_current = index;
}

std::unique_ptr<Layer> LayerStack::take(int index) {
    if (index < 0 || index >= count()) return nullptr;
    auto l = std::move(m_layers[size_t(index)]);
    m_layers.erase(m_layers.begin() + index);
    // If the top layer went, current drops to the new top, or to -1 when the stack is now empty.
    // If current was above the removed layer it shifts down one. If it was the removed layer, it
    // now names the layer that was above it. For example, with 3 layers and current 2, take(2)
    // gives current 1.
    if (m_current >= count()) m_current = count() - 1;
    else if (m_current > index) --m_current;
    return l;
}

void LayerStack::remove(int index) { take(index); }

void LayerStack::removeSelected() {
    // Walking from the top down keeps the indexes still to be visited valid. The loop stops once
    // one layer remains, so on a fully selected stack the bottom layer survives.
    for (int i = count() - 1; i >= 0 && count() > 1; --i)
        if (m_layers[size_t(i)]->selected) remove(i);
}

void LayerStack::clear() {
    m_layers.clear();
    m_current = -1;
}

void LayerStack::move(int from, int to) {
    if (from < 0 || from >= count()) return;
    to = std::clamp(to, 0, count() - 1);
    if (from == to) return;
    auto l = std::move(m_layers[size_t(from)]);
    m_layers.erase(m_layers.begin() + from);
    m_layers.insert(m_layers.begin() + to, std::move(l));
    // For example, with current 2, move(0, 3) takes the layer below current to above it, so
    // current becomes 1.
    if (m_current == from) m_current = to;
    else if (from < m_current && to >= m_current) --m_current;
    else if (from > m_current && to <= m_current) ++m_current;
}

void LayerStack::arrange(int index, Arrange how) {
    // Index 0, the background, is never arranged, and an out-of-range index does nothing.
    if (index < 1 || index >= count()) return;
    int to = index;
    switch (how) {
    case Arrange::BringToFront: to = count() - 1; break;
    case Arrange::BringForward: to = std::min(index + 1, count() - 1); break;
    case Arrange::SendBackward: to = std::max(index - 1, 1); break;
    case Arrange::SendToBack: to = 1; break;
    }
    move(index, to);
}

int LayerStack::selectedCount(bool includeBackground) const {
    int n = 0;
    for (int i = includeBackground ? 0 : 1; i < count(); ++i) n += m_layers[size_t(i)]->selected;
    return n;
}

std::vector<bool> LayerStack::selectedFlags() const {
    std::vector<bool> f;
    f.reserve(m_layers.size());
    for (const auto& l : m_layers) f.push_back(l->selected);
    return f;
}

void LayerStack::setSelectedFlags(const std::vector<bool>& flags) {
    for (size_t i = 0; i < m_layers.size(); ++i) m_layers[i]->selected = i < flags.size() && flags[i];
}

void LayerStack::selectAll() {
    for (auto& l : m_layers) l->selected = true;
}

void LayerStack::deselectAll() {
    for (auto& l : m_layers) l->selected = false;
}

void LayerStack::selectOnly(int index) {
    deselectAll();
    if (index >= 0 && index < count()) {
        m_layers[size_t(index)]->selected = true;
        m_current = index;
    }
}

std::vector<int> LayerStack::selectedIndexes() const {
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (m_layers[size_t(i)]->selected) out.push_back(i);
    return out;
}

std::vector<int> LayerStack::resolve(int index) const {
    std::vector<int> out;
    if (index == kAllLayers) {
        for (int i = 0; i < count(); ++i) out.push_back(i);
    } else if (index == kSelectedLayers) {
        out = selectedIndexes();
    } else if (index == kCurrentLayer) {
        if (m_current >= 0 && m_current < count()) out.push_back(m_current);
    } else if (index >= 0 && index < count()) {
        out.push_back(index);
    }
    return out;
}

int LayerStack::newGroupIndex() const {
    // Group indexes 0, 3 and 1005 give 1006. With none at 1000 or above the result is 1000.
    int g = 1000;
    for (const auto& l : m_layers)
        if (l->groupIndex >= g) g = l->groupIndex + 1;
    return g;
}

void LayerStack::groupSelected() {
    const int g = newGroupIndex();
    for (auto& l : m_layers)
        if (l->selected) l->groupIndex = g;
}

void LayerStack::ungroupSelected() {
    for (auto& l : m_layers)
        if (l->selected) l->groupIndex = 0;
}

bool LayerStack::hasMask(int index) const {
    // The mask is the layer right above index, so the top layer never has one.
    return index >= 0 && index + 1 < count() && m_layers[size_t(index + 1)]->isMask;
}

bool LayerStack::isMaskPair(int index) const {
    return hasMask(index) && m_layers[size_t(index)]->groupIndex != 0 &&
           m_layers[size_t(index)]->groupIndex == m_layers[size_t(index + 1)]->groupIndex;
}

QRectF LayerStack::boundingRect() const {
    std::vector<int> all(m_layers.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = int(i);
    return boundingRect(all);
}

QRectF LayerStack::boundingRect(const std::vector<int>& indexes) const {
    QRectF r;
    for (int i : indexes) {
        if (i < 0 || i >= count()) continue;
        const QRectF lr = m_layers[size_t(i)]->rect();
        // The first valid layer's rect starts the union. With no valid index the result stays a
        // null QRectF.
        r = r.isNull() ? lr : r.united(lr);
    }
    return r;
}

QSize LayerStack::canvasSize() const {
    const Layer* bg = isEmpty() ? nullptr : m_layers[0].get();
    if (!bg) return {};
    return {int(std::lround(bg->width)), int(std::lround(bg->height))};
}

void LayerStack::cropBackground(int index) {
    auto* bg = background();
    if (!bg || bg->bitmap.isNull()) return;
    const QRectF want = boundingRect(resolve(index));
    if (want.isEmpty()) return;
    // The wanted area is rounded outward to whole pixels: x 2.3 with right edge 10.2 gives x 2 and
    // width 9.
    const QRect r(int(std::floor(want.x())), int(std::floor(want.y())),
                  int(std::ceil(want.right()) - std::floor(want.x())),
                  int(std::ceil(want.bottom()) - std::floor(want.y())));
    // The background's own pixels are re-placed on the new canvas; new area is transparent.
    Bitmap nb(r.width(), r.height(), bg->bitmap.format());
    nb.setPalette(bg->bitmap.palette());
    // Alpha starts at zero everywhere, so only the redrawn old pixels are visible.
    nb.alpha().fill(qRgb(0, 0, 0));
    Bitmap old = bg->bitmap;
    // A bitmap whose pixel size differs from its displayed size is resampled first, so it is drawn
    // at display scale.
    if (QSizeF(old.width(), old.height()) != QSizeF(bg->width, bg->height)) {
        fixSizes(0);
        old = bg->bitmap;
    }
    nb.draw(old, int(std::lround(bg->posX)) - r.x(), int(std::lround(bg->posY)) - r.y());
    nb.updateAlphaFull();
    // Shifting every layer by the crop origin keeps the content in place on the new canvas. The
    // background is then reset to 0,0.
    for (auto& l : m_layers) {
        l->posX -= r.x();
        l->posY -= r.y();
    }
    bg->setBitmap(std::move(nb));
    bg->posX = 0;
    bg->posY = 0;
}

} // namespace kv::imaging
