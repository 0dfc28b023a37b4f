#pragma once
#include <QFlags>

namespace kv::widgets {

// What the mouse does on a view, as two sets: the general interactions (scrolling, zooming,
// painting, selecting, ...) and the layer interactions (moving, resizing, creating layers).
// A tool states the sets it wants; the canvas tool it gives the view acts on them.
enum MouseInteractItem : unsigned {
    miScroll = 1u << 0,
    miZoom = 1u << 1,
    miSelectZoom = 1u << 2,
    miSelect = 1u << 3,
    miSelectPolygon = 1u << 4,
    miSelectCircle = 1u << 5,
    miSelectMagicWand = 1u << 6,
    miSelectLasso = 1u << 7,
    miBrushTool = 1u << 8,
    miRetouchTool = 1u << 9,
    miCloneTool = 1u << 10,
    miAreaFill = 1u << 11,
    miAlphaFill = 1u << 12,
    miColorPicker = 1u << 13,
    miCropTool = 1u << 14,
    miTransformTool = 1u << 15,
    miMeasureAngleAndRotate = 1u << 16,
    miMeasureLength = 1u << 17,
    miMeasureArea = 1u << 18,
    miMeasureAngle = 1u << 19,
};
Q_DECLARE_FLAGS(MouseInteractItems, MouseInteractItem)

enum MouseInteractLayerItem : unsigned {
    mlMoveLayers = 1u << 0,
    mlResizeLayers = 1u << 1,
    mlRotateLayers = 1u << 2,
    mlCreateTextLayers = 1u << 3,
    mlCreateShapeLayers = 1u << 4,
    mlClickCreateLineLayers = 1u << 5,
    mlEditLayerPoints = 1u << 6,
    mlClickCreatePolylineLayers = 1u << 7,
    mlDrawCreatePolylineLayers = 1u << 8,
};
Q_DECLARE_FLAGS(MouseInteractLayerItems, MouseInteractLayerItem)

} // namespace kv::widgets

Q_DECLARE_OPERATORS_FOR_FLAGS(kv::widgets::MouseInteractItems)
Q_DECLARE_OPERATORS_FOR_FLAGS(kv::widgets::MouseInteractLayerItems)
