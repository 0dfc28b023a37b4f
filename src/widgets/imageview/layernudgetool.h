#pragma once
#include "widgets/imageview/canvastool.h"

namespace kv::widgets {

// Moves every selected, unlocked layer except the background by (dx, dy) canvas pixels in the
// view's version, reporting the change through the version and the view's layer
// notifications; returns how many moved.
int nudgeSelectedLayers(ImageView& view, int dx, int dy);

// The arrow keys move the selected layers by one pixel. When nothing moves, the keys are left
// to the view (which then scrolls).
class LayerNudgeTool : public CanvasTool {
public:
    bool keyPress(ImageView& v, QKeyEvent& e) override;
};

} // namespace kv::widgets
