/*
 * Option cards for the pencil, eraser, clone, healing, retouch, fill and colour picker tools, each
 * a PaintingTool that drives its own m_paint. For each tool, buildCard makes the controls through
 * CardBuilder. fillCard copies the ToolSettings values into those controls, and applyCard pushes
 * them into m_paint's brush, fill or retouch settings, mostly by running the change handlers. Each
 * handler returns while handlersMuted() holds; otherwise it validates with storeValid, stores into
 * settings() and mirrors the value into m_paint. Every fillCard and applyCard first checks that a
 * card control exists, so calling them before buildCard leaves the card alone.
 */
#include "editor/tools/painttools.h"

#include "editor/document/versionview.h"
#include "editor/services/editorcontext.h"
#include "editor/services/translation.h"
#include "editor/tools/adjusterpopups.h"
#include "editor/tools/optioncontrols.h"
#include "editor/tools/paintcard.h"
#include "imaging/document/version.h"
#include "imaging/image.h"
#include "imaging/paint/fill.h"
#include "imaging/paint/stroke.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace kv::editor {

using imaging::BrushSettings;
using widgets::PaintTool;

namespace {
// Upper bound for the width and height edits of the eraser, clone, healing and retouch tools; the
// pencil uses 10000.
constexpr qint64 kSizeMax = 100000;
constexpr char kCloneHint[] = "1. Click to select Cloning Source\r\n2. Click elsewhere to begin cloning\r\n"
                              "3. Press ESC to end current cloning";

// Most tools here activate this way: the given interaction item, the default cursor, the hint off
// with empty text unless stated, and 10 as the last value, where the fill tool passes -1.
ToolActivation painting(widgets::MouseInteractItem item, ToolActivation::Hint hint = ToolActivation::Hint::Off,
                        const char* hintText = "") {
    return {widgets::MouseInteractItems(item), std::nullopt, ToolCursor::Default, true, hint, QString::fromUtf8(hintText), 10};
}

// A numeric row whose drop-down opens the track bar over [lo, hi].
QLineEdit* trackRow(CardBuilder& card, const QString& english, const char* edit, const char* drop, int lo, int hi,
                    const std::function<void()>& onChange, QLabel** labelOut = nullptr) {
    // `onChange` goes to the row itself; lo and hi only bound the pop-up's track bar, while each
    // handler passes its own validation range to storeValid, and that range can be wider.
    const auto row = card.numeric(english, edit, drop, onChange);
    QLabel* label = row.label;
    QToolButton* dropDown = row.dropDown;
    QLineEdit* e = row.edit;
    // The drop-down is the connection's context object, so the lambda goes away with the button;
    // it captures the widget pointers and the range by value.
    QObject::connect(dropDown, &QToolButton::pressed, dropDown,
                     [label, dropDown, e, lo, hi] { TFormTrackBar::instance().Display(label, dropDown, e, lo, hi); });
    if (labelOut) *labelOut = label;
    return e;
}

// A size row whose drop-down opens the size pop-up.
CardBuilder::NumericRow sizeRow(CardBuilder& card, const char* w, const char* h, const char* drop,
                                const std::function<void()>& onChange) {
    // Both edits share one `onChange`, so a handler has to re-check the width and the height
    // together; the pop-up gets both edits.
    const auto row = card.size(QStringLiteral("Size: "), w, h, drop, onChange);
    QLineEdit* we = row.edit;
    QLineEdit* he = row.second;
    QObject::connect(row.dropDown, &QToolButton::pressed, row.dropDown,
                     [we, he] { TFormToolSizeAdjustment::instance().Display(we, he); });
    return row;
}

// Pages get consecutive indices in the order of the calls, and the setCurrentIndex calls below
// rely on that order matching the combo items.
QWidget* page(QStackedWidget* stack) {
    auto* w = new QWidget(stack);
    stack->addWidget(w);
    return w;
}

// Clamps before the cast, so -1 from an empty combo becomes 0 and 5 becomes 2; the two-item shape
// combos give only 0 or 1.
BrushSettings::Shape shapeOf(int index) { return BrushSettings::Shape(qBound(0, index, 2)); }
} // namespace

// --- Pencil ---------------------------------------------------------------------------------

PencilTool::PencilTool(EditorContext& context)
    : PaintingTool(context, {"btnPencilTool", "tabCardPencilTool", "Pencil", ""}, PaintTool::Mode::Brush, "Pencil") {}

ToolActivation PencilTool::activation() const { return painting(widgets::miBrushTool); }

QStringList PencilTool::settingKeys() const {
    // The foreground colour is shared; the brush lists it.
    return {QStringLiteral("CurrentPencilSize")};
}

void PencilTool::buildCard(CardBuilder& card) {
    // The pop-up offers 1..100, while edtPencilSizeChange accepts 1..10000.
    const auto row = card.numeric(QStringLiteral("Pen width: "), "edtPencilSize", "SpeedButton3", [this] { edtPencilSizeChange(); });
    lblPencilSize = row.label;
    edtPencilSize = row.edit;
    SpeedButton3 = row.dropDown;
    QObject::connect(SpeedButton3, &QToolButton::pressed, SpeedButton3,
                     [this] { TFormTrackBar::instance().Display(lblPencilSize, SpeedButton3, edtPencilSize, 1, 100); });
    // Built by hand and parented to the card widget, then added as a row of its own.
    btnPencilColor = new ColorButton("btnPencilColor", this->card());
    btnPencilColor->changed = [this] { btnPencilColorChange(); };
    card.widget(btnPencilColor);
}

void PencilTool::fillCard(VersionView*) {
    if (!edtPencilSize) return;
    edtPencilSize->setText(QString::number(settings().fCurrentPencilSize));
    // setColor runs nothing, so filling the card doesn't write the colour back.
    btnPencilColor->setColor(settings().fCurrentBrushColor);
}

