#pragma once
#include "editor/tools/tool.h"
#include "widgets/imageview/zoomtool.h"

class QComboBox;

namespace kv::editor {

// Zooming with the mouse: "Zoom In/Out" clicks or "Select Zoom Area" rectangles, and the
// card's "100% Zoom", "Fit the Area" and "Full Screen".
class ZoomTool : public Tool {
public:
    explicit ZoomTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void applyCard(VersionView* view) override;

    void cmbZoomChange();
    void btnZoom100Click();
    void btnZoomFitClick();

    QComboBox* cmbZoom = nullptr;
    widgets::ZoomTool& zoom() { return m_zoom; }

private:
    widgets::ZoomTool m_zoom;
};

} // namespace kv::editor
