#pragma once
#include "editor/tools/paintingtool.h"

class QComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace kv::editor {

class ColorButton;

// Painting with the brush: kind (solid, gradient, spray, textured), tip shape (three built-in
// ones and the grey masks of the brush shapes folder), size, feathering, opacity, blend
// operation and angle, and the kind's own card.
class BrushTool : public PaintingTool {
public:
    explicit BrushTool(EditorContext& context);
    ToolActivation activation() const override;
    void buildCard(CardBuilder& card) override;
    void fillCard(VersionView* view) override;
    void applyCard(VersionView* view) override;
    QStringList settingKeys() const override;

    // The built-in shapes, first in the shape list; their captions are not translated.
    static const QStringList& builtInShapes();

    // Pushes the brush fields into the painting interaction. A custom shape or texture whose
    // file is missing applies nothing: the brush stays as it was.
    void ApplyBrushSettings();
    // The lists of the content folders (run once when the card is built).
    void PopulateComboboxWithBrushTextures();
    void PopulateComboboxWithBrushShapes();
    // The size pop-up's picture: the dab this brush paints at width x height.
    QImage dabPreview(int width, int height) const;

    void cmbBrushTypeChange();
    void cmbBrushShapeChange();
    void cmbBrushOperationChange();
    void cmbBrushGradientTypeChange();
    void cmbexBrushTextureChange();
    void edtBrushWidthChange();
    void edtBrushHeightChange();
    void edtBrushFeatherChange();
    void edtBrushTransparencyChange();
    void edtBrushAngleChange();
    void edtBrushSprayDensityChange();
    void edtBrushTextureStepChange();

    QComboBox* cmbBrushType = nullptr;
    QLabel* lblBrushShape = nullptr;
    QComboBox* _cmbBrushShape = nullptr;
    QToolButton* SpeedButton59 = nullptr; // textures folder
    QToolButton* SpeedButton60 = nullptr; // shapes folder
    QLineEdit* edtBrushWidth = nullptr;
    QLineEdit* edtBrushHeight = nullptr;
    QToolButton* SpeedButton40 = nullptr;
    QLabel* lblBrushFeather = nullptr;
    QLineEdit* edtBrushFeather = nullptr;
    QToolButton* SpeedButton9 = nullptr;
    QLabel* lblBrushTransparency = nullptr;
    QLineEdit* edtBrushTransparency = nullptr;
    QToolButton* SpeedButton6 = nullptr;
    QComboBox* cmbBrushOperation = nullptr;
    QLabel* lblBrushAngle = nullptr;
    QLineEdit* edtBrushAngle = nullptr;
    QToolButton* SpeedButton61 = nullptr;
    QStackedWidget* kindCards = nullptr;
    ColorButton* btnBrushSolidColor = nullptr;
    ColorButton* btnBrushGradientColor1 = nullptr;
    ColorButton* btnBrushGradientColor2 = nullptr;
    QComboBox* cmbBrushGradientType = nullptr;
    QLabel* lblBrushSprayDensity = nullptr;
    QLineEdit* edtBrushSprayDensity = nullptr;
    QToolButton* SpeedButton8 = nullptr;
    QComboBox* cmbexBrushTexture = nullptr;
    QLabel* lblBrushTextureStep = nullptr;
    QLineEdit* edtBrushTextureStep = nullptr;
    QToolButton* SpeedButton4 = nullptr;

private:
    QString shapesFolder() const;
    QString texturesFolder() const;
    void showKindCard();
    void drawGradientSwatches();
};

} // namespace kv::editor
