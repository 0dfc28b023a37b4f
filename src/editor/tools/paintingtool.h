#pragma once
#include "editor/tools/tool.h"
#include "widgets/imageview/painttool.h"

namespace kv::editor {

// A tool that paints with the view's painting interaction: it owns that canvas tool and pushes
// its card's settings into it.
class PaintingTool : public Tool {
public:
    PaintingTool(EditorContext& context, const Names& names, widgets::PaintTool::Mode mode, const char* caption);
    widgets::PaintTool& paint() { return m_paint; }
    const widgets::PaintTool& paint() const { return m_paint; }

protected:
    // The layer a stroke is about to change: vector layers are rasterized first, when the user
    // agrees.
    bool readyToPaint(widgets::ImageView& view);
    widgets::PaintTool m_paint;

private:
    QString m_captionEnglish; // the history caption, translated for each stroke
};

} // namespace kv::editor
