/*
 * Detects and converts layers that are not image layers, either all of them or only the selected
 * ones, by calling the stack's baking and conversion methods. Each layer's flip is then moved into
 * its bitmap.
 */
#include "imaging/layers/rasterize.h"

namespace kv::imaging {

namespace {
bool inScope(const Layer& l, bool onlySelected) { return !onlySelected || l.selected; }
} // namespace

bool hasNonImageLayers(const LayerStack& stack, bool onlySelected)
{
    for (int i = 0; i < stack.count(); ++i) {
        const Layer& l = stack.layer(i);
        if (inScope(l, onlySelected) && !l.isImage()) return true;
    }
    return false;
}

void rasterizeNonImageLayers(LayerStack& stack, bool onlySelected)
{
    // Flags are read once before the loop. convertToImageLayer replaces a layer in place, so the
    // count and indexes stay valid, and the saved flags are written back at the end.
    const std::vector<bool> flags = stack.selectedFlags();
    if (!onlySelected) {
        stack.fixSizes(kAllLayers);
        stack.fixRotations(kAllLayers);
    }
    for (int i = 0; i < stack.count(); ++i) {
        if (!flags[size_t(i)] && onlySelected) continue;
        if (!stack.layer(i).isImage()) stack.convertToImageLayer(i, 2.0, true);
        auto* il = stack.layerAs<ImageLayer>(i);
        if (!il) continue;
        // The flip is a display property; pixel operations need it in the pixels.
        if (il->flip == fdHorizontal) {
            il->flip = fdNone;
            il->bitmap.flipHorizontal();
        } else if (il->flip == fdVertical) {
            il->flip = fdNone;
            il->bitmap.flipVertical();
        }
    }
    stack.setSelectedFlags(flags);
}

} // namespace kv::imaging
