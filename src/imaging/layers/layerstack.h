#pragma once
#include "imaging/layers/layer.h"

#include <memory>
#include <vector>

namespace kv::imaging {

// Special layer indexes accepted by the bulk operations.
constexpr int kCurrentLayer = -1;
constexpr int kSelectedLayers = -2;
constexpr int kAllLayers = -3;

enum class Arrange { BringToFront, BringForward, SendBackward, SendToBack };

// The layers of one version, bottom (index 0, the background) to top. Copying a stack clones
// the layer properties and shares every bitmap, so it costs no pixel memory.
class LayerStack {
public:
    LayerStack() = default;
    LayerStack(const LayerStack& o);
    LayerStack& operator=(const LayerStack& o);
    LayerStack(LayerStack&&) noexcept = default;
    LayerStack& operator=(LayerStack&&) noexcept = default;

    int count() const { return int(m_layers.size()); }
    bool isEmpty() const { return m_layers.empty(); }
    Layer& layer(int i) { return *m_layers.at(size_t(i)); }
    const Layer& layer(int i) const { return *m_layers.at(size_t(i)); }
    template <class T> T* layerAs(int i) { return dynamic_cast<T*>(m_layers.at(size_t(i)).get()); }
    template <class T> const T* layerAs(int i) const { return dynamic_cast<const T*>(m_layers.at(size_t(i)).get()); }
    ImageLayer* background() { return isEmpty() ? nullptr : layerAs<ImageLayer>(0); }
    const ImageLayer* background() const { return isEmpty() ? nullptr : layerAs<ImageLayer>(0); }

    int currentIndex() const { return m_current; }
    void setCurrentIndex(int i);
    Layer* current() { return m_current >= 0 && m_current < count() ? m_layers[size_t(m_current)].get() : nullptr; }
    const Layer* current() const { return const_cast<LayerStack*>(this)->current(); }

    // Adds on top and makes the new layer current. Returns its index.
    int add(std::unique_ptr<Layer> layer);
    int addImageLayer(int width, int height, PixelFormat format = PixelFormat::ie24RGB);
    void insert(int index, std::unique_ptr<Layer> layer);
    std::unique_ptr<Layer> take(int index);
    void remove(int index);
    // Removes the selected layers (never the last remaining one).
    void removeSelected();
    void clear();
    void move(int from, int to);
    // Never moves a layer below index 1: the background stays where it is.
    void arrange(int index, Arrange how);

    // Multi-selection.
    int selectedCount(bool includeBackground = true) const;
    std::vector<bool> selectedFlags() const;
    void setSelectedFlags(const std::vector<bool>& flags);
    void selectAll();
    void deselectAll();
    void selectOnly(int index);
    std::vector<int> selectedIndexes() const;
    // Resolves kCurrentLayer / kSelectedLayers / kAllLayers or a plain index.
    std::vector<int> resolve(int index) const;

    // Grouping: the largest group index plus one, never below 1000.
    int newGroupIndex() const;
    void groupSelected();
    void ungroupSelected();

    // Masks: a hidden IsMask layer masks the layer directly below.
    bool hasMask(int index) const;
    bool isMaskPair(int index) const; // index is masked and shares its mask's group

    // Bounding rectangle of all layers (or of the given ones) on the canvas.
    QRectF boundingRect() const;
    QRectF boundingRect(const std::vector<int>& indexes) const;
    QSize canvasSize() const;

    // Bakes displayed size (resampling the bitmap) and rotation/flip into pixels.
    void fixSizes(int index, TResampleFilter filter = rfFastLinear);
    void fixRotations(int index);
    // Grows or shrinks the background so the canvas holds exactly the given layers; every
    // layer moves by the same offset.
    void cropBackground(int index);
    // Replaces a vector layer by an image layer of its look. qualityFactor supersamples the
    // drawing; crop trims fully transparent borders.
    void convertToImageLayer(int index, double qualityFactor = 2.0, bool crop = true);
    // Flattens every layer into one image layer the size of the canvas (alpha compositing).
    void mergeAll();
    // Merges the given layers (at least two) into the lowest of them.
    void merge(const std::vector<int>& indexes);

private:
    std::vector<std::unique_ptr<Layer>> m_layers;
    int m_current = -1;
};

} // namespace kv::imaging
