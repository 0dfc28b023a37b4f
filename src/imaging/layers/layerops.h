#pragma once
#include "imaging/image.h"

#include <memory>
#include <vector>

namespace kv::imaging {

// The layer commands of the editor, done on an Image without any window. Each returns whether
// it changed anything, so a caller can refuse before recording an undo entry.

// A fully transparent image layer at (0, 0) with the size and pixel format of the background.
std::unique_ptr<ImageLayer> transparentLayerLike(const LayerStack& stack);

// Adds a transparent layer the size of the background on top and makes it current. -1 on an
// empty stack.
int addEmptyLayer(LayerStack& stack);

// Converts the bitmap of an image layer (index > 0) to the background's pixel format.
bool correctPixelFormat(LayerStack& stack, int index);

// Clears the pixel selection and the layer selection, then selects only the top layer.
void selectNewLayer(Image& img);

// Copies the current layer inside the pixel selection into a new image layer on top (placed
// where the pixels were); `cut` also makes those pixels of the source transparent. Returns the
// new layer's index, -1 without a selection, a current layer or any pixel under the selection.
int createLayerFromSelection(Image& img, bool cut);

// Copies of every selected layer above the background go on top, in order, with new ids; they
// become the selection. Returns their indexes (none when only the background was selected).
std::vector<int> duplicateSelectedLayers(LayerStack& stack);

// Adds a copy of `layer` on top of `target` (new id, unlocked if it was a background) and makes
// it current and the only selected layer.
int addLayerCopy(LayerStack& target, const Layer& layer);

// The background becomes an ordinary layer: a transparent layer in its format is inserted below
// it, the old background is unlocked and shows its box. Nothing happens on an empty stack.
bool convertBackgroundToLayer(LayerStack& stack);

// Flattens the whole stack into one background (alpha compositing). Path layers are hidden
// first so they never enter the pixels; a mask directly above the background gets a
// transparent layer below the masked background, so the mask still applies. Deselects every
// layer and makes the result current. Nothing happens with a single layer.
bool mergeAllLayers(LayerStack& stack);

// Merges the selected layers (at least two) into the lowest of them; it becomes current and
// the only selected layer.
bool mergeSelectedLayers(LayerStack& stack);

// Locks or unlocks every selected layer above the background; the background never changes.
bool setLockOfSelected(LayerStack& stack, bool locked);

// Opacity (0..1) or blend operation of every selected layer; the current one when none is
// selected. Returns the canvas area that looks different afterwards (empty when none).
QRect setOpacityOfSelected(LayerStack& stack, double opacity);
QRect setOperationOfSelected(LayerStack& stack, TIERenderOperation op);

// The canvas area a layer covers as shown (box, rotation, soft shadow and glow).
QRect layerShownArea(const Layer& layer);

// Groups the selected layers under a new group index (at least two selected).
bool groupSelectedLayers(LayerStack& stack);
// Clears the group index of the selected layers that have one.
bool ungroupSelectedLayers(LayerStack& stack);

// Moves the current layer (above the background) as `how` says; false when it cannot move.
bool arrangeCurrentLayer(LayerStack& stack, Arrange how);

} // namespace kv::imaging
