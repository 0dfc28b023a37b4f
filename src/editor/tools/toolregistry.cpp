#include "editor/tools/toolregistry.h"

#include "editor/document/versionview.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/tools/cursortool.h"
#include "editor/tools/handtool.h"
#include "imaging/document/document.h"

#include <QActionGroup>

namespace kv::editor {

namespace {
const QString kCursorTool = QStringLiteral("btnCursorTool");
}

ToolRegistry::ToolRegistry(EditorContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_group(new QActionGroup(this)) {
    m_group->setExclusive(true);
    // The tool bar's order; the tools not built yet take their places later.
    add(std::make_unique<CursorTool>(context));
    add(std::make_unique<HandTool>(context));
    // The cursor tool is down from the start.
    m_active = tool(kCursorTool);
    m_context.commands().action(kCursorTool)->setChecked(true);
}

ToolRegistry::~ToolRegistry() = default;

void ToolRegistry::add(std::unique_ptr<Tool> t) {
    const QString name = t->name();
    QAction* a = m_context.commands().add(name, QStringLiteral("Tools"), t->caption(), [this, name] { activate(name); });
    a->setCheckable(true);
    if (!t->hint().isEmpty()) a->setToolTip(t->hint());
    m_group->addAction(a);
    m_tools.push_back(std::move(t));
}

QList<Tool*> ToolRegistry::tools() const {
    QList<Tool*> r;
    for (const auto& t : m_tools) r << t.get();
    return r;
}

Tool* ToolRegistry::tool(const QString& name) const {
    for (const auto& t : m_tools)
        if (t->name() == name) return t.get();
    return nullptr;
}

bool ToolRegistry::activate(const QString& name) {
    Tool* t = tool(name);
    VersionView* view = m_context.ActiveImageEnView();
    if (!t || (t->needsView() && !view)) {
        // A refused click leaves the button of the tool still active down.
        if (m_active) m_context.commands().action(m_active->name())->setChecked(true);
        return false;
    }
    m_active = t;
    m_context.commands().action(name)->setChecked(true);
    applyToViews();
    t->activate(view);
    emit activeToolChanged(t);
    return true;
}

void ToolRegistry::configureView(widgets::ImageView* view) const {
    if (view && m_active) view->setTool(m_active->canvasTool());
}

void ToolRegistry::applyToViews() const {
    for (imaging::Document* d : m_context.documents())
        for (imaging::Version* v : d->versions()) configureView(m_context.viewOf(v));
}

void ToolRegistry::activeViewChanged() { activate(kCursorTool); }

} // namespace kv::editor