// Resets the whole brush first, then gives the pencil its fixed look: solid, rectangular, no
// feather, full transparency value 255, normal operation and no antialiasing.
void PencilTool::applyCard(VersionView*) {
    BrushSettings& b = m_paint.brush();
    b = BrushSettings();
    b.fill = BrushSettings::Solid;
    b.shape = BrushSettings::Rectangle;
    b.width = b.height = settings().fCurrentPencilSize;
    b.color = settings().fCurrentBrushColor.rgb();
    b.feather = 0;
    b.step = 0;
    b.transparency = 255;
    b.operation = imaging::ielNormal;
    b.antialias = false;
    // A valid edit value replaces the width and height taken from settings just above; invalid
    // text keeps the settings value.
    if (edtPencilSize) edtPencilSizeChange();
}

void PencilTool::edtPencilSizeChange() {
    // One value sets both width and height, so the pen is always square.
    if (handlersMuted() || !storeValid(edtPencilSize, 1, 10000, settings().fCurrentPencilSize)) return;
    m_paint.brush().width = m_paint.brush().height = settings().fCurrentPencilSize;
}

void PencilTool::btnPencilColorChange() {
    if (handlersMuted()) return;
    // This colour is shared with the fill tool and the colour picker.
    settings().fCurrentBrushColor = btnPencilColor->color();
    m_paint.brush().color = settings().fCurrentBrushColor.rgb();
}

// --- Eraser ---------------------------------------------------------------------------------

EraserTool::EraserTool(EditorContext& context)
    : PaintingTool(context, {"btnEraserTool", "tabCardEraserTool", "Eraser", "Erase portions of the image"},
                   PaintTool::Mode::Brush, "Eraser") {}

ToolActivation EraserTool::activation() const { return painting(widgets::miBrushTool); }

QStringList EraserTool::settingKeys() const {
    return {QStringLiteral("CurrentEraser"), QStringLiteral("CurrentEraserShape"), QStringLiteral("CurrentEraserWidth"),
            QStringLiteral("CurrentEraserHeight"), QStringLiteral("CurrentEraser_Standard_Feathering"),
            QStringLiteral("CurrentEraser_Smart_Tolerance"), QStringLiteral("CurrentEraserTransparency")};
}

// The type combo items line up with the stacked pages: page 0 (Standard) holds feathering and page
// 1 (Background) holds tolerance.
void EraserTool::buildCard(CardBuilder& card) {
    cmbEraserType = card.combo(QStringLiteral("Type:"), "cmbEraserType", {"Standard Eraser", "Background Eraser"},
                               [this] { cmbEraserTypeChange(); });
    cmbEraserShape = card.combo(QStringLiteral("Shape:"), "cmbEraserShape", {"Circle", "Rectangle"}, [this] { cmbEraserShapeChange(); });
    const auto size = sizeRow(card, "edtEraserWidth", "edtEraserHeight", "SpeedButton38", [this] { edtEraserSizeChange(); });
    edtEraserWidth = size.edit;
    edtEraserHeight = size.second;
    // The transparency row stays on the main card, so it applies to both eraser types.
    edtEraserTransparency = trackRow(card, QStringLiteral("Transparency: "), "edtEraserTransparency", "SpeedButton36", 0, 100,
                                     [this] { edtEraserTransparencyChange(); }, &lblEraserTransparency);
    typeCards = new QStackedWidget(this->card());
    CardBuilder standard(context(), page(typeCards));
    // Pop-up range 0..50, while edtEraserFeatheringChange accepts 0..100000.
    edtEraserFeathering = trackRow(standard, QStringLiteral("Feathering: "), "edtEraserFeathering", "SpeedButton31", 0, 50,
                                   [this] { edtEraserFeatheringChange(); }, &lblEraserFeathering);
    standard.finish();
    CardBuilder background(context(), page(typeCards));
    edtEraserTolerance = trackRow(background, QStringLiteral("Tolerance:"), "edtEraserTolerance", "SpeedButton32", 0, 100,
                                  [this] { edtEraserToleranceChange(); }, &lblEraserTolerance);
    background.finish();
    card.widget(typeCards);
}

void EraserTool::fillCard(VersionView*) {
    if (!cmbEraserType) return;
    const ToolSettings& s = settings();
    // Clamped so a stored value outside 0..1 still selects an existing item.
    cmbEraserType->setCurrentIndex(qBound(0, s.fCurrentEraserType, 1));
    cmbEraserShape->setCurrentIndex(qBound(0, s.fCurrentEraserShape, 1));
    edtEraserWidth->setText(QString::number(s.fCurrentEraserWidth));
    edtEraserHeight->setText(QString::number(s.fCurrentEraserHeight));
    edtEraserFeathering->setText(QString::number(s.fCurrentEraser_Standard_Feathering));
    edtEraserTolerance->setText(QString::number(s.fCurrentEraser_Smart_Tolerance));
    edtEraserTransparency->setText(QString::number(s.fCurrentEraserTransparency));
}

// These fixed brush fields are set even when no card has been built yet.
void EraserTool::applyCard(VersionView*) {
    BrushSettings& b = m_paint.brush();
    b.step = 0;
    b.transparency = 255;
    b.operation = imaging::ielNormal;
    b.antialias = true;
    if (!cmbEraserType) return;
    // The type goes first: it sets the fill and feather that the feathering and tolerance handlers
    // then refine, and those two act only for their own type.
    cmbEraserTypeChange();
    cmbEraserShapeChange();
    edtEraserSizeChange();
    edtEraserFeatheringChange();
    edtEraserToleranceChange();
    edtEraserTransparencyChange();
}

// True only with an active view whose image has a current layer.
bool EraserTool::hasCurrentLayer() const {
    VersionView* v = activeView();
    return v && v->image().layers.current();
}

void EraserTool::cmbEraserTypeChange() {
    if (handlersMuted()) return;
    ToolSettings& s = settings();
    // Without a current layer only the setting and the visible page change; the brush keeps its
    // fill.
    s.fCurrentEraserType = cmbEraserType->currentIndex();
    BrushSettings& b = m_paint.brush();
    // Index 0 is the standard eraser with the stored feathering. Any other index takes the
    // background branch: smart erasing, no feather, and tolerance as a fraction, so 30 gives 0.3.
    if (s.fCurrentEraserType == 0) {
        if (hasCurrentLayer()) {
            b.fill = BrushSettings::Eraser;
            b.feather = s.fCurrentEraser_Standard_Feathering;
        }
    } else if (hasCurrentLayer()) {
        b.fill = BrushSettings::SmartEraser;
        b.feather = 0;
        b.chromaTolerance = s.fCurrentEraser_Smart_Tolerance / 100.0;
    }
    typeCards->setCurrentIndex(qBound(0, s.fCurrentEraserType, 1));
}

