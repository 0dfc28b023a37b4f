#pragma once
#include "imaging/history/history.h"
#include "imaging/io/ioparams.h"
#include "imaging/layers/layerstack.h"
#include "imaging/selection/selection.h"

#include <QString>

namespace kv::imaging {

// How the mouse keeps a layer's aspect ratio; stored by ordinal in project parameters.
enum TIELayerAspectRatio : uint8_t {
    iearDisabled, iearALTKey, iearAlways, iearAlwaysOnCornerGrip, iearLayerDefaultOnCornerGrip
};

// Layer interaction options a version keeps (and a project file stores).
struct LayerOptions {
    TIELayerAspectRatio aspectRatio = iearAlways;
    bool snapToGrid = false;  // snap-to-position of layers
    int gridCellSize = 16;    // snap distance in pixels
};

// The state of one version of a document: what a view shows and what a project file stores.
// No widgets here: everything a user can do to a document is done on an Image.
class Image {
public:
    Image() = default;
    // A new image of one background layer.
    Image(int width, int height, PixelFormat format = PixelFormat::ie24RGB);

    LayerStack layers;
    IOParams io;
    LayerOptions options;
    Selection selection;
    History history;
    QString versionName;
    bool modified = false;
};

} // namespace kv::imaging
