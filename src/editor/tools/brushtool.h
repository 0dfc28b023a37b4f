#pragma once
#include "editor/tools/tool.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace kv::editor {

// Painting with the brush. The card holds the size, feathering, opacity and angle of the
// brush with their adjusters; the kind, shape, operation and colours join them with the
// painting itself.
class BrushTool : public Tool {
public:
    explicit BrushTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;

    void edtBrushWidthChange();
    void edtBrushHeightChange();
    void edtBrushFeatherChange();
    void edtBrushTransparencyChange();
    void edtBrushAngleChange();

    QLineEdit* edtBrushWidth = nullptr;
    QLineEdit* edtBrushHeight = nullptr;
    QToolButton* SpeedButton40 = nullptr;
    QLabel* lblBrushFeather = nullptr;
    QLineEdit* edtBrushFeather = nullptr;
    QToolButton* SpeedButton9 = nullptr;
    QLabel* lblBrushTransparency = nullptr;
    QLineEdit* edtBrushTransparency = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QLineEdit* edtBrushAngle = nullptr;
    QToolButton* SpeedButton61 = nullptr;
};

} // namespace kv::editor