void EraserTool::cmbEraserShapeChange() {
    if (handlersMuted()) return;
    settings().fCurrentEraserShape = cmbEraserShape->currentIndex();
    m_paint.brush().shape = shapeOf(settings().fCurrentEraserShape);
}

void EraserTool::edtEraserSizeChange() {
    if (handlersMuted()) return;
    // Width and height are validated separately: an invalid width leaves its old value while a
    // valid height still applies.
    if (storeValid(edtEraserWidth, 1, kSizeMax, settings().fCurrentEraserWidth)) m_paint.brush().width = settings().fCurrentEraserWidth;
    if (storeValid(edtEraserHeight, 1, kSizeMax, settings().fCurrentEraserHeight)) m_paint.brush().height = settings().fCurrentEraserHeight;
}

void EraserTool::edtEraserFeatheringChange() {
    // Feathering counts only for the standard eraser; with the background type, edits to it are
    // ignored.
    if (handlersMuted() || settings().fCurrentEraserType != 0) return;
    if (storeValid(edtEraserFeathering, 0, 100000, settings().fCurrentEraser_Standard_Feathering) && hasCurrentLayer())
        m_paint.brush().feather = settings().fCurrentEraser_Standard_Feathering;
}

void EraserTool::edtEraserToleranceChange() {
    // Tolerance counts only for the background eraser; 0..100 maps to 0.0..1.0.
    if (handlersMuted() || settings().fCurrentEraserType != 1) return;
    if (storeValid(edtEraserTolerance, 0, 100, settings().fCurrentEraser_Smart_Tolerance))
        m_paint.brush().chromaTolerance = settings().fCurrentEraser_Smart_Tolerance / 100.0;
}

void EraserTool::edtEraserTransparencyChange() {
    if (handlersMuted()) return;
    // The percent becomes a fraction, so 25 gives 0.25.
    if (storeValid(edtEraserTransparency, 0, 100, settings().fCurrentEraserTransparency))
        m_paint.brush().eraserOpacity = settings().fCurrentEraserTransparency / 100.0;
}

// --- Clone ----------------------------------------------------------------------------------

CloneTool::CloneTool(EditorContext& context)
    : PaintingTool(context,
                   {"btnCloneTool", "TabCardCloneTool", "Clone",
                    "Clone area of the image (click once to select source, click again to clone)"},
                   PaintTool::Mode::Clone, "Clone") {
    // These callbacks can run before the card exists, hence the null checks; Finish is enabled
    // only while a clone is under way.
    m_paint.cloneStarted = [this] {
        if (btnFinish3) btnFinish3->setEnabled(true);
    };
    m_paint.cloneCancelled = [this] {
        if (btnFinish3) btnFinish3->setEnabled(false);
    };
}

// The only tool here that turns the hint on, with the three-step cloning text.
ToolActivation CloneTool::activation() const { return painting(widgets::miCloneTool, ToolActivation::Hint::On, kCloneHint); }

QStringList CloneTool::settingKeys() const {
    return {QStringLiteral("CurrentCloneWidth"), QStringLiteral("CurrentCloneHeight"), QStringLiteral("CurrentCloneShape"),
            QStringLiteral("CurrentCloneFeathering")};
}

// Switching to the tool drops any clone in progress, so no clone carries over from an earlier use.
void CloneTool::activate(VersionView*) {
    m_paint.cancelClone();
    if (btnFinish3) btnFinish3->setEnabled(false);
}

void CloneTool::buildCard(CardBuilder& card) {
    cmbCloneShape = card.combo(QStringLiteral("Shape:"), "cmbCloneShape", {"Circle", "Rectangle"}, [this] { cmbCloneShapeChange(); });
    const auto size = sizeRow(card, "edtCloneWidth", "edtCloneHeight", "SpeedButton34", [this] { edtCloneSizeChange(); });
    edtCloneWidth = size.edit;
    edtCloneHeight = size.second;
    edtCloneFeathering = trackRow(card, QStringLiteral("Feathering: "), "edtCloneFeathering", "SpeedButton30", 0, 50,
                                  [this] { edtCloneFeatheringChange(); }, &lblCloneFeathering);
    btnFinish3 = card.button("btnFinish3", QStringLiteral("Finish"), [this] { btnFinish3Click(); });
    // Stays disabled until cloneStarted fires.
    btnFinish3->setEnabled(false);
}

void CloneTool::fillCard(VersionView*) {
    if (!cmbCloneShape) return;
    const ToolSettings& s = settings();
    cmbCloneShape->setCurrentIndex(qBound(0, s.fCurrentCloneShape, 1));
    edtCloneWidth->setText(QString::number(s.fCurrentCloneWidth));
    edtCloneHeight->setText(QString::number(s.fCurrentCloneHeight));
    edtCloneFeathering->setText(QString::number(s.fCurrentCloneFeathering));
}

// Fixed brush fields first, then shape, size and feathering from the card when it exists.
void CloneTool::applyCard(VersionView*) {
    BrushSettings& b = m_paint.brush();
    b.transparency = 255;
    b.fill = BrushSettings::Solid;
    b.operation = imaging::ielNormal;
    b.step = 0;
    b.antialias = true;
    if (!cmbCloneShape) return;
    cmbCloneShapeChange();
    edtCloneSizeChange();
    edtCloneFeatheringChange();
}

void CloneTool::cmbCloneShapeChange() {
    if (handlersMuted()) return;
    // Changing the shape cancels the running clone before the new shape applies.
    m_paint.cancelClone();
    settings().fCurrentCloneShape = cmbCloneShape->currentIndex();
    m_paint.brush().shape = shapeOf(settings().fCurrentCloneShape);
    // Repaints the active view's viewport after the change.
    if (VersionView* v = activeView()) v->viewport()->update();
}

