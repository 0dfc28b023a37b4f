#pragma once
#include "editor/tools/tool.h"
#include "widgets/imageview/layertransformtool.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kv::editor {

// The pointer: selects layers and moves, resizes and rotates them with the mouse. Its
// "Position" card holds the aspect lock, the transform grips and the snapping grid (the
// version's layer options); the arrow keys nudge the selected layers under every tool.
class CursorTool : public Tool {
public:
    explicit CursorTool(EditorContext& context);
    ToolActivation activation() const override;
    void activate(VersionView* view) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    void buildCard(CardBuilder& card) override;

    widgets::LayerTransformTool& transform() { return m_transform; }
    // Whether new layers show their box and grips.
    bool transformGrips() const;

    // Handlers of the card.
    void chLockAspectRatioClick();
    void chTransformGripsClick();
    void chSnapToGridClick();
    void EdCellSizeChange();
    void sbCellSizeMouseDown();

    QCheckBox* chLockAspectRatio = nullptr;
    QCheckBox* chTransformGrips = nullptr;
    QCheckBox* chSnapToGrid = nullptr;
    QLabel* lblCellSize = nullptr;
    QLineEdit* EdCellSize = nullptr;
    QToolButton* sbCellSize = nullptr;

private:
    widgets::LayerTransformTool m_transform;
};

} // namespace kv::editor
