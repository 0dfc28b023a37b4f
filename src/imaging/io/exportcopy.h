#pragma once
#include "imaging/image.h"

#include <QSize>
#include <QString>

namespace kv::imaging {

// True for the export formats that keep layers (".psd", ".svg", ".dxf"); others get one
// merged layer.
bool exportKeepsLayers(const QString& extension);

// The picture an export writes for one version, leaving the version untouched: path layers
// hidden, a mask on the background kept working (a transparent layer goes under it), layers
// merged unless the format keeps them (kept layers are cut to the canvas: what lies outside
// it is dropped, the rest stays where it was), and, when `targetSize` is valid and differs from the
// canvas, resampled to it with the high-quality bicubic filter. History and selection are not
// copied.
Image prepareExportCopy(const Image& version, const QString& extension, QSize targetSize = {});

} // namespace kv::imaging
