#include "editor/tools/cursortool.h"

namespace kv::editor {

CursorTool::CursorTool(EditorContext& context)
    : Tool(context, {"btnCursorTool", "tabCardPosition", "Position", ""}) {}

void CursorTool::activate(VersionView* view) { removeSelection(view); }

} // namespace kv::editor
