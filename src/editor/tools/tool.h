#pragma once
#include "editor/services/settings/toolsettings.h"
#include "widgets/imageview/canvastool.h"
#include "widgets/imageview/layernudgetool.h"

#include <QString>
#include <QStringList>

namespace kv::editor {

class EditorContext;
class VersionView;

// One tool of the tool bar. It names its button (also the name of its command) and its option
// card, owns its slice of the remembered settings, and configures the canvas tool the views
// use while it is active. The registry makes it active; a tool never reaches the window.
class Tool {
public:
    // Names and English texts; `hint` is the button's hint, empty when it has none.
    struct Names {
        const char* button; // "btnHandTool"
        const char* card;    // "TabCardHandTool"
        const char* caption; // the card's caption, "Hand"
        const char* hint;
    };
    Tool(EditorContext& context, const Names& names);
    virtual ~Tool() = default;
    Tool(const Tool&) = delete;
    Tool& operator=(const Tool&) = delete;

    QString name() const { return QString::fromLatin1(m_names.button); }
    QString cardName() const { return QString::fromLatin1(m_names.card); }
    QString caption() const { return QString::fromUtf8(m_names.caption); }
    QString hint() const { return QString::fromUtf8(m_names.hint); }

    // What the views get while this tool is active: the tool's own canvas tool, then the arrow
    // keys that nudge the selected layers under every tool.
    widgets::CanvasTool* canvasTool() { return &m_chain; }

    // Some tools do nothing at all without a view, not even take the button.
    virtual bool needsView() const { return false; }
    // The tool's own part of its button's click handler, after the registry made it active and
    // gave the views its canvas tool; `view` is the active view or null.
    virtual void activate(VersionView* view) { (void)view; }
    // Stored keys (the settings table's names) of the remembered settings this tool shows on
    // its card and pushes into its canvas tool.
    virtual QStringList settingKeys() const { return {}; }

protected:
    // The tool's own canvas tool (not owned; a member of the subclass).
    void setOwnCanvasTool(widgets::CanvasTool* own);
    EditorContext& context() const { return m_context; }
    ToolSettings& settings() const;
    // Activating the cursor and the hand tool drops the pixel selection.
    void removeSelection(VersionView* view);

private:
    EditorContext& m_context;
    Names m_names;
    widgets::LayerNudgeTool m_nudge;
    widgets::CanvasToolChain m_chain;
};

} // namespace kv::editor