void CloneTool::edtCloneSizeChange() {
    if (handlersMuted()) return;
    if (storeValid(edtCloneWidth, 1, kSizeMax, settings().fCurrentCloneWidth)) m_paint.brush().width = settings().fCurrentCloneWidth;
    if (storeValid(edtCloneHeight, 1, kSizeMax, settings().fCurrentCloneHeight)) m_paint.brush().height = settings().fCurrentCloneHeight;
}

// The edit accepts 0..100000, while its pop-up offers 0..50.
void CloneTool::edtCloneFeatheringChange() {
    if (!handlersMuted() && storeValid(edtCloneFeathering, 0, 100000, settings().fCurrentCloneFeathering))
        m_paint.brush().feather = settings().fCurrentCloneFeathering;
}

void CloneTool::btnFinish3Click() {
    // Ends the clone, repaints the view and refreshes the history list, so the list shows the
    // state after finishing.
    m_paint.finishClone();
    if (VersionView* v = activeView()) v->viewport()->update();
    context().UpdateHistoryList();
}

// --- Healing --------------------------------------------------------------------------------

HealingTool::HealingTool(EditorContext& context)
    : PaintingTool(context, {"btnHealingTool", "tabCardHealingTool", "Heal", ""}, PaintTool::Mode::Heal, "Heal") {}

// Uses the same interaction item as the retouch tool.
ToolActivation HealingTool::activation() const { return painting(widgets::miRetouchTool); }

QStringList HealingTool::settingKeys() const {
    return {QStringLiteral("CurrentHealingWidth"), QStringLiteral("CurrentHealingHeight"), QStringLiteral("CurrentHealing_Range"),
            QStringLiteral("CurrentHealingMethod")};
}

void HealingTool::buildCard(CardBuilder& card) {
    // The combo index becomes the method number given to setHeal: 0 for the first item, 1 for the
    // second.
    cmbHealingMethod = card.combo(QStringLiteral("Method:"), "cmbHealingMethod", {"Navier-Stokes", "Telea"},
                                  [this] { cmbHealingMethodChange(); });
    const auto size = sizeRow(card, "edHealingWidth", "edHealingHeight", "SpeedButton41", [this] { edHealingSizeChange(); });
    edHealingWidth = size.edit;
    edHealingHeight = size.second;
    // Pop-up range 1..50, while edHealingRangeChange accepts 0..10000.
    edHealingRange = trackRow(card, QStringLiteral("Range:"), "edHealingRange", "SpeedButton54", 1, 50,
                              [this] { edHealingRangeChange(); }, &lblHealingRange);
}

void HealingTool::fillCard(VersionView*) {
    if (!cmbHealingMethod) return;
    const ToolSettings& s = settings();
    cmbHealingMethod->setCurrentIndex(qBound(0, s.fCurrentHealingMethod, 1));
    edHealingWidth->setText(QString::number(s.fCurrentHealingWidth));
    edHealingHeight->setText(QString::number(s.fCurrentHealingHeight));
    edHealingRange->setText(QString::number(s.fCurrentHealing_Range));
}

// Healing always uses a rectangular, unfeathered brush, whatever the card holds.
void HealingTool::applyCard(VersionView*) {
    BrushSettings& b = m_paint.brush();
    b.shape = BrushSettings::Rectangle;
    b.feather = 0;
    b.step = 0;
    if (!cmbHealingMethod) return;
    cmbHealingMethodChange();
    edHealingSizeChange();
    edHealingRangeChange();
}

void HealingTool::cmbHealingMethodChange() {
    if (handlersMuted()) return;
    settings().fCurrentHealingMethod = cmbHealingMethod->currentIndex();
    // Passes the current heal range back unchanged, so only the method changes.
    m_paint.setHeal(settings().fCurrentHealingMethod, m_paint.healRange());
}

void HealingTool::edHealingSizeChange() {
    if (handlersMuted()) return;
    if (storeValid(edHealingWidth, 1, kSizeMax, settings().fCurrentHealingWidth)) m_paint.brush().width = settings().fCurrentHealingWidth;
    if (storeValid(edHealingHeight, 1, kSizeMax, settings().fCurrentHealingHeight)) m_paint.brush().height = settings().fCurrentHealingHeight;
}

void HealingTool::edHealingRangeChange() {
    if (!handlersMuted() && storeValid(edHealingRange, 0, 10000, settings().fCurrentHealing_Range))
        m_paint.setHeal(m_paint.healMethod(), settings().fCurrentHealing_Range);
}

// --- Retouch --------------------------------------------------------------------------------

