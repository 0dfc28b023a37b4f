/*
 * Base behaviour shared by the tools: each keeps a chain of canvas tools that the views run while
 * it is active, made of the subclass's own tool, layer nudging, the hint overlay and the pointer
 * shape. The registry calls attach once the card and hint exist, and the chain is rebuilt whenever
 * one of its parts becomes known.
 */
#include "editor/tools/tool.h"

#include "editor/document/versionview.h"
#include "editor/services/editorcontext.h"
#include "editor/tools/toolregistry.h"
#include "widgets/imageview/hintoverlay.h"
#include "widgets/imageview/toolcursors.h"

namespace kv::editor {

// Until setOwnCanvasTool or attach runs, the chain holds only nudging and the pointer.
Tool::Tool(EditorContext& context, const Names& names)
    : m_context(context), m_names(names), m_chain{&m_nudge, &m_pointer} {}

QString Tool::iconPath() const { return QStringLiteral(":/icons/tools/%1.svg").arg(name()); }

void Tool::setOwnCanvasTool(widgets::CanvasTool* own) {
    m_own = own;
    // The order is own tool, nudging, hint, pointer, which keeps the pointer behind every other
    // part.
    m_chain.setTools({m_own, &m_nudge, m_hint, &m_pointer});
}

void Tool::attach(ToolRegistry* registry, widgets::HintOverlay* hint, QWidget* card) {
    m_registry = registry;
    m_hint = hint;
    m_card = card;
    // Rebuilt here because the hint overlay is only known now; an own tool set earlier is kept.
    m_chain.setTools({m_own, &m_nudge, m_hint, &m_pointer});
    // The pointer starts from the activation's cursor; interactionChanged refreshes it later.
    m_pointer.shape = activation().cursor;
}

std::optional<QCursor> Tool::PointerShape::cursor(const widgets::ImageView&) const {
    switch (shape) {
    case ToolCursor::Zoom: return widgets::zoomCursor();
    case ToolCursor::Hand: return QCursor(Qt::OpenHandCursor);
    case ToolCursor::Cross: return QCursor(Qt::CrossCursor);
    // Default gives no cursor, so the view keeps its own pointer.
    case ToolCursor::Default: break;
    }
    return std::nullopt;
}

ToolSettings& Tool::settings() const { return m_context.fields().tools; }

VersionView* Tool::activeView() const { return m_context.ActiveImageEnView(); }

bool Tool::handlersMuted() const {
    if (m_context.fields().SkipChangeEvent) return true;
    // Muted while another tool is active and the cursor tool is down; the cursor tool is then
    // itself the active tool, so this rule never mutes it.
    return m_registry && m_registry->active() != this && m_registry->isActive(QStringLiteral("btnCursorTool"));
}

void Tool::interactionChanged() {
    m_pointer.shape = activation().cursor;
    // A tool that is not active only records its new pointer.
    if (m_registry && m_registry->active() == this) m_registry->applyInteraction(this);
}

void Tool::removeSelection(VersionView* view) {
    // A null view or an already empty selection does nothing, which skips the repaint and the
    // button refresh.
    if (!view || view->image().selection.isEmpty()) return;
    view->image().selection.clear();
    view->viewport()->update();
    m_context.UpdateButtonStatus(); // the selection commands follow
}

} // namespace kv::editor
