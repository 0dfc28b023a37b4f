#pragma once
#include "editor/tools/tool.h"

namespace kv::editor {

// The pointer: selects and arranges layers. For now the arrow keys move the selected layers;
// moving, resizing and rotating them with the mouse comes with the layer interactions.
class CursorTool : public Tool {
public:
    explicit CursorTool(EditorContext& context);
    void activate(VersionView* view) override;
};

} // namespace kv::editor
