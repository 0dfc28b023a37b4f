#pragma once
#include "imaging/layers/layerstack.h"

namespace kv::imaging {

// True when a layer in scope (all layers, or only the selected ones) is not an image layer.
bool hasNonImageLayers(const LayerStack& stack, bool onlySelected);

// Turns every non-image layer in scope into an image layer of its look and bakes flips into
// pixels, so pixel operations can run on every layer. Without onlySelected the displayed sizes
// and rotations of all layers are baked first. The selection flags are kept.
void rasterizeNonImageLayers(LayerStack& stack, bool onlySelected);

} // namespace kv::imaging
