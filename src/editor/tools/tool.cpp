#include "editor/tools/tool.h"

#include "editor/document/versionview.h"
#include "editor/services/editorcontext.h"

namespace kv::editor {

Tool::Tool(EditorContext& context, const Names& names)
    : m_context(context), m_names(names), m_chain{&m_nudge} {}

void Tool::setOwnCanvasTool(widgets::CanvasTool* own) { m_chain.setTools({own, &m_nudge}); }

ToolSettings& Tool::settings() const { return m_context.fields().tools; }

void Tool::removeSelection(VersionView* view) {
    if (!view || view->image().selection.isEmpty()) return;
    view->image().selection.clear();
    view->viewport()->update();
    m_context.UpdateButtonStatus(); // the selection commands follow
}

} // namespace kv::editor
