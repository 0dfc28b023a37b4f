#pragma once
#include "editor/tools/tool.h"
#include "widgets/imageview/scrolltool.h"

namespace kv::editor {

// Dragging with the left button scrolls the picture.
class HandTool : public Tool {
public:
    explicit HandTool(EditorContext& context);
    ToolActivation activation() const override;
    bool needsView() const override { return true; }
    void activate(VersionView* view) override;
    void buildCard(CardBuilder& card) override;

private:
    widgets::ScrollTool m_scroll;
};

} // namespace kv::editor