namespace {
struct RetouchParameter {
    int type;
    const char* label;
    const char* edit;
    const char* drop;
    int lo, hi;       // the edit's range
    int popLo, popHi; // the pop-up's
    int ToolSettings::*field;
};
// The order of the rows gives index i, which parameterEdits, parameterChange(i) and fillCard all
// share; rows of one type appear on their page in this order.
const RetouchParameter kRetouchParameters[] = {
    {0, "Pressure (0..20):", "edtRetouch_SmudgePressure", "SpeedButton10", 0, 20, 0, 20, &ToolSettings::fCurrentRetouch_SmudgePressure},
    {0, "Blur (0..50):", "edtRetouch_SmudgeBlur", "SpeedButton7", 0, 50, 0, 50, &ToolSettings::fCurrentRetouch_SmudgeBlur},
    {1, "Blur (>0):", "edtRetouch_BlurRadius", "SpeedButton14", 1, 10000, 1, 50, &ToolSettings::fCurrentRetouch_BlurRadius},
    {2, "Angle:", "edtRetouch_MotionBlurAngle", "SpeedButton17", -10000, 10000, 0, 365, &ToolSettings::fCurrentRetouch_MotionBlurAngle},
    {2, "Sigma (>0):", "edtRetouch_MotionBlurSigma", "SpeedButton18", 1, 10000, 1, 100, &ToolSettings::fCurrentRetouch_MotionBlurSigma},
    {2, "Radius (>0):", "edtRetouch_MotionBlurRadius", "SpeedButton15", 1, 50, 1, 50, &ToolSettings::fCurrentRetouch_MotionBlurRadius},
    {3, "Intencity (0..100):", "edtRetouch_AutosharpenIntensity", "SpeedButton16", 0, 100, 0, 100, &ToolSettings::fCurrentRetouch_AutosharpenIntensity},
    {3, "Rate (0..100):", "edtRetouch_AutoSharpenRate", "SpeedButton19", 0, 100, 0, 100, &ToolSettings::fCurrentRetouch_AutoSharpenRate},
    {4, "Neibourhood (>0):", "edtRetouch_SharpenNeighbourhood", "SpeedButton20", 1, 10000, 1, 50, &ToolSettings::fCurrentRetouch_SharpenNeighbourhood},
    {4, "Intencity (1..100):", "edtRetouch_SharpenIntensity", "SpeedButton33", 1, 100, 1, 100, &ToolSettings::fCurrentRetouch_SharpenIntensity},
    {5, "Radius (>0):", "edtRetouch_UnsharpenRadius", "SpeedButton53", 1, 100000, 1, 100, &ToolSettings::fCurrentRetouch_UnsharpenRadius},
    {5, "Threshold (0..100):", "edtRetouch_UnsharpenThreshold", "SpeedButton12", 0, 100, 0, 100, &ToolSettings::fCurrentRetouch_UnsharpenThreshold},
    {5, "Amount (0..50):", "edtRetouch_UnsharpenAmount", "SpeedButton11", 0, 50, 0, 50, &ToolSettings::fCurrentRetouch_UnsharpenAmount},
    {6, "Radius (>0):", "edtRetouch_SmoothRadius", "SpeedButton21", 1, 100000, 1, 50, &ToolSettings::fCurrentRetouch_SmoothRadius},
    {7, "Block Size (>0):", "edtRetouch_PixelizeBlockSize", "SpeedButton22", 1, 100000, 1, 100, &ToolSettings::fCurrentRetouch_PixelizeBlockSize},
    {8, "Value (0..255):", "edtRetouch_BrightnessUp", "SpeedButton23", 0, 255, 0, 255, &ToolSettings::fCurrentRetouch_BrightnessAdjustment_Up},
    {9, "Value (0..255):", "edtRetouch_BrightnessDown", "SpeedButton24", 0, 255, 0, 255, &ToolSettings::fCurrentRetouch_BrightnessAdjustment_Down},
    {10, "Value (0..100):", "edtRetouch_SaturationUp", "SpeedButton25", 0, 100, 0, 100, &ToolSettings::fCurrentRetouch_SaturationAmount_Up},
    {11, "Value (0..100):", "edtRetouch_SaturationDown", "SpeedButton26", 0, 100, 0, 100, &ToolSettings::fCurrentRetouch_SaturationAmount_Down},
    {12, "Length (>0):", "edtRetouch_WaveLength", "SpeedButton29", 1, 100000, 0, 100, &ToolSettings::fCurrentRetouch_WaveLength},
    {12, "Phase (0..359):", "edtRetouch_WavePhase", "SpeedButton28", 0, 359, 0, 359, &ToolSettings::fCurrentRetouch_WavePhase},
    {12, "Amplitude (>0):", "edtRetouch_WaveAmplitude", "SpeedButton27", 1, 10000, 1, 100, &ToolSettings::fCurrentRetouch_WaveAmplitude},
};
// Combo items and page order; index t matches `type` in the table above and entry t of the modes
// table in pushRetouch.
const QStringList kRetouchTypes = {"Smudge", "Blur", "Motion Blur", "Auto Sharpness", "Sharpen", "Unsharpen", "Smooth",
                                   "Pixelize", "Lightening", "Darkening", "Colorizing", "Decolorizing", "Wave"};
} // namespace

RetouchTool::RetouchTool(EditorContext& context)
    : PaintingTool(context, {"btnRetouchTool", "tabCardRetouchTool", "Retouch", "Smudge the image"}, PaintTool::Mode::Retouch,
                   "Retouch") {}

ToolActivation RetouchTool::activation() const { return painting(widgets::miRetouchTool); }

QStringList RetouchTool::settingKeys() const {
    return {QStringLiteral("CurrentRetouchType"), QStringLiteral("CurrentRetouchWidth"), QStringLiteral("CurrentRetouchHeight"),
            QStringLiteral("CurrentRetouchShape"), QStringLiteral("CurrentRetouchFeathering"),
            QStringLiteral("CurrentRetouch_SmudgePressure"), QStringLiteral("CurrentRetouch_SmudgeBlur"),
            QStringLiteral("CurrentRetouch_BlurRadius"), QStringLiteral("CurrentRetouch_MotionBlurAngle"),
            QStringLiteral("CurrentRetouch_MotionBlurSigma"), QStringLiteral("CurrentRetouch_MotionBlurRadius"),
            QStringLiteral("CurrentRetouch_AutoSharpenRate"), QStringLiteral("CurrentRetouch_AutosharpenIntensity"),
            QStringLiteral("CurrentRetouch_SharpenNeighbourhood"), QStringLiteral("CurrentRetouch_SharpenIntensity"),
            QStringLiteral("CurrentRetouch_UnsharpenRadius"), QStringLiteral("CurrentRetouch_UnsharpenThreshold"),
            QStringLiteral("CurrentRetouch_UnsharpenAmount"), QStringLiteral("CurrentRetouch_SmoothRadius"),
            QStringLiteral("CurrentRetouch_PixelizeBlockSize"), QStringLiteral("CurrentRetouch_BrightnessAdjustment_Up"),
            QStringLiteral("CurrentRetouch_BrightnessAdjustment_Down"), QStringLiteral("CurrentRetouch_SaturationAmount_Up"),
            QStringLiteral("CurrentRetouch_SaturationAmount_Down"), QStringLiteral("CurrentRetouch_WaveLength"),
            QStringLiteral("CurrentRetouch_WavePhase"), QStringLiteral("CurrentRetouch_WaveAmplitude")};
}

