/*
 * Connects the select tool's option card to its selection canvas tool. The kind list chooses both
 * the view's mouse interaction and the canvas tool's kind, and the tolerance edit feeds the magic
 * wand. The card's three buttons run registered Edit commands instead of their own click handlers.
 * applyCard replays both change handlers, so the canvas tool and the enabled controls match the
 * card after activation.
 */
#include "editor/tools/selecttool.h"

#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/tools/adjusterpopups.h"
#include "editor/tools/optioncontrols.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>

namespace kv::editor {

namespace {
// Shown as the view's hint only while the magic wand is chosen; its lines are joined by CR LF, as
// ToolActivation's hint text expects.
constexpr char kWandHint[] = "Click to select a color block\r\n(Shift-click to expand selection)\r\n(Ctrl-click to reduce selection)";
}

// The selection canvas tool becomes the first part of the tool's chain, ahead of layer nudging,
// the hint and the pointer.
SelectTool::SelectTool(EditorContext& context)
    : Tool(context, {"btnSelectTool", "TabCardSelectTool", "Select", "Enable rectangular selections"}) {
    setOwnCanvasTool(&m_select);
}

// Index 4 is the last combo entry, Magic Wand; before the card is built this is false.
bool SelectTool::magicWand() const { return cmbSelectTool && cmbSelectTool->currentIndex() == 4; }

ToolActivation SelectTool::activation() const {
    using namespace widgets;
    // Ordered like the combo entries, so index 2 (Elliptical selection) maps to miSelectCircle.
    static const MouseInteractItem byKind[] = {miSelect, miSelectPolygon, miSelectCircle, miSelectLasso, miSelectMagicWand};
    // The clamp keeps the table lookup in range: a combo with no current item (index -1) or no
    // combo at all gives 0, the rectangle.
    const int k = cmbSelectTool ? std::clamp(cmbSelectTool->currentIndex(), 0, 4) : 0;
    // No layer interactions, a cross-hair the canvas tool may replace per spot, the wand hint on
    // or off, and pop-up menu kind 8.
    return {MouseInteractItems(byKind[k]), MouseInteractLayerItems(), ToolCursor::Cross, true,
            magicWand() ? ToolActivation::Hint::On : ToolActivation::Hint::Off,
            magicWand() ? QString::fromLatin1(kWandHint) : QString(), 8};
}

void SelectTool::buildCard(CardBuilder& card) {
    cmbSelectTool = card.combo(QString(), "cmbSelectTool",
                               {QStringLiteral("Rectangular selection"), QStringLiteral("Polygonal selection"),
                                QStringLiteral("Elliptical selection"), QStringLiteral("Lasso selection"),
                                QStringLiteral("Magic Wand")},
                               [this] { cmbSelectToolChange(); });
    const auto tol = card.numeric(QStringLiteral("Tolerance:"), "edtSelect_Tolerance", "SpeedButton35",
                                  [this] { edtSelect_ToleranceChange(); });
    lblSelect_Tolerance = tol.label;
    edtSelect_Tolerance = tol.edit;
    SpeedButton35 = tol.dropDown;
    edtSelect_Tolerance->setText(QStringLiteral("15"));
    // The drop-down opens the shared track bar on the tolerance edit with the same 0 to 100 range
    // the change handler accepts.
    QObject::connect(SpeedButton35, &QToolButton::pressed, SpeedButton35,
                     [this] { TFormTrackBar::instance().Display(lblSelect_Tolerance, SpeedButton35, edtSelect_Tolerance, 0, 100); });
    card.spacing(6);
    struct Bound { const char* name; const char* caption; const char* command; const char* hint; };
    const Bound buttons[] = {
        {"btnDeselect", "Deselect", "ActionDeselect", "Clear your selection"},
        {"btnDetectObject", "Detect Object", "ActionDetectObject", nullptr},
        {"btnCropToSelection", "Crop To Selection", "ActionCropToSelection", nullptr},
    };
    for (const Bound& b : buttons) {
        // The click lambda is empty because bindButton attaches the command, which does the work.
        QPushButton* button = card.button(b.name, QString::fromLatin1(b.caption), [] {}); // the command runs it
        if (b.hint) context().bindToolTip(button, QString::fromLatin1(b.hint));
        // The card is built before the menus: the command is registered here if need be.
        bindButton(button, context().commands().add(QString::fromLatin1(b.command), QStringLiteral("Edit"),
                                                     QString::fromLatin1(b.caption)));
    }
}

// There is no fillCard here; activation only replays the handlers so the kind, the enabled state
// and the tolerance reach the canvas tool.
void SelectTool::applyCard(VersionView*) {
    cmbSelectToolChange();
    edtSelect_ToleranceChange();
}

void SelectTool::cmbSelectToolChange() {
    if (!cmbSelectTool) return;
    using K = widgets::SelectionTool::Kind;
    static const K kinds[] = {K::Rectangle, K::Polygon, K::Ellipse, K::Lasso, K::MagicWand};
    // Uses the same clamp as activation(), so the canvas tool's kind and the view's interaction
    // agree.
    m_select.setKind(kinds[std::clamp(cmbSelectTool->currentIndex(), 0, 4)]);
    // The tolerance controls are enabled only for the wand and only with an active view; with no
    // view they stay disabled even in wand mode.
    const bool wand = magicWand() && activeView();
    for (QWidget* w : {static_cast<QWidget*>(lblSelect_Tolerance), static_cast<QWidget*>(edtSelect_Tolerance),
                       static_cast<QWidget*>(SpeedButton35)})
        if (w) w->setEnabled(wand);
    // The interaction, pointer and hint follow the kind.
    interactionChanged();
    // Refreshes the editor's button states after the kind change.
    context().UpdateButtonStatus();
}

// An entry that fails ValueIsValid, such as 150 or text, leaves the wand's previous tolerance in
// place.
void SelectTool::edtSelect_ToleranceChange() {
    // Runs even while the card is being filled: the wand always has the edit's value.
    if (edtSelect_Tolerance && ValueIsValid(edtSelect_Tolerance, 0, 100))
        m_select.setTolerance(edtSelect_Tolerance->text().trimmed().toInt());
}

} // namespace kv::editor
