#pragma once
#include "editor/services/settings/toolsettings.h"
#include "widgets/imageview/canvastool.h"
#include "widgets/imageview/interaction.h"
#include "widgets/imageview/layernudgetool.h"

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace kv::widgets {
class HintOverlay;
}

namespace kv::editor {

class CardBuilder;
class EditorContext;
class ToolRegistry;
class VersionView;

// Pointer shapes of the tool table: the view's own (default or chosen per spot), the zoom
// magnifier, the open hand and the cross-hair.
enum class ToolCursor { Default = 0, Zoom = 1779, Hand = 1782, Cross = 1785 };

// How a tool sets up the view when it becomes active: the general and layer mouse
// interactions (nullopt leaves the set as the previous tool had it), the pointer, whether the
// view shows its hint (and which), and the view's pop-up menu kind.
struct ToolActivation {
    std::optional<widgets::MouseInteractItems> general;
    std::optional<widgets::MouseInteractLayerItems> layers;
    ToolCursor cursor = ToolCursor::Default;
    bool autoCursor = true; // the canvas tool may choose the pointer per spot
    enum class Hint { Unchanged, Off, On } hint = Hint::Off;
    QString hintText; // English, lines joined by CR LF; empty with On keeps the shown text
    int popupMenu = -1; // -1 unchanged
};

// One tool of the tool bar. It names its button (also the name of its command) and its option
// card, builds the card, owns its slice of the remembered settings, and configures the canvas
// tool the views use while it is active. The registry makes it active (the activation
// sequence); a tool never reaches the window.
class Tool {
public:
    // Names and English texts; `hint` is the button's hint, empty when it has none.
    struct Names {
        const char* button;  // "btnHandTool"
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
    // The icon in the resources (":/icons/tools/<name>.svg").
    QString iconPath() const;

    // What the views get while this tool is active: the tool's own canvas tool, the arrow
    // keys that nudge the selected layers, the hint and the tool's pointer.
    widgets::CanvasTool* canvasTool() { return &m_chain; }
    virtual ToolActivation activation() const = 0;

    // Some tools do nothing at all without a view, not even take the button.
    virtual bool needsView() const { return false; }

    // The steps of the activation sequence that are the tool's own, in this order:
    // `activate` (before the card is filled: drop the selection, ...), `fillCard` (the
    // remembered settings into the card's controls, while the change handlers are muted) and,
    // after the view is set up, `applyCard` (the change handlers, pushing every setting into
    // the canvas tool). `view` is the active view or null.
    virtual void activate(VersionView* view) { (void)view; }
    virtual void fillCard(VersionView* view) { (void)view; }
    virtual void applyCard(VersionView* view) { (void)view; }

    // The option card (made by the registry, filled by buildCard).
    QWidget* card() const { return m_card; }
    virtual void buildCard(CardBuilder& card) { (void)card; }

    // Stored keys (the settings table's names) of the remembered settings this tool shows on
    // its card and pushes into its canvas tool.
    virtual QStringList settingKeys() const { return {}; }

protected:
    // The tool's own canvas tool (not owned; a member of the subclass).
    void setOwnCanvasTool(widgets::CanvasTool* own);
    EditorContext& context() const { return m_context; }
    ToolSettings& settings() const;
    VersionView* activeView() const;
    // Change handlers return at once while the card is being filled, and (but for the cursor
    // tool's own card) while the cursor tool is down.
    bool handlersMuted() const;
    // The tool's interaction changed while it is active (a mode list): the registry sets the
    // views up again.
    void interactionChanged();
    // Activating the cursor and the hand tool drops the pixel selection.
    void removeSelection(VersionView* view);

private:
    friend class ToolRegistry;
    void attach(ToolRegistry* registry, widgets::HintOverlay* hint, QWidget* card);

    // The tool's pointer from the table, behind every other part of the chain.
    class PointerShape : public widgets::CanvasTool {
    public:
        ToolCursor shape = ToolCursor::Default;
        std::optional<QCursor> cursor(const widgets::ImageView&) const override;
    };

    EditorContext& m_context;
    Names m_names;
    ToolRegistry* m_registry = nullptr;
    QWidget* m_card = nullptr;
    widgets::CanvasTool* m_own = nullptr;
    widgets::HintOverlay* m_hint = nullptr;
    widgets::LayerNudgeTool m_nudge;
    PointerShape m_pointer;
    widgets::CanvasToolChain m_chain;
};

// A tool whose canvas work and card controls come later: it takes its place on the tool bar,
// its card and its activation (interactions, pointer, hint) now.
class PlannedTool : public Tool {
public:
    PlannedTool(EditorContext& context, const Names& names, ToolActivation activation, bool needsView = false)
        : Tool(context, names), m_activation(std::move(activation)), m_needsView(needsView) {}
    ToolActivation activation() const override { return m_activation; }
    bool needsView() const override { return m_needsView; }

private:
    ToolActivation m_activation;
    bool m_needsView;
};

} // namespace kv::editor
