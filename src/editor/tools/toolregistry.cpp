/*
 * Builds the editor's tool set and runs every switch between tools. The constructor creates the
 * tools in tool-bar order, and add() registers each one as a checkable command in one exclusive
 * action group whose trigger calls activate(name). buildCards and buildToolBar later turn the same
 * list into option cards and buttons. activate() is the single switching path: it mutes change
 * handlers through the shared SkipChangeEvent field, shows and fills the tool's card, and copies
 * the tool's ToolActivation into the registry's interaction state before pushing the canvas tool
 * to every view. It then unmutes, runs the card's handlers and emits activeToolChanged. The hint
 * is kept in English and translated again on each translate() call.
 */
#include "editor/tools/toolregistry.h"

#include "editor/document/versionview.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/svgicon.h"
#include "editor/services/translation.h"
#include "editor/tools/brushtool.h"
#include "editor/tools/cursortool.h"
#include "editor/tools/handtool.h"
#include "editor/tools/optioncontrols.h"
#include "editor/tools/painttools.h"
#include "editor/tools/selecttool.h"
#include "editor/tools/zoomtool.h"
#include "imaging/document/document.h"

#include <QActionGroup>
#include <QBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv::editor {

namespace {
// tool() and commands().action() look this up by name, so it has to equal the name the cursor tool
// is added under.
const QString kCursorTool = QStringLiteral("btnCursorTool");

using namespace widgets;
using Hint = ToolActivation::Hint;

// Shorthand in the order used below. An empty optional (`{}`) leaves the registry's current value,
// because applyInteraction copies only engaged fields, and popup -1 keeps the current pop-up menu,
// because only values >= 0 are taken.
ToolActivation act(std::optional<MouseInteractItems> general, std::optional<MouseInteractLayerItems> layers,
                   ToolCursor cursor, bool autoCursor, Hint hint, int popup, const char* hintText = "") {
    // The aggregate puts hintText before popup, the reverse of this function's parameter order.
    return {general, layers, cursor, autoCursor, hint, QString::fromUtf8(hintText), popup};
}

// A tool whose activation follows one of its remembered settings (a kind list).
class SettingDrivenTool : public Tool {
public:
    using Rule = ToolActivation (*)(const ToolSettings&);
    // Rule is a plain function pointer, so only capture-less lambdas fit. activation() asks the
    // rule again on every call, so after a setting changes, the next applyInteraction sees the new
    // mode.
    SettingDrivenTool(EditorContext& c, const Names& n, Rule rule) : Tool(c, n), m_rule(rule) {}
    ToolActivation activation() const override { return m_rule(settings()); }

private:
    Rule m_rule;
};

// The two lines are joined by "\r\n" because translate() splits on exactly that separator and
// translates each line on its own.
constexpr char kPathHint[] = "CREATION: Click to create new point of path; Press ENTER to end path\r\n"
                             "EDITING: Drag and drop points to change their position; Hold ALT to convert point to a curve.";
constexpr char kCropHint[] = "Select crop area and press ENTER to apply, or ESC to cancel";
constexpr char kHorizonHint[] = "Draw a line along which the photo should be aligned.";
} // namespace

