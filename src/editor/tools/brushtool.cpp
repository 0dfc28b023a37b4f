#include "editor/tools/brushtool.h"

#include "editor/tools/adjusterpopups.h"
#include "editor/tools/optioncontrols.h"

#include <QLineEdit>
#include <QToolButton>

namespace kv::editor {

namespace {
// The edits' own ranges.
constexpr qint64 kSizeMax = 100000, kFeatherMax = 10000, kAngleMax = 10000;

// Stores a valid edit value into `field`.
void store(QLineEdit* edit, qint64 lo, qint64 hi, int& field) {
    if (ValueIsValid(edit, lo, hi)) field = edit->text().trimmed().toInt();
}
} // namespace

BrushTool::BrushTool(EditorContext& context)
    : Tool(context, {"btnBrushTool", "TabCardBrushTool", "Brush", "Paint the image"}) {}

ToolActivation BrushTool::activation() const {
    return {widgets::MouseInteractItems(widgets::miBrushTool), std::nullopt, ToolCursor::Default, true,
            ToolActivation::Hint::Off, {}, 10};
}

QStringList BrushTool::settingKeys() const {
    return {QStringLiteral("CurrentBrushWidth"), QStringLiteral("CurrentBrushHeight"), QStringLiteral("CurrentBrushFeather"),
            QStringLiteral("CurrentBrushTransparency"), QStringLiteral("CurrentBrushAngle")};
}

void BrushTool::buildCard(CardBuilder& card) {
    const auto size = card.size(QStringLiteral("Size: "), "edtBrushWidth", "edtBrushHeight", "SpeedButton40", [this] {
        edtBrushWidthChange();
        edtBrushHeightChange();
    });
    edtBrushWidth = size.edit;
    edtBrushHeight = size.second;
    SpeedButton40 = size.dropDown;
    QObject::connect(SpeedButton40, &QToolButton::pressed, SpeedButton40,
                     [this] { TFormToolSizeAdjustment::instance().Display(edtBrushWidth, edtBrushHeight); });

    const auto feather = card.numeric(QStringLiteral("Feathering: "), "edtBrushFeather", "SpeedButton9", [this] { edtBrushFeatherChange(); });
    lblBrushFeather = feather.label;
    edtBrushFeather = feather.edit;
    SpeedButton9 = feather.dropDown;
    QObject::connect(SpeedButton9, &QToolButton::pressed, SpeedButton9,
                     [this] { TFormTrackBar::instance().Display(lblBrushFeather, SpeedButton9, edtBrushFeather, 0, 50); });

    const auto opacity = card.numeric(QStringLiteral("Opacity: "), "edtBrushTransparency", "SpeedButton6", [this] { edtBrushTransparencyChange(); });
    lblBrushTransparency = opacity.label;
    edtBrushTransparency = opacity.edit;
    SpeedButton6 = opacity.dropDown;
    QObject::connect(SpeedButton6, &QToolButton::pressed, SpeedButton6,
                     [this] { TFormTrackBar::instance().Display(lblBrushTransparency, SpeedButton6, edtBrushTransparency, 0, 100); });

    const auto angle = card.numeric(QStringLiteral("Angle"), "edtBrushAngle", "SpeedButton61", [this] { edtBrushAngleChange(); });
    edtBrushAngle = angle.edit;
    SpeedButton61 = angle.dropDown;
    QObject::connect(SpeedButton61, &QToolButton::pressed, SpeedButton61,
                     [this] { TFormToolAngleAdjustment::instance().Display(edtBrushAngle); });
}

void BrushTool::fillCard(VersionView*) {
    if (!edtBrushWidth) return;
    const ToolSettings& s = settings();
    edtBrushWidth->setText(QString::number(s.fCurrentBrushWidth));
    edtBrushHeight->setText(QString::number(s.fCurrentBrushHeight));
    edtBrushFeather->setText(QString::number(s.fCurrentBrushFeather));
    edtBrushTransparency->setText(QString::number(s.fCurrentBrushOpacity));
    edtBrushAngle->setText(QString::number(s.fCurrentBrushAngle));
}

void BrushTool::applyCard(VersionView*) {
    if (!edtBrushWidth) return;
    edtBrushWidthChange();
    edtBrushHeightChange();
    edtBrushFeatherChange();
    edtBrushTransparencyChange();
    edtBrushAngleChange();
}

void BrushTool::edtBrushWidthChange() {
    if (!handlersMuted()) store(edtBrushWidth, 1, kSizeMax, settings().fCurrentBrushWidth);
}

void BrushTool::edtBrushHeightChange() {
    if (!handlersMuted()) store(edtBrushHeight, 1, kSizeMax, settings().fCurrentBrushHeight);
}

void BrushTool::edtBrushFeatherChange() {
    if (!handlersMuted()) store(edtBrushFeather, 0, kFeatherMax, settings().fCurrentBrushFeather);
}

void BrushTool::edtBrushTransparencyChange() {
    if (!handlersMuted()) store(edtBrushTransparency, 0, 100, settings().fCurrentBrushOpacity);
}

void BrushTool::edtBrushAngleChange() {
    if (!handlersMuted()) store(edtBrushAngle, 0, kAngleMax, settings().fCurrentBrushAngle);
}

} // namespace kv::editor
