/*
 * HandTool hands a ScrollTool bound to the left button to the canvas and shows an open hand while
 * idle; its activation asks only for scrolling, with no layer interactions. Activating it clears
 * the view's selection. Its card holds a single button that triggers the full-screen command.
 */
#include "editor/tools/handtool.h"

#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/tools/optioncontrols.h"

namespace kv::editor {

HandTool::HandTool(EditorContext& context)
    : Tool(context, {"btnHandTool", "TabCardHandTool", "Hand", ""}), m_scroll(Qt::LeftButton) {
    m_scroll.setIdleCursor(QCursor(Qt::OpenHandCursor));
    setOwnCanvasTool(&m_scroll);
}

ToolActivation HandTool::activation() const {
    using namespace widgets;
    return {MouseInteractItems(miScroll), MouseInteractLayerItems(), ToolCursor::Hand, false,
            ToolActivation::Hint::Unchanged, {}, 1};
}

void HandTool::activate(VersionView* view) { removeSelection(view); }

void HandTool::buildCard(CardBuilder& card) {
    card.button("btnFullScreen2", QStringLiteral("Full Screen"),
                [this] { context().commands().trigger(QStringLiteral("ActionFullScreen")); });
}

} // namespace kv::editor