ToolRegistry::ToolRegistry(EditorContext& context, QObject* parent)
    : QObject(parent), m_context(context), m_group(new QActionGroup(this)) {
    // Exclusive: checking one tool's action unchecks the others, so moving the check in activate()
    // also releases the previous button.
    m_group->setExclusive(true);
    using namespace widgets;
    // For tools fully described by one fixed ToolActivation; needsView defaults to false, so they
    // activate without an open image.
    auto planned = [&](Tool::Names n, ToolActivation a, bool needsView = false) {
        add(std::make_unique<PlannedTool>(context, n, std::move(a), needsView));
    };
    // An engaged but empty set: passing it clears the general interactions. Passing `{}` instead
    // would keep whatever the previous tool set.
    const MouseInteractItems none;
    // The tool bar's order.
    add(std::make_unique<CursorTool>(context));
    add(std::make_unique<HandTool>(context));
    add(std::make_unique<ZoomTool>(context));
    add(std::make_unique<SelectTool>(context));
    // Crop sets general interactions but leaves the layer interactions as they were. It shows its
    // hint text and, with popup -1, keeps the previous pop-up menu.
    planned({"btnCropAreaTool", "TabCardCropAreaTool", "Crop", ""},
            act(miCropTool, {}, ToolCursor::Cross, true, Hint::On, -1, kCropHint));
    planned({"btnHorizonTool", "tabCardHorizonTool", "Horizon", ""},
            act(miMeasureAngleAndRotate, {}, ToolCursor::Cross, false, Hint::On, 10, kHorizonHint));
    planned({"btnWarpAreaTool", "TabCardWarpAreaTool", "Warp / Perspective", ""},
            act(miTransformTool, {}, ToolCursor::Cross, true, Hint::On, -1));
    planned({"btnShapeTool", "tabCardShapeTool", "Shape", "Add a shape to the image (extra shapes available under Tools menu)"},
            act(none, mlCreateShapeLayers, ToolCursor::Cross, false, Hint::Off, 20));
    planned({"btnTextTool", "tabCardTextTool", "Text", ""},
            act(none, mlCreateTextLayers, ToolCursor::Cross, false, Hint::Off, 20));
    planned({"btnLineTool", "tabCardLineTool", "Line", ""},
            act(none, mlClickCreateLineLayers | mlEditLayerPoints, ToolCursor::Cross, false, Hint::Off, 20));
    // With fCurrentPolylineInputMethod 0, points are clicked and stay editable; any other value
    // means drawing. Hint::Unchanged leaves the hint as the previous tool left it.
    add(std::make_unique<SettingDrivenTool>(
        context, Tool::Names{"btnPolylineTool", "tabCardPolylineTool", "Polyline", ""}, [](const ToolSettings& s) {
            const MouseInteractLayerItems input = s.fCurrentPolylineInputMethod == 0
                                                      ? MouseInteractLayerItems(mlClickCreatePolylineLayers | mlEditLayerPoints)
                                                      : MouseInteractLayerItems(mlDrawCreatePolylineLayers);
            return act(MouseInteractItems(), input, ToolCursor::Cross, false, Hint::Unchanged, 20);
        }));
    planned({"btnPathTool", "tabCardPathTool", "Path", ""},
            act(none, mlClickCreatePolylineLayers | mlEditLayerPoints, ToolCursor::Cross, false, Hint::On, 20, kPathHint));
    add(std::make_unique<PencilTool>(context));
    add(std::make_unique<BrushTool>(context));
    add(std::make_unique<RetouchTool>(context));
    add(std::make_unique<HealingTool>(context));
    add(std::make_unique<CloneTool>(context));
    add(std::make_unique<EraserTool>(context));
    add(std::make_unique<FillTool>(context));
    add(std::make_unique<ColorPickerTool>(context));
    // The measure kind comes from fCurrentMeasure clamped to 0..2. A stored 5 gives index 2
    // (miMeasureAngle), and -1 gives index 0 (miMeasureLength).
    add(std::make_unique<SettingDrivenTool>(
        context, Tool::Names{"btnMeasureTool", "TabCardMeasureTool", "Measure", "Measure lines in the image"},
        [](const ToolSettings& s) {
            const MouseInteractItem kinds[] = {miMeasureLength, miMeasureArea, miMeasureAngle};
            return act(kinds[qBound(0, s.fCurrentMeasure, 2)], {}, ToolCursor::Default, true, Hint::Off, 10);
        }));
    // The cursor tool is down from the start.
    m_active = tool(kCursorTool);
    // The start state is read straight from the cursor tool's activation without applyInteraction,
    // so no view is touched and the hint and pop-up keep their defaults. value_or keeps the
    // defaults where the activation leaves a field empty.
    m_layers = m_active->activation().layers.value_or(m_layers);
    m_general = m_active->activation().general.value_or(m_general);
    // activate() is not run here, so the button has to be put down by hand.
    m_context.commands().action(kCursorTool)->setChecked(true);
}

ToolRegistry::~ToolRegistry() = default;

