/*
 * CursorTool is the pointer tool: it hands its LayerTransformTool to the canvas, and its
 * activation asks for moving, resizing and rotating layers with no item interactions. buildCard
 * creates the Position card's three checks and the cell-size row, connects each to a handler, and
 * ties their enabled state to commands named after the widgets. fillCard copies the active
 * version's layer options into the card, and applyCard runs every handler to push the card back.
 * Each handler returns when handlers are muted or there is no active view; otherwise it writes
 * straight into that view's image options or layers.
 */
#include "editor/tools/cursortool.h"

#include "editor/document/versionview.h"
#include "editor/services/commands.h"
#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"
#include "editor/tools/adjusterpopups.h"
#include "editor/tools/optioncontrols.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace kv::editor {

namespace {
// Bounds for a cell size taken from the edit; text outside them is not stored, and ValueIsValid
// records a pending correction instead.
constexpr qint64 kCellMin = 5, kCellMax = 100000000;
}

CursorTool::CursorTool(EditorContext& context) : Tool(context, {"btnCursorTool", "tabCardPosition", "Position", ""}) {
    setOwnCanvasTool(&m_transform);
}

ToolActivation CursorTool::activation() const {
    using namespace widgets;
    return {MouseInteractItems(), MouseInteractLayerItems(mlMoveLayers | mlResizeLayers | mlRotateLayers),
            ToolCursor::Default, true, ToolActivation::Hint::Off, {}, 20};
}

void CursorTool::buildCard(CardBuilder& card) {
    chLockAspectRatio = card.check("chLockAspectRatio", QStringLiteral("Lock Aspect Ratio"), [this] { chLockAspectRatioClick(); });
    chTransformGrips = card.check("chTransformGrips", QStringLiteral("Transform Grips"), [this] { chTransformGripsClick(); });
    chSnapToGrid = card.check("chSnapToGrid", QStringLiteral("Snap to Grid"), [this] { chSnapToGridClick(); });
    const auto row = card.numeric(QStringLiteral("Cell size:"), "EdCellSize", "sbCellSize", [this] { EdCellSizeChange(); });
    lblCellSize = row.label;
    // The row's label gets an object name here because the loop below registers a command under
    // each control's object name, and numeric() names only the edit and the drop-down.
    lblCellSize->setObjectName(QStringLiteral("lblCellSize"));
    EdCellSize = row.edit;
    sbCellSize = row.dropDown;
    QObject::connect(sbCellSize, &QToolButton::pressed, sbCellSize, [this] { sbCellSizeMouseDown(); });
    // The shell's rules enable the controls (with a view; the cell size while snapping).
    CommandRegistry& c = context().commands();
    // Each control's object name doubles as a command name in the "Position" group, and
    // followEnabled keeps the control enabled exactly while that command is.
    for (QWidget* w : std::initializer_list<QWidget*>{chLockAspectRatio, chTransformGrips, chSnapToGrid, lblCellSize,
                                                      EdCellSize, sbCellSize})
        followEnabled(w, c.add(w->objectName(), QStringLiteral("Position"), QString()));
}

bool CursorTool::transformGrips() const { return chTransformGrips && chTransformGrips->isChecked(); }

void CursorTool::activate(VersionView* view) {
    removeSelection(view);
    // The interactions come from activation(), so the transform tool allows exactly what that list
    // grants; the captions are translated again on each activation.
    m_transform.setInteractions(*activation().layers);
    m_transform.setCaptions({translate(QStringLiteral("Move Layer")), translate(QStringLiteral("Resize Layer")),
                             translate(QStringLiteral("Rotate Layer"))});
}

void CursorTool::fillCard(VersionView* view) {
    // Returns when the card has not been built yet (the checks are still null) or when there is no
    // view.
    if (!view || !chLockAspectRatio) return;
    imaging::Image& img = view->image();
    chLockAspectRatio->setChecked(img.options.aspectRatio == imaging::iearAlways);
    // Shown checked when the stack has at most one layer, or when layer 1's box is visible; layer
    // 1 stands in for every layer above 0.
    chTransformGrips->setChecked(img.layers.count() < 2 || img.layers.layer(1).visibleBox);
    chSnapToGrid->setChecked(img.options.snapToGrid);
    // A zero cell size is replaced by 10 and written back into the image, so filling the card can
    // change the version's options.
    if (img.options.gridCellSize == 0) img.options.gridCellSize = 10;
    EdCellSize->setText(QString::number(img.options.gridCellSize));
}

void CursorTool::applyCard(VersionView*) {
    // Each handler re-reads its own widget, so the card's current state overwrites the active
    // view's options.
    if (!chLockAspectRatio) return;
    chLockAspectRatioClick();
    chTransformGripsClick();
    chSnapToGridClick();
    EdCellSizeChange();
}

void CursorTool::chLockAspectRatioClick() {
    VersionView* v = activeView();
    if (handlersMuted() || !v) return;
    v->image().options.aspectRatio = chLockAspectRatio->isChecked() ? imaging::iearAlways : imaging::iearDisabled;
}

void CursorTool::chTransformGripsClick() {
    VersionView* v = activeView();
    if (handlersMuted() || !v) return;
    imaging::LayerStack& layers = v->image().layers;
    // Starts at 1: layer 0 keeps its box setting, while every other layer takes the check's state.
    for (int i = 1; i < layers.count(); ++i) layers.layer(i).visibleBox = chTransformGrips->isChecked();
    v->viewport()->update();
}

void CursorTool::chSnapToGridClick() {
    VersionView* v = activeView();
    if (handlersMuted() || !v) return;
    imaging::LayerOptions& o = v->image().options;
    o.snapToGrid = chSnapToGrid->isChecked();
    // The edit's size is taken only when snapping turns on and the text lies in 5..100000000;
    // otherwise the old size stays.
    if (o.snapToGrid && ValueIsValid(EdCellSize, kCellMin, kCellMax)) o.gridCellSize = EdCellSize->text().trimmed().toInt();
    context().UpdateButtonStatus(); // the cell size follows the box
}

void CursorTool::EdCellSizeChange() {
    VersionView* v = activeView();
    // Bad or out-of-range text leaves gridCellSize unchanged; for example, "3" records a pending
    // correction of 5, which is applied when the edit loses focus.
    if (handlersMuted() || !v || !ValueIsValid(EdCellSize, kCellMin, kCellMax)) return;
    v->image().options.gridCellSize = EdCellSize->text().trimmed().toInt();
    v->viewport()->update();
}

// The pop-up offers 5 to 100, while the edit itself accepts sizes up to kCellMax.
void CursorTool::sbCellSizeMouseDown() { TFormTrackBar::instance().Display(lblCellSize, sbCellSize, EdCellSize, 5, 100); }

} // namespace kv::editor
