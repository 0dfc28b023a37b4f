#pragma once
#include "editor/tools/paintingtool.h"

#include <QList>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kv::editor {

class ColorButton;

// Hard square dabs of the foreground colour, no antialiasing.
class PencilTool : public PaintingTool {
public:
    explicit PencilTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void edtPencilSizeChange();
    void btnPencilColorChange();

    QLabel* lblPencilSize = nullptr;
    QLineEdit* edtPencilSize = nullptr;
    QToolButton* SpeedButton3 = nullptr;
    ColorButton* btnPencilColor = nullptr;
};

// Erasing to transparency (standard) or the colours near the one under the tip's centre
// (background eraser).
class EraserTool : public PaintingTool {
public:
    explicit EraserTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void cmbEraserTypeChange();
    void cmbEraserShapeChange();
    void edtEraserSizeChange();
    void edtEraserFeatheringChange();
    void edtEraserToleranceChange();
    void edtEraserTransparencyChange();

    QComboBox* cmbEraserType = nullptr;
    QComboBox* cmbEraserShape = nullptr;
    QLineEdit* edtEraserWidth = nullptr;
    QLineEdit* edtEraserHeight = nullptr;
    QLabel* lblEraserTransparency = nullptr;
    QLineEdit* edtEraserTransparency = nullptr;
    QStackedWidget* typeCards = nullptr;
    QLabel* lblEraserFeathering = nullptr;
    QLineEdit* edtEraserFeathering = nullptr;
    QLabel* lblEraserTolerance = nullptr;
    QLineEdit* edtEraserTolerance = nullptr;

private:
    bool hasCurrentLayer() const;
};

// Cloning: the first click picks the source, the next ones paint from it; "Finish" or Esc ends.
class CloneTool : public PaintingTool {
public:
    explicit CloneTool(EditorContext& context);
    ToolActivation activation() const override;
    void activate(VersionView* view) override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void cmbCloneShapeChange();
    void edtCloneSizeChange();
    void edtCloneFeatheringChange();
    void btnFinish3Click();

    QComboBox* cmbCloneShape = nullptr;
    QLineEdit* edtCloneWidth = nullptr;
    QLineEdit* edtCloneHeight = nullptr;
    QLabel* lblCloneFeathering = nullptr;
    QLineEdit* edtCloneFeathering = nullptr;
    QPushButton* btnFinish3 = nullptr;
};

// Healing: the brushed area is inpainted from its surroundings when the stroke ends.
class HealingTool : public PaintingTool {
public:
    explicit HealingTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void cmbHealingMethodChange();
    void edHealingSizeChange();
    void edHealingRangeChange();

    QComboBox* cmbHealingMethod = nullptr;
    QLineEdit* edHealingWidth = nullptr;
    QLineEdit* edHealingHeight = nullptr;
    QLabel* lblHealingRange = nullptr;
    QLineEdit* edHealingRange = nullptr;
};

// The thirteen retouch kinds under the tip.
class RetouchTool : public PaintingTool {
public:
    explicit RetouchTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void cmbRetouchToolChange();
    void tipChange();
    // One parameter edit of a kind's card changed.
    void parameterChange(int index);

    QComboBox* cmbRetouchTool = nullptr;
    QComboBox* cmbRetouch_Shape = nullptr;
    QLineEdit* edtRetouch_Width = nullptr;
    QLineEdit* edtRetouch_Height = nullptr;
    QLabel* lblRetouch_Feathering = nullptr;
    QLineEdit* edtRetouch_Feathering = nullptr;
    QStackedWidget* typeCards = nullptr;
    QList<QLineEdit*> parameterEdits; // in the order of the parameter table

private:
    void pushRetouch();
};

// Flood fill with the foreground colour, or of the alpha.
class FillTool : public PaintingTool {
public:
    explicit FillTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void cmbFillTypeChange();
    void edtFillToleranceChange();
    void edtFillAlphaChange();
    void btnFillColorChange();

    QComboBox* cmbFillType = nullptr;
    QLabel* lblFillTolerance = nullptr;
    QLineEdit* edtFillTolerance = nullptr;
    QStackedWidget* typeCards = nullptr;
    ColorButton* btnFillColor = nullptr;
    QLabel* lblFillAlpha = nullptr;
    QLineEdit* edtFillAlpha = nullptr;
};

// Picks the colour under the pointer as the foreground colour; replaces one colour by another.
class ColorPickerTool : public PaintingTool {
public:
    explicit ColorPickerTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;
    void chReplaceColorClick();
    // Replaces the picked colour on the current layer (one undo entry "Replace Color").
    void btnReplaceColorOKClick();

    ColorButton* btnColorPickerColorPicker = nullptr;
    QCheckBox* chReplaceColor = nullptr;
    ColorButton* colbtnColorToReplace = nullptr;
    QLabel* lblReplaceTolerance = nullptr;
    QLineEdit* edReplaceTolerance = nullptr;
    QToolButton* SpeedButton55 = nullptr;
    QPushButton* btnReplaceColorOK = nullptr;
};

} // namespace kv::editor