// The command is named after the tool and its trigger captures the name, not the Tool pointer. The
// tooltip prefers the tool's hint and falls back to its caption.
void ToolRegistry::add(std::unique_ptr<Tool> t) {
    const QString name = t->name();
    QAction* a = m_context.commands().add(name, QStringLiteral("Tools"), t->caption(), [this, name] { activate(name); });
    a->setCheckable(true);
    a->setIcon(svgIcon(t->iconPath()));
    a->setToolTip(kv::editor::translate(t->hint().isEmpty() ? t->caption() : t->hint()));
    m_group->addAction(a);
    // No card exists yet, so the tool is attached with none; buildCards attaches it again with its
    // card.
    t->attach(this, &m_hint, nullptr);
    // The registry owns the tool from here on. The order of m_tools is the insertion order, which
    // every later loop (cards, buttons, lookups) follows.
    m_tools.push_back(std::move(t));
}

// The pointers stay owned by the registry and are valid as long as it lives.
QList<Tool*> ToolRegistry::tools() const {
    QList<Tool*> r;
    for (const auto& t : m_tools) r << t.get();
    return r;
}

// Linear search by name that returns the first match, or nullptr for an unknown name, which
// activate() treats as a refusal.
Tool* ToolRegistry::tool(const QString& name) const {
    for (const auto& t : m_tools)
        if (t->name() == name) return t.get();
    return nullptr;
}

// Stores the page control and the header that activate() and translate() use afterwards. Each tool
// gets a QWidget page named by cardName() with an 8-pixel margin, and the tool fills that page
// through a CardBuilder.
void ToolRegistry::buildCards(QStackedWidget* pages, QLabel* header) {
    m_pages = pages;
    m_header = header;
    for (const auto& t : m_tools) {
        auto* card = new QWidget(pages);
        card->setObjectName(t->cardName());
        auto* l = new QVBoxLayout(card);
        l->setContentsMargins(8, 8, 8, 8);
        l->setSpacing(6);
        // Attaching again with the real card is what makes card() return this page from now on.
        t->attach(this, &m_hint, card);
        CardBuilder builder(m_context, card);
        t->buildCard(builder);
        builder.finish();
        pages->addWidget(card);
    }
    // Shows the card of the tool already active, which is the cursor tool right after
    // construction.
    UpdateTabsOfPageControlLeftTop(m_active ? m_active->card() : nullptr);
}

// Buttons are inserted at positions 0, 1, 2 and so on, so they come in tool order before any
// widget already in the layout. Each button uses its tool's command as default action, so a click
// runs activate() and the button's down state follows the action group.
void ToolRegistry::buildToolBar(QBoxLayout* layout, QWidget* parent) {
    int at = 0;
    for (const auto& t : m_tools) {
        auto* b = new QToolButton(parent);
        b->setObjectName(t->name());
        b->setDefaultAction(m_context.commands().action(t->name()));
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setFixedSize(32, 32);
        layout->insertWidget(at++, b);
    }
}

// Searches the whole window holding the page control for a QToolButton whose objectName is the
// tool name. Before buildCards it returns nullptr.
QToolButton* ToolRegistry::button(const QString& name) const {
    QWidget* anyCard = m_pages ? m_pages->window() : nullptr;
    return anyCard ? anyCard->findChild<QToolButton*>(name) : nullptr;
}

bool ToolRegistry::activate(const QString& name) {
    Tool* t = tool(name);
    VersionView* view = m_context.ActiveImageEnView();
    // Refused when the name is unknown, or when the tool needs a view and no image view is active.
    if (!t || (t->needsView() && !view)) {
        // A refused click leaves the button of the tool still active down.
        if (m_active) m_context.commands().action(m_active->name())->setChecked(true);
        return false;
    }
    // The flag lives in the shared context fields; it stays true until the card is filled and the
    // views are set up, so card handlers that honour the muted state do not fire on the
    // programmatic changes.
    bool& skip = m_context.fields().SkipChangeEvent;
    skip = true;
    m_active = t;
    m_context.commands().action(name)->setChecked(true);
    if (m_pages && t->card()) m_pages->setCurrentWidget(t->card());
    // The tool activates first, then fillCard loads the controls from the view, and only with a
    // view is the interaction applied. Without a view, the stored interactions and the hint stay
    // as the previous tool left them.
    t->activate(view);
    t->fillCard(view);
    if (view) applyInteraction(t);
    skip = false;
    // Runs after unmuting so the card's handlers really execute once and the tool's state matches
    // its controls; ZoomTool, for instance, re-applies its mode combo here.
    t->applyCard(view);
    // The card is already current here; this call mainly refreshes the header caption and the
    // translated texts.
    UpdateTabsOfPageControlLeftTop(t->card());
    emit activeToolChanged(t);
    return true;
}