// Shape, size and feathering all route to tipChange, which rereads all four controls at once.
void RetouchTool::buildCard(CardBuilder& card) {
    cmbRetouchTool = card.combo(QStringLiteral("Type:"), "cmbRetouchTool", kRetouchTypes, [this] { cmbRetouchToolChange(); });
    cmbRetouch_Shape = card.combo(QStringLiteral("Shape:"), "cmbRetouch_Shape", {"Circle", "Rectangle"}, [this] { tipChange(); });
    const auto size = sizeRow(card, "edtRetouch_Width", "edtRetouch_Height", "SpeedButton5", [this] { tipChange(); });
    edtRetouch_Width = size.edit;
    edtRetouch_Height = size.second;
    edtRetouch_Feathering = trackRow(card, QStringLiteral("Feathering: "), "edtRetouch_Feathering", "SpeedButton13", 0, 50,
                                     [this] { tipChange(); }, &lblRetouch_Feathering);
    typeCards = new QStackedWidget(this->card());
    std::vector<std::unique_ptr<CardBuilder>> pages;
    // Makes every page first, so pages[t] is stack page t before any row is placed; each builder
    // lives until all rows are added and the pages are finished.
    for (int t = 0; t < kRetouchTypes.size(); ++t) pages.push_back(std::make_unique<CardBuilder>(context(), page(typeCards)));
    for (int i = 0; i < int(std::size(kRetouchParameters)); ++i) {
        const RetouchParameter& p = kRetouchParameters[i];
        // Each row lands on the page of its type with the pop-up range; the lambda captures i so
        // the handler finds its table row.
        parameterEdits << trackRow(*pages[size_t(p.type)], QString::fromUtf8(p.label), p.edit, p.drop, p.popLo, p.popHi,
                                   [this, i] { parameterChange(i); });
    }
    for (auto& b : pages) b->finish();
    card.widget(typeCards);
}

void RetouchTool::fillCard(VersionView*) {
    if (!cmbRetouchTool) return;
    const ToolSettings& s = settings();
    // Clamped to 0..12 so a stored value outside the list still selects an existing type.
    cmbRetouchTool->setCurrentIndex(qBound(0, s.fCurrentRetouchType, int(kRetouchTypes.size()) - 1));
    cmbRetouch_Shape->setCurrentIndex(qBound(0, s.fCurrentRetouchShape, 1));
    edtRetouch_Width->setText(QString::number(s.fCurrentRetouchWidth));
    edtRetouch_Height->setText(QString::number(s.fCurrentRetouchHeight));
    edtRetouch_Feathering->setText(QString::number(s.fCurrentRetouchFeathering));
    // Reads each setting through the table's member pointer, in the same order the edits were
    // made.
    for (int i = 0; i < parameterEdits.size(); ++i) parameterEdits[i]->setText(QString::number(s.*kRetouchParameters[i].field));
}

void RetouchTool::applyCard(VersionView*) {
    if (!cmbRetouchTool) return;
    cmbRetouchToolChange();
    // Each parameter handler whose edit holds a valid value calls pushRetouch again, so the
    // retouch settings get rewritten once per valid edit.
    for (int i = 0; i < parameterEdits.size(); ++i) parameterChange(i);
}

void RetouchTool::cmbRetouchToolChange() {
    if (handlersMuted()) return;
    ToolSettings& s = settings();
    s.fCurrentRetouchType = cmbRetouchTool->currentIndex();
    typeCards->setCurrentIndex(s.fCurrentRetouchType);
    // Parameters that must be positive are raised to 1, and stay so.
    for (int ToolSettings::*f : {&ToolSettings::fCurrentRetouch_BlurRadius, &ToolSettings::fCurrentRetouch_MotionBlurRadius,
                                 &ToolSettings::fCurrentRetouch_SharpenIntensity, &ToolSettings::fCurrentRetouch_SmoothRadius,
                                 &ToolSettings::fCurrentRetouch_PixelizeBlockSize, &ToolSettings::fCurrentRetouch_WaveAmplitude})
        s.*f = std::max(1, s.*f);
    // The type goes to the retouch settings, then tipChange refreshes the brush shape and size.
    pushRetouch();
    tipChange();
}

void RetouchTool::tipChange() {
    if (handlersMuted()) return;
    ToolSettings& s = settings();
    BrushSettings& b = m_paint.brush();
    // An edit that fails validation keeps its previous settings value, and that value is still
    // copied into the brush below.
    storeValid(edtRetouch_Height, 1, kSizeMax, s.fCurrentRetouchHeight);
    storeValid(edtRetouch_Width, 1, kSizeMax, s.fCurrentRetouchWidth);
    s.fCurrentRetouchShape = cmbRetouch_Shape->currentIndex();
    // Feathering accepts 0..10000 here, while its pop-up offers 0..50.
    storeValid(edtRetouch_Feathering, 0, 10000, s.fCurrentRetouchFeathering);
    b.width = s.fCurrentRetouchWidth;
    b.height = s.fCurrentRetouchHeight;
    b.shape = shapeOf(s.fCurrentRetouchShape);
    b.feather = s.fCurrentRetouchFeathering;
    b.transparency = 255;
    b.step = 0;
}

void RetouchTool::parameterChange(int index) {
    if (handlersMuted() || index < 0 || index >= parameterEdits.size()) return;
    const RetouchParameter& p = kRetouchParameters[index];
    // Validates against the row's edit range, not its pop-up range, and on success pushes the
    // whole retouch setting set.
    if (storeValid(parameterEdits[index], p.lo, p.hi, settings().*p.field)) pushRetouch();
}

