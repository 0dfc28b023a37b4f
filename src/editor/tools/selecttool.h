#pragma once
#include "editor/tools/tool.h"
#include "widgets/imageview/selectiontool.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kv::editor {

// The select tool: the kind list (rectangle, polygon, ellipse, lasso, magic wand), the
// magic-wand tolerance and the card's "Deselect", "Detect Object" and "Crop To Selection"
// buttons bound to their commands.
class SelectTool : public Tool {
public:
    explicit SelectTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void applyCard(VersionView* view) override;

    void cmbSelectToolChange();
    void edtSelect_ToleranceChange();

    QComboBox* cmbSelectTool = nullptr;
    QLabel* lblSelect_Tolerance = nullptr;
    QLineEdit* edtSelect_Tolerance = nullptr;
    QToolButton* SpeedButton35 = nullptr;
    widgets::SelectionTool& selection() { return m_select; }

private:
    bool magicWand() const;
    widgets::SelectionTool m_select;
};

} // namespace kv::editor