// Only engaged optionals replace the stored interactions, and only a popupMenu >= 0 replaces the
// pop-up. Hint::On with empty text shows the hint but keeps the previous English text, so
// activating Warp after Horizon shows the horizon text again.
void ToolRegistry::applyInteraction(Tool* t) {
    const ToolActivation a = t->activation();
    if (a.general) m_general = *a.general;
    if (a.layers) m_layers = *a.layers;
    if (a.popupMenu >= 0) m_popupMenu = a.popupMenu;
    switch (a.hint) {
    case ToolActivation::Hint::Off: m_hintShown = false; break;
    case ToolActivation::Hint::On:
        m_hintShown = true;
        if (!a.hintText.isEmpty()) m_hintEnglish = a.hintText;
        break;
    case ToolActivation::Hint::Unchanged: break;
    }
    // Translation comes first, so the views already hold the new hint text when applyToViews makes
    // them repaint.
    translate();
    applyToViews();
}

// Clears the flag and, through translate(), the hint text; a later applyInteraction with Hint::On
// shows it again.
void ToolRegistry::hideHint() {
    m_hintShown = false;
    translate();
    // Only a repaint: setting the views' tool up again would run the activation and its hint.
    for (imaging::Document* d : m_context.documents())
        for (imaging::Version* v : d->versions())
            if (widgets::ImageView* view = m_context.viewOf(v)) view->viewport()->update();
}

// The English hint is split on "\r\n" with empty parts skipped, each line is translated, and the
// result is joined again. kPathHint thus gives two lines translated separately. Tooltips and the
// header caption are redone too, so a language switch needs only this call.
void ToolRegistry::translate() {
    QStringList lines;
    if (m_hintShown)
        for (const QString& line : m_hintEnglish.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) lines << kv::editor::translate(line);
    m_hint.setText(lines.join(QStringLiteral("\r\n")));
    for (const auto& t : m_tools)
        if (QAction* a = m_context.commands().action(t->name()))
            a->setToolTip(kv::editor::translate(t->hint().isEmpty() ? t->caption() : t->hint()));
    if (m_header && m_pages)
        for (const auto& t : m_tools)
            if (t->card() == m_pages->currentWidget()) m_header->setText(QStringLiteral("  ") + kv::editor::translate(t->caption()));
}

// Does nothing before buildCards or for a null card; otherwise shows the card and lets translate()
// write its caption into the header.
void ToolRegistry::UpdateTabsOfPageControlLeftTop(QWidget* card) {
    if (!m_pages || !card) return;
    m_pages->setCurrentWidget(card);
    translate();
}

// A null view or no active tool leaves the view untouched. Otherwise the view gets the active
// tool's canvas tool, its cursor is updated and it is repainted.
void ToolRegistry::configureView(widgets::ImageView* view) const {
    if (!view || !m_active) return;
    view->setTool(m_active->canvasTool());
    view->updateToolCursor();
    view->viewport()->update();
}

// Walks every version of every document; versions without a view give nullptr, which configureView
// ignores.
void ToolRegistry::applyToViews() const {
    for (imaging::Document* d : m_context.documents())
        for (imaging::Version* v : d->versions()) configureView(m_context.viewOf(v));
}

// Going through activate() means the new view is also given the cursor tool's interaction and
// canvas tool.
void ToolRegistry::activeViewChanged() { activate(kCursorTool); }

} // namespace kv::editor