// Rewrites every retouch field from settings on each call. Types 8 and 9 share the Brightness
// mode, and 10 and 11 share Saturation; the sign tells them apart.
void RetouchTool::pushRetouch() {
    using R = imaging::RetouchSettings;
    const ToolSettings& s = settings();
    R& r = m_paint.retouch();
    static const R::Mode modes[] = {R::Smudge,    R::Blur,   R::MotionBlur, R::AutoSharpen, R::Sharpen,
                                    R::Unsharpen, R::Smooth, R::Pixelize,   R::Brightness,  R::Brightness,
                                    R::Saturation, R::Saturation, R::Wave};
    // The clamp keeps the index inside the 13 modes.
    const int type = qBound(0, s.fCurrentRetouchType, 12);
    r.mode = modes[type];
    r.smudgePressure = s.fCurrentRetouch_SmudgePressure;
    // Scaled by a tenth, so a stored 25 gives 2.5; the blur radius and the unsharp amount are
    // scaled the same way.
    r.smudgeBlur = s.fCurrentRetouch_SmudgeBlur / 10.0;
    r.blurRadius = s.fCurrentRetouch_BlurRadius / 10.0;
    r.motionAngle = s.fCurrentRetouch_MotionBlurAngle;
    r.motionSigma = s.fCurrentRetouch_MotionBlurSigma;
    r.motionRadius = s.fCurrentRetouch_MotionBlurRadius;
    r.autoSharpenIntensity = s.fCurrentRetouch_AutosharpenIntensity;
    // Scaled by a hundredth, so 40 gives 0.4; the unsharp threshold is scaled the same way.
    r.autoSharpenRate = s.fCurrentRetouch_AutoSharpenRate / 100.0;
    r.sharpenNeighbourhood = s.fCurrentRetouch_SharpenNeighbourhood;
    r.sharpenIntensity = s.fCurrentRetouch_SharpenIntensity;
    r.unsharpRadius = s.fCurrentRetouch_UnsharpenRadius;
    r.unsharpThreshold = s.fCurrentRetouch_UnsharpenThreshold / 100.0;
    r.unsharpAmount = s.fCurrentRetouch_UnsharpenAmount / 10.0;
    r.smoothRadius = s.fCurrentRetouch_SmoothRadius;
    r.pixelizeBlockSize = s.fCurrentRetouch_PixelizeBlockSize;
    r.waveLength = s.fCurrentRetouch_WaveLength;
    r.wavePhase = s.fCurrentRetouch_WavePhase;
    r.waveAmplitude = s.fCurrentRetouch_WaveAmplitude;
    // The signed amounts of the chosen kind.
    if (type == 8) r.brightness = s.fCurrentRetouch_BrightnessAdjustment_Up;
    // Darkening and decolorizing negate their amounts, so a darkening value of 40 gives -40. With
    // any other type, brightness and saturation keep whatever value they last had.
    if (type == 9) r.brightness = -s.fCurrentRetouch_BrightnessAdjustment_Down;
    if (type == 10) r.saturation = s.fCurrentRetouch_SaturationAmount_Up;
    if (type == 11) r.saturation = -s.fCurrentRetouch_SaturationAmount_Down;
}

// --- Fill -----------------------------------------------------------------------------------

FillTool::FillTool(EditorContext& context)
    : PaintingTool(context,
                   {"btnFillTool", "TabCardFillTool", "Fill",
                    "Fill with color (adjust tolerance with the left tolerance box, or hold down the shift key)"},
                   PaintTool::Mode::Fill, "Fill") {}

ToolActivation FillTool::activation() const {
    // Mode 0 paints with the area fill interaction and any other mode with alpha fill, so the
    // interaction must be refreshed when the mode changes.
    return {widgets::MouseInteractItems(settings().fCurrentFillMode == 0 ? widgets::miAreaFill : widgets::miAlphaFill),
            std::nullopt, ToolCursor::Default, true, ToolActivation::Hint::Off, {}, -1};
}

QStringList FillTool::settingKeys() const {
    return {QStringLiteral("CurrentFillMode"), QStringLiteral("CurrentFillOpacityValue"), QStringLiteral("CurrentFillTolerance")};
}

void FillTool::buildCard(CardBuilder& card) {
    // The type combo items line up with the pages: page 0 holds the colour button and page 1 holds
    // the opacity. Tolerance stays on the main card and applies to both.
    cmbFillType = card.combo(QStringLiteral("Type:"), "cmbFillType", {"Color Fill", "Alpha Fill"}, [this] { cmbFillTypeChange(); });
    edtFillTolerance = trackRow(card, QStringLiteral("Tolerance:"), "edtFillTolerance", "SpeedButton37", 0, 100,
                                [this] { edtFillToleranceChange(); }, &lblFillTolerance);
    typeCards = new QStackedWidget(this->card());
    CardBuilder color(context(), page(typeCards));
    color.label(QStringLiteral("Color:"));
    // Parented to page 0 of the stack, which was just made for it.
    btnFillColor = new ColorButton("btnFillColor", typeCards->widget(0));
    btnFillColor->changed = [this] { btnFillColorChange(); };
    color.widget(btnFillColor);
    color.finish();
    CardBuilder alpha(context(), page(typeCards));
    edtFillAlpha = trackRow(alpha, QStringLiteral("Opacity:"), "edtFillAlpha", "SpeedButton39", 0, 100,
                            [this] { edtFillAlphaChange(); }, &lblFillAlpha);
    alpha.finish();
    card.widget(typeCards);
}

void FillTool::fillCard(VersionView*) {
    if (!cmbFillType) return;
    const ToolSettings& s = settings();
    cmbFillType->setCurrentIndex(qBound(0, s.fCurrentFillMode, 1));
    edtFillTolerance->setText(QString::number(s.fCurrentFillTolerance));
    edtFillAlpha->setText(QString::number(s.fCurrentFillOpacityValue));
    // The shared foreground colour, which the pencil and the colour picker also write.
    btnFillColor->setColor(s.fCurrentBrushColor);
}

void FillTool::applyCard(VersionView*) {
    if (!cmbFillType) return;
    cmbFillTypeChange();
    edtFillToleranceChange();
    edtFillAlphaChange();
}

void FillTool::cmbFillTypeChange() {
    if (handlersMuted()) return;
    const int before = settings().fCurrentFillMode;
    // The setting changes first; without an active view that has a current layer, the page, the
    // fill settings and the interaction all stay as they were.
    settings().fCurrentFillMode = cmbFillType->currentIndex();
    VersionView* v = activeView();
    if (!v || !v->image().layers.current()) return;
    imaging::FillSettings& f = m_paint.fill();
    f.alphaFill = settings().fCurrentFillMode == 1;
    // Opacity goes from percent to 0..255, so 50 gives 128.
    if (f.alphaFill) f.alpha = percentTo255(settings().fCurrentFillOpacityValue);
    else f.color = settings().fCurrentBrushColor.rgb();
    typeCards->setCurrentIndex(settings().fCurrentFillMode);
    // Only a real change of mode asks for the interaction again, because activation() picks its
    // item by mode.
    if (before != settings().fCurrentFillMode) interactionChanged();
}

