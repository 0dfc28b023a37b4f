#include "editor/tools/handtool.h"

namespace kv::editor {

HandTool::HandTool(EditorContext& context)
    : Tool(context, {"btnHandTool", "TabCardHandTool", "Hand", ""}), m_scroll(Qt::LeftButton) {
    m_scroll.setIdleCursor(QCursor(Qt::OpenHandCursor));
    setOwnCanvasTool(&m_scroll);
}

void HandTool::activate(VersionView* view) { removeSelection(view); }

} // namespace kv::editor
