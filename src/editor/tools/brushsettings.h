#pragma once
#include "imaging/paint/brush.h"

#include <QImage>
#include <QStringList>
#include <optional>

namespace kv::editor {

struct AppFolders;
struct ToolSettings;

// The built-in tip shapes, first in the shape list; their captions are not translated.
const QStringList& builtInBrushShapes();

// The brush the remembered brush options describe, as the painting engine takes it: kind, tip
// (a built-in shape or the grey mask of a file in the brush shapes folder), size, feathering,
// angle, opacity, operation and the kind's colours, texture and step. What the options do not
// set (eraser values) comes from `base`. Nothing when the custom shape or the remembered
// texture has no file: whoever paints then keeps the brush it had.
std::optional<imaging::BrushSettings> brushFromToolSettings(const ToolSettings& s, const AppFolders& folders,
                                                            const imaging::BrushSettings& base = {});

// One dab of the brush as the engine paints it (tip, feathering, opacity, fill, texture), centred
// in a box x box picture over a mid-grey chequer (light and dark colours both show); a tip
// larger than the box is shown scaled down.
QImage brushDabPreview(const imaging::BrushSettings& brush, int box = 100);

} // namespace kv::editor