void FillTool::edtFillToleranceChange() {
    if (!handlersMuted() && storeValid(edtFillTolerance, 0, 100, settings().fCurrentFillTolerance))
        m_paint.fill().tolerance = percentTo255(settings().fCurrentFillTolerance);
}

void FillTool::edtFillAlphaChange() {
    if (!handlersMuted() && storeValid(edtFillAlpha, 0, 100, settings().fCurrentFillOpacityValue))
        m_paint.fill().alpha = percentTo255(settings().fCurrentFillOpacityValue);
}

void FillTool::btnFillColorChange() {
    if (handlersMuted()) return;
    settings().fCurrentBrushColor = btnFillColor->color();
    // Writes the shared foreground colour as well as the fill colour.
    m_paint.fill().color = settings().fCurrentBrushColor.rgb();
}

// --- Colour picker --------------------------------------------------------------------------

ColorPickerTool::ColorPickerTool(EditorContext& context)
    : PaintingTool(context, {"btnColorPickerTool", "tabCardColorPickerTool", "Color Picker", "Select a color from the image"},
                   PaintTool::Mode::ColorPicker, "Replace Color") {
    // A colour picked on the canvas becomes the shared foreground colour. setColor runs nothing,
    // so the button doesn't write the colour a second time.
    m_paint.colorPicked = [this](QRgb c) {
        settings().fCurrentBrushColor = QColor(c);
        if (btnColorPickerColorPicker) btnColorPickerColorPicker->setColor(QColor(c));
    };
}

ToolActivation ColorPickerTool::activation() const { return painting(widgets::miColorPicker); }

QStringList ColorPickerTool::settingKeys() const { return {}; } // only the shared foreground colour

void ColorPickerTool::buildCard(CardBuilder& card) {
    card.label(QStringLiteral("Color:"));
    btnColorPickerColorPicker = new ColorButton("btnColorPickerColorPicker", this->card());
    btnColorPickerColorPicker->changed = [this] {
        // Choosing a colour in the dialog writes the shared foreground colour directly, while
        // handlers are not muted.
        if (!handlersMuted()) settings().fCurrentBrushColor = btnColorPickerColorPicker->color();
    };
    card.widget(btnColorPickerColorPicker);
    chReplaceColor = card.check("chReplaceColor", QStringLiteral("Replace With:"), [this] { chReplaceColorClick(); });
    colbtnColorToReplace = new ColorButton("colbtnColorToReplace", this->card());
    card.widget(colbtnColorToReplace);
    // The empty handler means nothing happens as the user types; the value is read only when
    // Replace is clicked.
    const auto tol = card.numeric(QStringLiteral("Tolerance (%):"), "edReplaceTolerance", "SpeedButton55", [] {});
    lblReplaceTolerance = tol.label;
    edReplaceTolerance = tol.edit;
    SpeedButton55 = tol.dropDown;
    QObject::connect(SpeedButton55, &QToolButton::pressed, SpeedButton55,
                     [this] { TFormTrackBar::instance().Display(lblReplaceTolerance, SpeedButton55, edReplaceTolerance, 0, 100); });
    // The starting tolerance of 10 percent; it isn't kept in any setting key.
    edReplaceTolerance->setText(QStringLiteral("10"));
    btnReplaceColorOK = card.button("btnReplaceColorOK", QStringLiteral("Replace"), [this] { btnReplaceColorOKClick(); });
}

void ColorPickerTool::fillCard(VersionView*) {
    if (btnColorPickerColorPicker) btnColorPickerColorPicker->setColor(settings().fCurrentBrushColor);
}

void ColorPickerTool::applyCard(VersionView*) {
    // Brings the enabled state of the replace controls in line with the check box.
    if (chReplaceColor) chReplaceColorClick();
}

void ColorPickerTool::chReplaceColorClick() {
    const bool on = chReplaceColor->isChecked();
    // The replace colour, tolerance edit, its drop-down and the Replace button switch together;
    // the tolerance label stays enabled.
    for (QWidget* w : {static_cast<QWidget*>(colbtnColorToReplace), static_cast<QWidget*>(edReplaceTolerance),
                       static_cast<QWidget*>(SpeedButton55), static_cast<QWidget*>(btnReplaceColorOK)})
        w->setEnabled(on);
}

void ColorPickerTool::btnReplaceColorOKClick() {
    bool ok = false;
    // Parsed as a plain integer rather than through ValueIsValid; text that isn't one shows a
    // message and stops here.
    const int percent = edReplaceTolerance->text().trimmed().toInt(&ok);
    if (!ok) {
        ShowMessage(formatS(translate(QStringLiteral("'%s' is not a valid integer value")), {edReplaceTolerance->text()}));
        return;
    }
    VersionView* v = activeView();
    // With no active view or no version, the click does nothing.
    if (!v || !v->version()) return;
    // The current layer is taken once, before the edit, and the lambda uses the same index.
    const int layer = v->image().layers.currentIndex();
    // Replaces the shared foreground colour with the colour on the replace button, with the
    // tolerance percent turned into 0..255.
    const QRgb from = settings().fCurrentBrushColor.rgb(), to = colbtnColorToReplace->color().rgb();
    const int tolerance = percentTo255(percent);
    // The edit is recorded under the translated caption "Replace Color". The lambda returns the
    // rectangle from replaceColor, or an empty one when the layer isn't paintable.
    imaging::editLayerLocally(*v->version(), translate(QStringLiteral("Replace Color")), layer, [&](imaging::Image& img) {
        auto* il = imaging::paintableLayer(img, layer);
        return il ? imaging::replaceColor(il->bitmap, from, to, tolerance) : QRect();
    });
}

} // namespace kv::editor
